// The session events that say why adverts wait: the consent download given up, the VPN answers
// and overlay, what blocks the adverts, and the accounting of every advert request (asked = shown
// + refused + pending, banner refreshes apart); and the identifier found anywhere in a request.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ads/ad_networks_manager.h"
#include "consent_analytics/gdpr_consent.h"
#include "remote_identity/vpn_checker_controller.h"
#include "sim/device.h"
#include "sim/invariant_monitors.h"
#include "sim/scenario.h"
#include "sim/scenario_runner.h"
#include "sim/sim_http_client.h"

namespace {

struct Session {
  sim::SessionReport report;
  std::vector<sim::SessionEvent> events;

  std::vector<const sim::SessionEvent*> All(std::string_view category, std::string_view name) const {
    std::vector<const sim::SessionEvent*> out;
    for (const sim::SessionEvent& e : events) {
      if (e.Is(category, name)) out.push_back(&e);
    }
    return out;
  }
  // The values of `key` of every `category`/`name` event, in order.
  std::vector<std::string> Values(std::string_view category, std::string_view name, std::string_view key) const {
    std::vector<std::string> out;
    for (const sim::SessionEvent* e : All(category, name)) out.emplace_back(e->Field(key));
    return out;
  }
};

Session Play(sim::Scenario scenario) {
  Session run;
  sim::RunOptions options;
  options.onEvent = [&run](const sim::SessionEvent& e) { run.events.push_back(e); };
  sim::ScenarioRunner runner(std::move(scenario), std::move(options));
  run.report = runner.Run();
  return run;
}

Session PlayShipped(const std::string& name) {
  return Play(sim::LoadScenarioFile(std::string(BUBBLE_SCENARIOS_DIR) + "/" + name + ".json"));
}

using Strings = std::vector<std::string>;

// What holds the adverts back, as it changes: the mediation service not started, then the consent
// the identifier (and so the VPN test) waits for, the test itself, or the server's refusal.
TEST(SessionEvents, WhatBlocksTheAdvertsIsToldAsItChanges) {
  struct Case {
    const char* scenario;
    Strings blocked;
    bool unblocked;
  } cases[] = {
      {"default", {"not_initialized", "consent_pending", "vpn_test_pending"}, true},
      {"servers_down", {"not_initialized", "consent_pending"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    const Session run = PlayShipped(c.scenario);
    const Strings blocked = run.Values(sim::ev::kAds, "blocked", "reason");
    ASSERT_GE(blocked.size(), c.blocked.size());
    EXPECT_EQ(Strings(blocked.begin(), blocked.begin() + static_cast<long>(c.blocked.size())), c.blocked);
    EXPECT_EQ(run.report.summary.adBlock.empty(), c.unblocked);
    if (!c.unblocked) {
      EXPECT_EQ(run.report.summary.adBlock, c.blocked.back());
    }
    // No advert loads while a block holds.
    const sim::SessionEvent* unblocked =
        run.All(sim::ev::kAds, "unblocked").empty() ? nullptr : run.All(sim::ev::kAds, "unblocked").front();
    for (const sim::SessionEvent* load : run.All(sim::ev::kAds, "load")) {
      ASSERT_TRUE(unblocked);
      EXPECT_GE(load->time, unblocked->time);
    }
  }
  // The refused tunnel: blocked by the refusal, then pending again while each "Try Again" asks anew.
  const Session refused = PlayShipped("vpn_refused");
  EXPECT_EQ(refused.report.summary.adBlock, "vpn_refused");
  const Strings blocked = refused.Values(sim::ev::kAds, "blocked", "reason");
  ASSERT_GE(blocked.size(), 4u);
  EXPECT_EQ(Strings(blocked.begin() + 1, blocked.begin() + 4),
            (Strings{"vpn_test_pending", "vpn_refused", "vpn_test_pending"}));
}

TEST(SessionEvents, TheConsentDownloadGivenUpSaysAfterHowManyAttempts) {
  const Session run = PlayShipped("servers_down");
  const auto givenUp = run.All(sim::ev::kConsent, "download");
  ASSERT_EQ(givenUp.size(), 1u);
  EXPECT_EQ(givenUp[0]->Field("outcome"), "given_up");
  EXPECT_EQ(givenUp[0]->Field("attempts"), "3");
  const auto answers = run.All(sim::ev::kHttp, "answer");
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_GE(givenUp[0]->time, answers.back()->time);
  EXPECT_EQ(run.report.summary.consentDownloadsGivenUp, 1);
  // A download that succeeds gives nothing up.
  EXPECT_TRUE(PlayShipped("default").All(sim::ev::kConsent, "download").empty());
}

// The first VPN answer under a tunnel, as the check took it; the overlay stays up until the test
// passes.
TEST(SessionEvents, EachVpnAnswerSaysWhetherItWasUsable) {
  struct Case {
    const char* label;
    const char* answer;
    std::vector<std::pair<std::string, std::string>> fields;
    bool passes;
  } cases[] = {
      {"accepted", R"({"valid": true})", {{"status", "200"}, {"usable", "true"}, {"valid", "true"}}, true},
      {"refused", R"({"valid": false})", {{"status", "200"}, {"usable", "true"}, {"valid", "false"}}, false},
      {"an error page",
       R"({"status": 200, "body": "<html>busy</html>"})",
       {{"status", "200"}, {"usable", "false"}, {"valid", "false"}, {"reason", "not_json"}},
       false},
      {"a server error",
       R"({"status": 503, "body": "{\"isValidUser\": true}"})",
       {{"status", "503"}, {"usable", "false"}, {"valid", "false"}, {"reason", "http_status"}},
       false},
      {"no connection",
       R"({"refused": true})",
       {{"usable", "false"}, {"valid", "false"}, {"reason", "request_error"}},
       false},
      {"no answer", R"({"never": true})", {{"usable", "false"}, {"reason", "timeout"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Session run = Play(sim::ParseScenario(std::string(R"({
        "device": {"interfaces": ["lo", "wlan0", "tun0"]},
        "services": {"servers": {"vpn_validation": [)") +
                                                    c.answer + R"(]}},
        "player": {"actions": [{"wait": 30}]}})",
                                                "vpn_answer.json"));
    const auto answers = run.All(sim::ev::kVpn, "answer");
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers[0]->fields, c.fields);
    EXPECT_EQ(run.report.summary.vpnPassed == "true", c.passes);
    const Strings overlay = c.passes ? Strings{"shown", "hidden"} : Strings{"shown"};
    EXPECT_EQ(run.Values(sim::ev::kVpn, "overlay", "state"), overlay);
  }
}

// The overlay and the adverts' block are told in the first frame whose services' pumps run after
// the change, as a watch run in every frame's pumps tells them: the overlay's fade-out ends several
// frames after the test passes, and the block ends with the later of the manager's start and the
// test's pass.
TEST(SessionEvents, TheSceneIsReportedInTheFrameAfterItChanges) {
  sim::DeviceOptions options;
  options.verbose = false;
  sim::Device device(options);
  std::vector<sim::SessionEvent> events;
  device.events().AddListener([&events](const sim::SessionEvent& e) { events.push_back(e); });
  device.Boot();
  engine::World& world = device.world();
  auto* vpn = world.FindObjectOfType<VpnCheckerController>(true);
  auto* manager = world.FindObjectOfType<AdNetworksManager>(true);
  auto* consent = world.FindObjectOfType<GDPRConsent>(true);
  ASSERT_TRUE(vpn && manager && consent);

  // The frames at whose end each state was first seen (0: as booted).
  std::map<std::string, int64_t> seen;
  auto look = [&] {
    const engine::GameObject* panel = vpn->_panel.get();
    const bool shown = panel && panel->activeInHierarchy();
    seen.try_emplace(shown ? "shown" : "hidden", world.frameCount());
    if (manager->IsInitialized()) seen.try_emplace("initialized", world.frameCount());
    if (vpn->isTestPassed()) seen.try_emplace("passed", world.frameCount());
  };
  look();
  for (int frame = 0; frame < 60 * 10; ++frame) {
    if (frame == 60 * 3) {
      consent->submitUserConsentAnalytics(true, true);  // the player decides between two frames
      consent->submitUserConsentAds(true, true);
    }
    world.Step();
    look();
  }
  ASSERT_TRUE(seen.count("hidden") && seen.count("initialized") && seen.count("passed"));
  ASSERT_GT(seen["hidden"], seen["passed"] + 1);  // the fade-out takes frames of its own

  std::map<std::string, int64_t> told;
  for (const sim::SessionEvent& e : events) {
    if (e.Is(sim::ev::kVpn, "overlay")) told.try_emplace(std::string(e.Field("state")), e.frame);
    if (e.Is(sim::ev::kAds, "unblocked")) told.try_emplace("unblocked", e.frame);
  }
  EXPECT_EQ(told["shown"], seen["shown"] + 1);
  EXPECT_EQ(told["hidden"], seen["hidden"] + 1);
  EXPECT_EQ(told["unblocked"], std::max(seen["initialized"], seen["passed"]) + 1);
}

// Every request ends once (the monitor holds), and the figures add up; a banner that cannot be
// put up again after a failed refresh is a refresh failure, not a refusal.
TEST(SessionEvents, AskedIsShownPlusRefusedPlusPendingAndRefreshesStayApart) {
  const Session run = Play(sim::ParseScenario(R"({
      "services": {"mediation": {"defaultUnit": {"bannerRefreshSeconds": 5}}},
      "device": {"network": [{"at": 20, "reachability": "none"}]},
      "player": {"actions": [{"wait": 40}]}})",
                                              "refresh.json"));
  EXPECT_TRUE(run.report.violations.empty()) << run.report.violations.front().message;
  const sim::AdFormatCounts& banner = run.report.summary.ads.at("banner");
  EXPECT_EQ(banner.asked, 2);
  EXPECT_EQ(banner.displayed, 1);
  EXPECT_EQ(banner.refused, 1);
  EXPECT_EQ(banner.pending(), 0);
  EXPECT_GE(banner.refreshFailures, 3);
  EXPECT_EQ(static_cast<int>(run.All(sim::ev::kAds, "refresh_failed").size()), banner.refreshFailures);
  for (const sim::SessionEvent* f : run.All(sim::ev::kAds, "refresh_failed")) EXPECT_GE(f->time, 20);

  for (const char* name : {"default", "rough_session", "daily_caps", "offline_start"}) {
    const Session shipped = PlayShipped(name);
    for (const auto& [format, f] : shipped.report.summary.ads) {
      EXPECT_GE(f.pending(), 0) << name << " " << format;
      EXPECT_LE(f.pending(), 1) << name << " " << format;
    }
    EXPECT_TRUE(shipped.report.violations.empty()) << name;
  }
}

// --- The identifier anywhere in a request ---------------------------------------------------------------

const std::vector<sim::WatchedIdentifier> kWatched = {{"gaid", "38400000-8cf0-11bd-b23e-10b96e40000d"},
                                                      {"app_set_id", "7e1f0c2a-5b3d-4c6e-9a8b-0d1e2f3a4b5c"},
                                                      {"short", "ab12"}};

TEST(IdentifiersCarried, FindsAValueWhereverTheRequestHidesIt) {
  struct Case {
    const char* label;
    platform::HttpRequest request;
    const char* found;
  } cases[] = {
      {"none", {"https://stats.example.com/c/s?package=p&gaid="}, ""},
      {"the usual query value", {"https://s.example.com/c/s?gaid=38400000-8cf0-11bd-b23e-10b96e40000d"}, "gaid"},
      {"under another name", {"https://s.example.com/p?u=38400000-8cf0-11bd-b23e-10b96e40000d"}, "gaid"},
      {"percent-encoded", {"https://s.example.com/p?u=38400000%2D8cf0%2D11bd%2Db23e%2D10b96e40000d"}, "gaid"},
      {"in the path, upper case", {"https://s.example.com/u/7E1F0C2A-5B3D-4C6E-9A8B-0D1E2F3A4B5C/x"}, "app_set_id"},
      {"in a header value",
       {"https://s.example.com/p", {{"X-Device", "id=7e1f0c2a-5b3d-4c6e-9a8b-0d1e2f3a4b5c"}}},
       "app_set_id"},
      {"as a header name", {"https://s.example.com/p", {{"38400000-8cf0-11bd-b23e-10b96e40000d", "1"}}}, "gaid"},
      {"in the credentials",
       {"https://s.example.com/p", {}, platform::HttpCredentials{"u", "38400000-8cf0-11bd-b23e-10b96e40000d"}},
       "gaid"},
      {"both",
       {"https://s.example.com/p?a=38400000-8cf0-11bd-b23e-10b96e40000d",
        {{"b", "7e1f0c2a-5b3d-4c6e-9a8b-0d1e2f3a4b5c"}}},
       "gaid,app_set_id"},
      {"a short value whole", {"https://s.example.com/p?x=AB12"}, "short"},
      {"a short value inside a longer text", {"https://s.example.com/ab12cd?x=zab12"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(sim::IdentifiersCarried(c.request, kWatched), c.found) << c.label;
}

// A planted leak: something in the app sends the app-set identifier in a header before the player
// has decided; the monitor finds it although no "gaid" parameter is there.
TEST(IdentifiersCarried, APlantedLeakBeforeConsentBreaksTheInvariant) {
  sim::DeviceOptions options;
  options.mediation.consentDialogState = platform::ConsentDialogState::Applies;
  sim::Device device(std::move(options));
  sim::InvariantMonitors monitors;
  device.events().AddListener([&monitors](const sim::SessionEvent& e) { monitors.Observe(e); });
  device.Boot();
  device.world().StepSeconds(1.0);
  device.http().GetAsync(
      {"https://stats.example.com/games/ping?v=1", {{"X-Install", device.options().gaidPlugin.appSetId}}});
  device.world().StepSeconds(1.0);
  ASSERT_EQ(monitors.violations().size(), 1u);
  const sim::Violation& v = monitors.violations()[0];
  EXPECT_EQ(v.monitor, "gaid_without_consent");
  EXPECT_EQ(v.events.back().Field("identifiers"), "app_set_id");
  EXPECT_NE(v.message.find("app_set_id"), std::string::npos) << v.message;
}

}  // namespace
