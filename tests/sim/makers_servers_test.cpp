#include "sim/makers_servers.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace {

using sim::IncomingRequest;
using sim::MakersServers;
using sim::RouteAnswer;
using sim::ServedAnswer;

std::string Text(const std::string& document, const std::string& key) {
  const nlohmann::json parsed = nlohmann::json::parse(document);
  for (const auto& item : parsed.at("data")) {
    if (item.at("name") == key) return item.at("text");
  }
  return "<missing>";
}

TEST(MakersServers, ConsentRoutesJoinTheBaseAddressesOfTheSettings) {
  struct Case {
    const char* base;
    const char* expected;
  };
  const Case cases[] = {
      {"https://consent.example.com", "https://consent.example.com/gdpr_consent_games_2/gdpr_game_data_vyx.json"},
      {"https://consent.example.com/", "https://consent.example.com/gdpr_consent_games_2/gdpr_game_data_vyx.json"},
      {"HTTPS://Consent.Example.com:8443/v2",
       "https://consent.example.com:8443/v2/gdpr_consent_games_2/gdpr_game_data_vyx.json"},
  };
  for (const Case& c : cases) {
    sim::MakersServersSettings settings;
    settings.consentDataBase = c.base;
    MakersServers servers(settings);
    EXPECT_EQ(servers.UrlOf(MakersServers::kConsentData), c.expected);
  }
  MakersServers defaults;
  EXPECT_EQ(defaults.UrlOf(MakersServers::kConsentFallback),
            "https://storage.example.net/public-quorvel/docs/gdpr_consent.json");
  EXPECT_THROW(defaults.UrlOf("nowhere"), std::out_of_range);
  EXPECT_THROW(defaults.AddRoute("again", defaults.UrlOf(MakersServers::kConsentData)), std::invalid_argument);
  EXPECT_THROW(defaults.AddRoute(MakersServers::kConsentData, "https://other.example.com/x"), std::invalid_argument);
  EXPECT_THROW(defaults.AddRoute("bad", "consent.example.com/x"), std::invalid_argument);
  EXPECT_THROW(defaults.SetAnswers(MakersServers::kConsentData, {}), std::invalid_argument);
}

TEST(MakersServers, TheDefaultDocumentCarriesTheDefaultTexts) {
  sim::MakersServersSettings settings;
  settings.privacyEmail = "dpo@example.org";
  settings.engineAdNetwork = "Some Engine Ads";
  const std::string document = MakersServers::DefaultConsentDocument(settings);
  const std::string mainText = Text(document, "main_text");
  EXPECT_EQ(mainText.rfind("Hey! We hope you're excited", 0), 0u);
  const std::string ending = "contact us at dpo@example.org.";
  ASSERT_GT(mainText.size(), ending.size());
  EXPECT_EQ(mainText.substr(mainText.size() - ending.size()), ending);
  EXPECT_EQ(Text(document, "analytics_text"), "Facebook, Google, Brindlecove");
  EXPECT_EQ(Text(document, "ads_text"),
            "AppLovin, Google, Fyber, Some Engine Ads, ironSource, Vungle, Inmobi, AdColony and Facebook");

  const std::string links = Text(document, "links_to_partners");
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = links.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(links.substr(start, end - start));
  }
  lines.push_back(links.substr(start));
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines.front(), "Here are links to our partners' privacy policies:");
  for (size_t i = 1; i <= 22; i += 2) {
    EXPECT_EQ(lines[i].rfind("https://", 0), 0u) << i;
    EXPECT_EQ(lines[i + 1], "") << i + 1;
  }
  EXPECT_EQ(lines[23], "How your data makes this game better!");
  EXPECT_EQ(lines[24], "Thanks for coming in here!");
  for (const std::string& line : lines) EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;

  // Both addresses serve it.
  MakersServers servers(settings);
  for (const char* endpoint : {MakersServers::kConsentData, MakersServers::kConsentFallback}) {
    const ServedAnswer served = servers.Serve({servers.UrlOf(endpoint)});
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, document);
    EXPECT_EQ(served.Header("content-type"), "application/json; charset=utf-8");
  }
}

