// The session report's formats: timeline lines that a tool can split, counts that add up, and a
// broken invariant that cannot be missed.

#include "sim/session_report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

// Checks the session report's text and JSON against hand-built events, with no simulated device or
// runner involved. The Event helper makes one event; a test either formats it directly or feeds it
// to a SessionSummary through Observe, places that summary in a SessionReport and reads back what
// FormatSummaryText and ReportJson give. The expected strings are exact, column padding and
// punctuation included, so a change of wording or width in the formatters has to be matched here.
sim::SessionEvent Event(double t, const char* category, const char* name,
                        std::vector<std::pair<std::string, std::string>> fields = {}) {
  sim::SessionEvent e;
  e.time = t;
  // The frame assumes 60 frames per second and the cast drops the fraction: 12.3456 s gives
  // 740.736, so frame 740.
  e.frame = static_cast<int64_t>(t * 60);
  e.category = category;
  e.name = name;
  e.fields = std::move(fields);
  return e;
}

TEST(SessionReport, TimelineLinesQuoteValuesThatWouldSplitOrMislead) {
  struct Case {
    std::string value;
    std::string written;
  } cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"a=b", "\"a=b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"line\nbreak", "\"line\\nbreak\""},
      {"\x1b[2J", "\"\\u001b[2J\""},
      {"del\x7f", "\"del\\u007f\""},
      {"csi\xc2\x9b"
       "2J",
       "\"csi\\u009b2J\""},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const Case& c : cases) {
    // The time 12.3456 is rounded to three decimals and right-aligned in ten characters; the
    // category and name are padded so that the fields of successive lines start in the same
    // column.
    const std::string line = sim::FormatTimelineLine(Event(12.3456, "ads", "refused", {{"reason", c.value}}));
    EXPECT_EQ(line, "    12.346  ads          refused        reason=" + c.written) << c.value;
  }
  // Without fields the name is not padded, so the line has no trailing spaces.
  EXPECT_EQ(sim::FormatTimelineLine(Event(0, "app", "boot")), "     0.000  app          boot");
  // JSON keeps the time as a number and the field value as the plain text x y, without the
  // timeline's extra quotes.
  const nlohmann::json j = nlohmann::json::parse(sim::EventJson(Event(1.5, "http", "request", {{"endpoint", "x y"}})));
  EXPECT_EQ(j["t"], 1.5);
  EXPECT_EQ(j["fields"]["endpoint"], "x y");
}

