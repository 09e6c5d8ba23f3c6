// A player's launches on one phone: what one launch of the app stored is what the next one finds
// (the consent decision, the daily caps' counts, the unit counters, the first-launch date), on a
// clock that moved on by the absence.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ads/ads_intervals.h"
#include "engine/prefs.h"
#include "sim/phone_prefs.h"
#include "sim/scenario.h"
#include "sim/scenario_runner.h"
#include "sim/session_report.h"
#include "temp_dir.h"

namespace {

namespace ev = sim::ev;

// The events of a run by launch, and its report.
struct Played {
  std::vector<std::vector<sim::SessionEvent>> launches;  // [n - 1]
  std::string timeline;
  sim::SessionReport report;

  int Count(int n, std::string_view category, std::string_view name, std::string_view key = {},
            std::string_view value = {}) const {
    int count = 0;
    for (const sim::SessionEvent& e : launches.at(n - 1)) {
      if (e.Is(category, name) && (key.empty() || e.Field(key) == value)) ++count;
    }
    return count;
  }
  // "ads=true analytics=false ...": the consent decisions of launch n, in order.
  std::string Decisions(int n) const {
    std::string text;
    for (const sim::SessionEvent& e : launches.at(n - 1)) {
      if (e.Is(ev::kConsent, "decision"))
        text += std::string(e.Field("kind")) + "=" + std::string(e.Field("value")) + " ";
    }
    return text;
  }
  const sim::SessionEvent& Mark(int n) const {
    for (const sim::SessionEvent& e : launches.at(n - 1)) {
      if (e.Is(ev::kApp, "launch")) return e;
    }
    throw std::runtime_error("launch " + std::to_string(n) + " has no mark");
  }
};

Played Play(sim::Scenario scenario, sim::RunOptions options = {}) {
  Played run;
  options.onEvent = [&run](const sim::SessionEvent& e) {
    if (run.launches.empty() || e.Is(ev::kApp, "launch")) run.launches.emplace_back();
    run.launches.back().push_back(e);
    run.timeline += sim::FormatTimelineLine(e) + "\n";
  };
  sim::ScenarioRunner runner(std::move(scenario), std::move(options));
  run.report = runner.Run();
  return run;
}

Played Play(const std::string& text, sim::RunOptions options = {}) {
  return Play(sim::ParseScenario(text, "launches.json"), std::move(options));
}

std::string Violations(const sim::SessionReport& report) {
  std::string text;
  for (const auto& v : report.violations) text += v.monitor + ": " + v.message + "\n";
  return text;
}

struct ConsentCase {
  const char* name;
  const char* answer;
  const char* decisions;  // as Played::Decisions lists them
  bool ads;
  bool sendable;
};

class LaunchConsent : public testing::TestWithParam<ConsentCase> {};

TEST_P(LaunchConsent, AskedInTheFirstLaunchAndRestoredInTheNext) {
  const ConsentCase& c = GetParam();
  sim::Scenario scenario =
      sim::ParseScenario(std::string(R"({"services": {"mediation": {"consentDialog": "applies"}},
        "player": {"actions": [{"consent": )") +
                             c.answer + R"(}, {"wait": 5}, {"quit": true}, {"launch": "1d"}, {"wait": 20}]}})",
                         "consent.json");
  scenario.device.keepRecords = true;
  std::map<int, std::vector<bool>> consentCalls;  // by launch: what the mediation service was told
  sim::RunOptions options;
  options.onLaunchEnded = [&](sim::Device& device, int n) { consentCalls[n] = device.mediation().consentCalls(); };
  const Played run = Play(std::move(scenario), std::move(options));
  ASSERT_EQ(run.launches.size(), 2u);
  EXPECT_TRUE(run.report.violations.empty()) << Violations(run.report);

  EXPECT_EQ(run.Count(1, ev::kHttp, "request", "endpoint", "consent_data"), 1);
  EXPECT_EQ(run.Count(1, ev::kConsent, "panel", "state", "shown"), 1);
  EXPECT_EQ(run.Decisions(1), c.decisions);
  // The second launch restores the decision: no download, no panel, the same decisions.
  EXPECT_EQ(run.Count(2, ev::kHttp, "request"), 0);
  EXPECT_EQ(run.Count(2, ev::kConsent, "panel", "state", "shown"), 0);
  EXPECT_EQ(run.Decisions(2), c.decisions);
  // The service is told the consent more than once in a launch (the ads manager repeats it when
  // it initialises); the last word is the decision, in both launches.
  for (int n : {1, 2}) {
    ASSERT_FALSE(consentCalls[n].empty()) << n;
    EXPECT_EQ(consentCalls[n].back(), c.ads) << n;
  }
  EXPECT_EQ(run.Count(2, ev::kIdentity, "gaid", "sendable", c.sendable ? "true" : "false"), 1);
  EXPECT_EQ(run.report.summary.consentPanelsShown, 1);
}

const ConsentCase kConsentCases[] = {
    {"Accepted", R"("accept")", "analytics=true ads=true ", true, true},
    {"AnalyticsOnly", R"({"ads": false, "analytics": true})", "analytics=true ads=false ", false, false},
};
INSTANTIATE_TEST_SUITE_P(Table, LaunchConsent, testing::ValuesIn(kConsentCases),
                         [](const testing::TestParamInfo<ConsentCase>& p) { return std::string(p.param.name); });

TEST(Launches, ClearedDataAsksForTheConsentAgain) {
  const Played run = Play(R"({"services": {"mediation": {"consentDialog": "applies"}},
    "player": {"actions": [{"consent": "accept"}, {"wait": 5}, {"quit": true},
                           {"launch": "2h", "clearData": true}, {"consent": "refuse"}, {"wait": 5}]}})");
  ASSERT_EQ(run.launches.size(), 2u);
  EXPECT_EQ(run.Mark(2).Field("cleared"), "true");
  EXPECT_EQ(run.Count(2, ev::kHttp, "request", "endpoint", "consent_data"), 1);
  EXPECT_EQ(run.Count(2, ev::kConsent, "panel", "state", "shown"), 1);
  EXPECT_EQ(run.Decisions(2), "analytics=false ads=false ");
  EXPECT_TRUE(run.report.violations.empty()) << Violations(run.report);
}

struct CapCase {
  const char* name;
  const char* clockStart;
  int zoneMinutes;
  // The launch marks' UTC and local dates: the second launch is on the first's UTC day but
  // another local day, the third on another UTC day but the second's local day.
  const char* dates[2][2];
};

class LaunchDailyCaps : public testing::TestWithParam<CapCase> {};

// One interstitial a day: the count survives a relaunch on the same UTC day and is wiped on the
// next, whatever the local dates say.
TEST_P(LaunchDailyCaps, CountsSurviveTheUtcDayAndAreWipedOnTheNext) {
  const CapCase& c = GetParam();
  const std::string text = std::string(R"({
    "device": {"clockStart": ")") +
                           c.clockStart + R"(", "timeZoneMinutes": )" + std::to_string(c.zoneMinutes) + R"(},
    "services": {"analytics": {"remoteValues": {"adShowCap_sim-none-interstitial": 1}}},
    "scene": {"components": {"AdNetworksManagerCap": true}, "adEvents": [{"state": "Map", "ad": "interstitial"}]},
    "player": {"actions": [
      {"wait": 10}, {"play": 1}, {"play": 2}, {"play": 3}, {"quit": true},
      {"launch": "3h"}, {"wait": 10}, {"play": 4}, {"play": 5}, {"quit": true},
      {"launch": "12h"}, {"wait": 10}, {"play": 6}, {"play": 7}]}})";
  const Played run = Play(text);
  ASSERT_EQ(run.launches.size(), 3u);
  EXPECT_TRUE(run.report.violations.empty()) << Violations(run.report);
  for (int n : {2, 3}) {
    EXPECT_EQ(run.Mark(n).Field("utc").substr(0, 10), c.dates[n - 2][0]) << n;
    EXPECT_EQ(run.Mark(n).Field("local").substr(0, 10), c.dates[n - 2][1]) << n;
  }
  EXPECT_EQ(run.Count(1, ev::kAds, "displayed", "format", "interstitial"), 1);
  EXPECT_GE(run.Count(1, ev::kAds, "refused", "reason", "daily_cap"), 1);
  EXPECT_EQ(run.Count(2, ev::kAds, "displayed", "format", "interstitial"), 0);
  EXPECT_GE(run.Count(2, ev::kAds, "refused", "reason", "daily_cap"), 2);
  EXPECT_EQ(run.Count(3, ev::kAds, "displayed", "format", "interstitial"), 1);
}

const CapCase kCapCases[] = {
    {"EastOfUtc", "2026-01-01T12:00:00Z", 600, {{"2026-01-01", "2026-01-02"}, {"2026-01-02", "2026-01-02"}}},
    {"WestOfUtc", "2026-01-01T09:00:00Z", -600, {{"2026-01-01", "2026-01-01"}, {"2026-01-02", "2026-01-01"}}},
};
INSTANTIATE_TEST_SUITE_P(Table, LaunchDailyCaps, testing::ValuesIn(kCapCases),
                         [](const testing::TestParamInfo<CapCase>& p) { return std::string(p.param.name); });

TEST(Launches, UnitCountersAndTheFirstLaunchDateCarryOver) {
  testing_support::TempDir folder("launches_counters");
  std::map<int, double> sinceFirstLaunch;  // by launch: as the app reads it at the launch's end
  sim::RunOptions options;
  options.keepPrefsDirectory = folder.path();
  options.onLaunchEnded = [&](sim::Device& device, int n) {
    engine::World::Scope scope(device.world());
    sinceFirstLaunch[n] = AdNetworks::AdsIntervals::secondsAfterFirstLaunch();
  };
  const Played run = Play(R"({"player": {"actions": [
      {"wait": 10}, {"play": 1}, {"play": 2}, {"play": 3}, {"quit": true},
      {"launch": "2d"}, {"wait": 10}, {"play": 4}, {"play": 5}]}})",
                          std::move(options));
  ASSERT_EQ(run.launches.size(), 2u);
  EXPECT_EQ(run.Mark(2).Field("utc").substr(0, 10), "2026-01-03");
  // Counted from the first launch's start (within its first frame), absence included.
  EXPECT_NEAR(sinceFirstLaunch[1], run.report.launches[0].seconds, 0.05);
  EXPECT_NEAR(sinceFirstLaunch[2], run.report.summary.seconds, 0.05);

  std::unique_ptr<engine::PrefsBackend> store = engine::OpenSqlitePrefs(folder.File(sim::PhonePrefs::kFileName));
  const std::optional<engine::PrefValue> first = store->Get(AdNetworks::AdsIntervals::FIRST_LAUNCH_DATE_KEY);
  ASSERT_TRUE(first);
  EXPECT_EQ(std::get<std::string>(*first).substr(0, 10), "2026-01-01");
  // Banners put up, interstitials displayed: what each unit's show counter counts.
  const struct {
    const char* format;
    const char* name;
    const char* key;
    const char* value;
  } kShown[] = {{"banner", "shown", "format", "banner"}, {"interstitial", "displayed", "format", "interstitial"}};
  for (const auto& [format, name, key, value] : kShown) {
    const std::optional<engine::PrefValue> shows = store->Get(std::string("c_") + format + "__show");
    ASSERT_TRUE(shows) << format;
    const int inFirst = run.Count(1, ev::kAds, name, key, value);
    const int inSecond = run.Count(2, ev::kAds, name, key, value);
    EXPECT_GT(inSecond, 0) << format;
    EXPECT_EQ(std::get<int32_t>(*shows), inFirst + inSecond) << format;
  }
}