TEST(MakersServers, RoutesByHostAndPathAndRecordsEveryRequest) {
  MakersServers servers;
  servers.AddRoute("vpn", "https://stats.example.com/c/s");
  servers.SetResponder("vpn", [](const sim::RecordedRequest& r) {
    const bool valid = r.Header("vd") == "true" && r.Query("gaid").value_or("").size() > 0;
    return RouteAnswer::Ok(valid ? R"({"isValidUser":true})" : R"({"isValidUser":false})");
  });
  servers.SetAnswers(MakersServers::kConsentData, {RouteAnswer::Status(404), RouteAnswer::Refused(),
                                                   RouteAnswer::Ok("{}").Encoded(sim::ContentCoding::Gzip)});
  const std::string consent = servers.UrlOf(MakersServers::kConsentData);

  struct Case {
    IncomingRequest request;
    ServedAnswer::Outcome outcome;
    int status;
    const char* endpoint;
  };
  const Case cases[] = {
      {{consent, {}, 1.0}, ServedAnswer::Outcome::Respond, 404, MakersServers::kConsentData},
      {{consent, {}, 2.0}, ServedAnswer::Outcome::Refuse, 0, MakersServers::kConsentData},
      {{consent, {}, 3.0}, ServedAnswer::Outcome::Respond, 200, MakersServers::kConsentData},
      {{consent, {}, 4.0}, ServedAnswer::Outcome::Respond, 200, MakersServers::kConsentData},  // the last repeats
      {{"https://stats.example.com/c/s?package=com.example&gaid=ab%2D01", {{"vd", "true"}}, 5.0},
       ServedAnswer::Outcome::Respond,
       200,
       "vpn"},
      {{"https://consent.example.com/other.json", {}, 6.0}, ServedAnswer::Outcome::Respond, 404, ""},
      {{"https://unknown.example.org/c/s", {}, 7.0}, ServedAnswer::Outcome::UnknownHost, 0, ""},
      {{"http://127.0.0.1:5000/c/s?gaid=x", {{"VD", "true"}}, 8.0, "loopback", true},
       ServedAnswer::Outcome::Respond,
       200,
       "vpn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.url);
    const ServedAnswer served = servers.Serve(c.request);
    EXPECT_EQ(served.outcome, c.outcome);
    EXPECT_EQ(served.status, c.status);
    EXPECT_EQ(served.endpoint, c.endpoint);
  }
  const ServedAnswer gzip = servers.Serve({consent});
  EXPECT_EQ(gzip.Header("Content-Encoding"), "gzip");
  EXPECT_EQ(sim::DecodeBody("gzip", gzip.body, 100), "{}");

  const auto recorded = servers.requests();
  ASSERT_EQ(recorded.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(recorded[i].time, cases[i].request.time);
    EXPECT_EQ(recorded[i].endpoint, cases[i].endpoint);
    EXPECT_EQ(recorded[i].outcome, cases[i].outcome);
  }
  const sim::RecordedRequest& vpn = recorded[4];
  EXPECT_EQ(vpn.host, "stats.example.com");
  EXPECT_EQ(vpn.path, "/c/s");
  EXPECT_EQ(vpn.Query("package"), "com.example");
  EXPECT_EQ(vpn.Query("gaid"), "ab-01");
  EXPECT_EQ(vpn.Header("VD"), "true");
  EXPECT_EQ(recorded[7].via, "loopback");
  EXPECT_EQ(servers.RequestsTo("vpn").size(), 2u);
}

TEST(MakersServers, BasicRoutesChallengeAndRecordsKeepNoSecret) {
  MakersServers servers;
  servers.AddRoute("early", "https://early.example.com/get/shouldShowEarlyInterstitial",
                   RouteAnswer::Ok(R"({"show":false})"));
  const platform::HttpCredentials good{"tester", "s3cr3tPa55"};
  servers.RequireBasic("early", good);
  const std::string url = "https://tester:s3cr3tPa55@early.example.com/get/shouldShowEarlyInterstitial?googleAdId=x";
  const std::string goodHeader = platform::BasicAuthorizationValue(good);

  const ServedAnswer none = servers.Serve({url});
  EXPECT_EQ(none.status, 401);
  EXPECT_EQ(none.Header("WWW-Authenticate"), "Basic realm=\"makers-servers\"");
  const ServedAnswer wrong =
      servers.Serve({url, {{"Authorization", platform::BasicAuthorizationValue({"tester", "nope"})}}});
  EXPECT_EQ(wrong.status, 401);
  const ServedAnswer malformed = servers.Serve({url, {{"Authorization", "Basic !!!"}}});
  EXPECT_EQ(malformed.status, 401);
  const ServedAnswer ok = servers.Serve({url, {{"authorization", goodHeader}}});
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, R"({"show":false})");

  const auto recorded = servers.requests();
  ASSERT_EQ(recorded.size(), 4u);
  EXPECT_EQ(recorded[3].authorizationUser, "tester");
  EXPECT_EQ(recorded[3].Header("Authorization"), "***");
  for (const sim::RecordedRequest& r : recorded) {
    EXPECT_EQ(r.url, "https://early.example.com/get/shouldShowEarlyInterstitial?googleAdId=x");
    for (const platform::HttpHeader& h : r.headers) EXPECT_EQ(h.value.find(goodHeader.substr(6)), std::string::npos);
  }
}

TEST(MakersServers, AResponderThatRaisesAnswers500) {
  MakersServers servers;
  servers.AddRoute("broken", "https://stats.example.com/games/progress");
  servers.SetResponder("broken", [](const sim::RecordedRequest&) -> RouteAnswer { throw std::runtime_error("boom"); });
  const ServedAnswer served = servers.Serve({"https://stats.example.com/games/progress?game_id=g"});
  EXPECT_EQ(served.status, 500);
  EXPECT_NE(served.body.find("boom"), std::string::npos);
}

}  // namespace