// Each format must satisfy pending = asked - displayed - refused. The interstitial is asked twice,
// refused once and displayed once, leaving 0; the banner is asked twice and shown once, leaving 1.
// The banner's impression comes before its first request, so the counting must not depend on a
// format being asked for first.
TEST(SessionReport, SummaryCountsPerFormatAndReason) {
  sim::SessionSummary s;
  const sim::SessionEvent events[] = {
      Event(1, "ads", "asked", {{"format", "interstitial"}}),
      Event(1, "ads", "refused", {{"format", "interstitial"}, {"reason", "interval"}}),
      Event(2, "ads", "asked", {{"format", "interstitial"}}),
      Event(2, "ads", "show", {{"format", "interstitial"}}),
      Event(2.2, "ads", "displayed", {{"format", "interstitial"}}),
      Event(2.2, "ads", "impression", {{"format", "interstitial"}, {"revenue", "0.015"}}),
      Event(3, "ads", "impression", {{"format", "banner"}, {"revenue", "0.0005"}}),
      Event(3, "ads", "asked", {{"format", "banner"}}),
      Event(3, "ads", "shown", {{"format", "banner"}}),
      // The view going up again after a refresh is no request's outcome.
      Event(3, "ads", "banner", {{"format", "banner"}, {"state", "shown"}}),
      Event(3.5, "ads", "refresh_failed", {{"format", "banner"}, {"reason", "not_loaded"}}),
      Event(3.6, "ads", "asked", {{"format", "banner"}}),
      Event(3.7, "ads", "asked", {{"format", "rewarded"}}),
      Event(3.8, "ads", "display_failed", {{"format", "rewarded"}, {"code", "-1"}}),
      Event(4, "http", "request", {{"endpoint", "vpn_validation"}}),
      Event(4.2, "http", "answer", {{"endpoint", "vpn_validation"}, {"status", "503"}}),
      Event(5, "consent", "decision", {{"kind", "ads"}, {"value", "false"}}),
      Event(6, "ads", "reward_callback", {{"show", "1"}, {"rewarded", "true"}}),
  };
  for (const auto& e : events) s.Observe(e);
  const sim::AdFormatCounts& inter = s.ads.at("interstitial");
  EXPECT_EQ(inter.asked, 2);
  EXPECT_EQ(inter.refused, 1);
  EXPECT_EQ(inter.refusedBy.at("interval"), 1);
  // Only "displayed" counts here; counting the earlier "show" as well would give 2 and push
  // pending to -1.
  EXPECT_EQ(inter.displayed, 1);
  EXPECT_DOUBLE_EQ(inter.revenue, 0.015);
  // A banner's outcome arrives as "shown" rather than "displayed", and both feed the same counter.
  EXPECT_EQ(s.ads.at("banner").displayed, 1);
  EXPECT_EQ(s.ads.at("banner").refused, 0);
  EXPECT_EQ(s.ads.at("banner").refreshFailures, 1);
  EXPECT_EQ(s.ads.at("banner").pending(), 1);
  // A failed display ends the request as a refusal whose reason is the event's own name; the code
  // -1 is not used as the reason.
  EXPECT_EQ(s.ads.at("rewarded").refusedBy.at("display_failed"), 1);
  EXPECT_EQ(s.ads.at("rewarded").pending(), 0);
  EXPECT_EQ(s.httpRequests.at("vpn_validation"), 1);
  // The 503 answer counts as a failure on top of the request, so both maps hold 1 for this
  // endpoint.
  EXPECT_EQ(s.httpFailures.at("vpn_validation"), 1);
  EXPECT_EQ(s.consentDecisions.at("ads=false"), 1);
  EXPECT_EQ(s.rewardCallbacksRewarded, 1);

  sim::SessionReport report;
  report.scenario = "t";
  report.summary = s;
  const std::string text = sim::FormatSummaryText(report);
  EXPECT_NE(text.find("  interstitial: asked 2, shown 1, refused 1 (interval 1), pending 0;"), std::string::npos)
      << text;
  EXPECT_NE(text.find("  banner: asked 2, shown 1, refused 0, pending 1; refresh failures 1;"), std::string::npos)
      << text;
  EXPECT_NE(text.find("  rewarded: asked 1, shown 0, refused 1 (display_failed 1), pending 0;"), std::string::npos)
      << text;
  // The total spans formats: 0.015 from the interstitial plus 0.0005 from the banner.
  EXPECT_NE(text.find("revenue total: $0.0155"), std::string::npos) << text;
}

// The channels' events, the statistics requests and the crash tag, counted.
TEST(SessionReport, SummaryCountsChannelsStatisticsAndTheCrashTag) {
  sim::SessionSummary s;
  // Only a send marked queued=true takes an event off the waiting count. FirebaseLogger queues
  // "a", sends it with that mark and then sends "b" directly, ending at sent 2, waiting 0;
  // subtracting for "b" too would give -1. FacebookEventLogger never sends, so its one event stays
  // waiting.
  const sim::SessionEvent events[] = {
      Event(1, "analytics", "queued", {{"channel", "FacebookEventLogger"}, {"name", "first"}}),
      Event(1, "analytics", "queued", {{"channel", "FirebaseLogger"}, {"name", "a"}}),
      Event(2, "analytics", "sent", {{"channel", "FirebaseLogger"}, {"name", "a"}, {"queued", "true"}}),
      Event(2, "analytics", "sent", {{"channel", "FirebaseLogger"}, {"name", "b"}}),
      Event(3, "http", "request", {{"endpoint", "stats_progress"}, {"gaid", "***"}}),
      Event(3, "stats", "throttled", {{"waiting", "1"}}),
      Event(4, "stats", "dropped", {{"reason", "no_identifier"}}),
      Event(4, "stats", "dropped", {{"reason", "cooldown"}, {"score", "5"}}),
      Event(4, "stats", "held", {{"score", "5"}}),
      Event(5, "crash", "user_id", {{"user_id", "***"}, {"identifiers", "gaid"}}),
  };
  for (const auto& e : events) s.Observe(e);
  sim::SessionReport report;
  report.scenario = "t";
  report.summary = s;
  const std::string text = sim::FormatSummaryText(report);
  EXPECT_NE(text.find("analytics channels: FacebookEventLogger sent 0, waiting 1; FirebaseLogger sent 2, waiting 0\n"),
            std::string::npos)
      << text;
  // Drop reasons are listed in alphabetical order, not in order of arrival: no_identifier was
  // observed first but is printed after cooldown.
  EXPECT_NE(text.find("statistics: requests 1, throttled 1, dropped cooldown 1, no_identifier 1; cool-down held 1; "
                      "crash tag identifier\n"),
            std::string::npos)
      << text;
  const std::string json = sim::ReportJson(report);
  // This searches the raw text, so it also depends on the JSON writer putting a space after the
  // colon.
  EXPECT_NE(json.find("\"crashTag\": \"identifier\""), std::string::npos) << json;
  EXPECT_EQ(sim::SessionSummary{}.crashTag, "none");
}