TEST(Launches, TheClockMovesOnByTheAbsenceAcrossADaylightSavingChange) {
  const Played run = Play(R"({
    "device": {"clockStart": "2026-03-28T12:00:00Z", "timeZoneMinutes": 60,
               "timeZoneChanges": [{"at": "2026-03-29T01:00:00Z", "minutes": 120}]},
    "player": {"actions": [{"wait": 10}, {"quit": true}, {"launch": "1d"}, {"wait": 5}, {"kill": true},
                           {"launch": 90.5}, {"wait": 1}]}})");
  ASSERT_EQ(run.launches.size(), 3u);
  const sim::SessionEvent& second = run.Mark(2);
  EXPECT_EQ(sim::FormatTimelineLine(second),
            " 86410.000  app          launch         n=2 after=1d utc=2026-03-29T12:00:10Z "
            "local=2026-03-29T14:00:10+02:00");
  EXPECT_EQ(sim::FormatTimelineLine(run.Mark(3)),
            " 86505.500  app          launch         n=3 after=1m30.5s utc=2026-03-29T12:01:45Z "
            "local=2026-03-29T14:01:45+02:00");
  // The boot of each launch follows its mark; a killed launch ends without a pause.
  EXPECT_TRUE(run.launches[1][1].Is(ev::kApp, "boot"));
  EXPECT_EQ(run.Count(2, ev::kApp, "pause"), 0);
  ASSERT_EQ(run.report.launches.size(), 3u);
  EXPECT_EQ(run.report.launches[1].endReason, "killed");
  EXPECT_EQ(run.report.summary.frames,
            run.report.launches[0].frames + run.report.launches[1].frames + run.report.launches[2].frames);
  EXPECT_NEAR(run.report.summary.seconds, 86505.5 + run.report.launches[2].seconds, 1e-6);
}

TEST(Launches, SeveralLaunchesAreStillAPureFunctionOfTheScenario) {
  const std::string path = std::string(BUBBLE_SCENARIOS_DIR) + "/player_week.json";
  const Played a = Play(sim::LoadScenarioFile(path));
  const Played b = Play(sim::LoadScenarioFile(path));
  ASSERT_EQ(a.launches.size(), 7u);
  EXPECT_EQ(a.timeline, b.timeline);
  EXPECT_EQ(sim::FormatSummaryText(a.report), sim::FormatSummaryText(b.report));
  EXPECT_EQ(sim::ReportJson(a.report), sim::ReportJson(b.report));
  // The file store and the memory store give the same run.
  sim::RunOptions memory;
  memory.prefsStore = sim::PrefsStore::Memory;
  EXPECT_EQ(Play(sim::LoadScenarioFile(path), std::move(memory)).timeline, a.timeline);
}

TEST(Launches, TheDocumentedExampleRunsItsFiveLaunches) {
  std::ifstream file(BUBBLE_DOCS_DIR "/scenarios.md");
  const std::string doc((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t name = doc.find("\"name\": \"launches_example\"");
  ASSERT_NE(name, std::string::npos);
  const size_t begin = doc.rfind("```json\n", name) + 8;
  const std::string text = doc.substr(begin, doc.find("\n```", name) - begin);
  const Played run = Play(text);
  ASSERT_EQ(run.launches.size(), 5u);
  EXPECT_TRUE(run.report.violations.empty()) << Violations(run.report);
  EXPECT_EQ(run.report.launches[1].endReason, "killed");
  EXPECT_EQ(run.Count(3, ev::kRemote, "updated"), 0);  // the configuration did not answer
  EXPECT_GE(run.Count(4, ev::kRemote, "updated"), 1);
  // The cleared launch asks again, and the consent document is refused.
  EXPECT_GE(run.Count(5, ev::kHttp, "answer", "endpoint", "consent_data"), 1);
  EXPECT_EQ(run.Count(5, ev::kConsent, "panel", "state", "shown"), 0);
}

// The player's answer on the consent panel is input between frames: the decisions it stores are
// one commit, so a kill keeps all of them or none.
TEST(Launches, TheStoredConsentDecisionsAreOneCommit) {
  std::string trace;
  sim::RunOptions options;
  options.onPrefsWrite.written = [&trace](const sim::PrefsWrite& w) { trace += " " + w.key; };
  options.onPrefsWrite.committed = [&trace] { trace += " |"; };
  Play(R"({"services": {"mediation": {"consentDialog": "applies"}},
      "player": {"actions": [{"consent": "accept"}, {"wait": 2}]}})",
       std::move(options));
  EXPECT_NE(trace.find("| _isAnalyticsEnabledLastTime _isAdsEnabledLastTime _isConsentSaved |"), std::string::npos)
      << trace;
}

}  // namespace