// Names in the summary come from the scenario and from servers: none may reach a terminal raw.
TEST(SessionReport, TheTextSummaryEscapesControlCharacters) {
  sim::SessionReport report;
  // ESC ] 0 ; up to BEL is the terminal sequence that sets a window title, so printing this name
  // raw would act on the terminal instead of showing it.
  report.scenario = "evil\x1b]0;title\x07\xc2\x9b";
  // A raw carriage return would move the cursor back to the start of the line and let FAKE
  // overwrite what was printed there.
  report.summary.Observe(Event(1, "dialog", "answer", {{"button", "Ok\rFAKE"}}));
  const std::string text = sim::FormatSummaryText(report);
  EXPECT_NE(text.find("== summary: evil\\u001b]0;title\\u0007\\u009b (seed "), std::string::npos) << text;
  EXPECT_NE(text.find("answers Ok\\u000dFAKE 1"), std::string::npos) << text;
  for (const char c : text) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << text;
}

// Every field of the JSON summary has one type: the VPN test is two booleans, as the identifier's is one.
TEST(SessionReport, TheJsonSummaryGivesTheVpnTestAsBooleans) {
  const struct {
    const char* passed;  // the last test event's field, or "never" for none
    bool tested;
    bool pass;
  } cases[] = {{"never", false, false}, {"true", true, true}, {"false", true, false}};
  for (const auto& c : cases) {
    sim::SessionReport report;
    // With "never" no event is observed, which is how an untested session differs from a failed
    // test: both give vpnPassed false, but only the latter gives vpnTested true.
    if (std::string_view(c.passed) != "never") report.summary.Observe(Event(1, "vpn", "test", {{"passed", c.passed}}));
    const nlohmann::json j = nlohmann::json::parse(sim::ReportJson(report));
    EXPECT_EQ(j["vpnTested"], c.tested) << c.passed;
    EXPECT_EQ(j["vpnPassed"], c.pass) << c.passed;
    // Only the type is checked, since no event here says anything about the identifier.
    EXPECT_TRUE(j["identifierSendable"].is_boolean());
  }
}

TEST(SessionReport, ABrokenInvariantIsMarkedWithItsTimeAndEvents) {
  sim::SessionReport report;
  report.scenario = "t";
  report.monitors = {{"two_dialogs", "never two native dialogs open at once", 1},
                     {"double_reward", "never two reward callbacks for one rewarded show", 0}};
  // The violation carries the events that led to it, here both dialog openings, and its time is
  // that of the second, which broke the rule.
  report.violations = {{"two_dialogs",
                        42.5,
                        "dialog 2 opened while dialog 1 was open",
                        {Event(40, "dialog", "open", {{"id", "1"}}), Event(42.5, "dialog", "open", {{"id", "2"}})}}};
  const std::string text = sim::FormatSummaryText(report);
  EXPECT_NE(text.find("  FAIL two_dialogs: never two native dialogs open at once (1 violations)"), std::string::npos);
  EXPECT_NE(text.find("  ok   double_reward:"), std::string::npos);
  // The events under a violation are ordinary timeline lines indented by six more spaces, so a
  // change to the timeline's columns changes this text as well.
  EXPECT_NE(text.find("  violation at 42.500 s [two_dialogs]: dialog 2 opened while dialog 1 was open\n"
                      "          40.000  dialog       open           id=1\n"
                      "          42.500  dialog       open           id=2\n"),
            std::string::npos)
      << text;
  const nlohmann::json j = nlohmann::json::parse(sim::ReportJson(report));
  EXPECT_EQ(j["violations"][0]["t"], 42.5);
  EXPECT_EQ(j["violations"][0]["events"].size(), 2u);
}

}  // namespace
