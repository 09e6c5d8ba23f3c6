// Scenario files and whole simulated sessions: what a bad file is told, that a run is a pure
// function of its scenario, and a few key facts of each shipped scenario.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bad_scenario.h"
#include "session_run.h"
#include "sim/invariant_monitors.h"
#include "sim/scenario.h"
#include "sim/scenario_runner.h"
#include "temp_dir.h"

namespace {

using testing_support::BadScenario;

class ScenarioParseErrors : public testing::TestWithParam<BadScenario> {};

TEST_P(ScenarioParseErrors, NameTheFieldAndItsLine) { testing_support::ExpectScenarioError(GetParam()); }

const BadScenario kBadFiles[] = {
    {"ScreenChangesOutOfOrder", "{\"device\": {\"screenChanges\": [{\"at\": 20},\n{\"at\": 10}]}}", 2,
     "device.screenChanges[1].at", "in time order"},
    {"ScreenChangeSafeAreaOutside",
     "{\"device\": {\"screenChanges\": [{\"width\": 500,\n\"safeArea\": {\"x\": 100, \"width\": 450}}]}}", 2,
     "device.screenChanges[0].safeArea", "inside the screen"},
    {"UnknownTopField", "{\n  \"sede\": 3\n}", 2, "sede", "did you mean \"seed\""},
    {"SeedNotANumber", "{\"seed\": \"one\"}", 1, "seed", "expected"},
    {"FillOutOfRange", "{\"services\": {\"mediation\": {\n\"defaultUnit\": {\"fill\": 1.5}}}}", 2,
     "services.mediation.defaultUnit.fill", "between 0 and 1"},
    {"UnknownUnitField", "{\"services\": {\"mediation\": {\"units\": {\"sim-banner\": {\n\"revenu\": 1}}}}}", 2,
     "services.mediation.units.sim-banner.revenu", "unknown field"},
    {"BadViewer", "{\"services\": {\"mediation\": {\"defaultUnit\": {\"viewer\": \"watch\"}}}}", 1,
     "services.mediation.defaultUnit.viewer", "expected one of"},
    {"BadClock", "{\"device\": {\n\n\"clockStart\": \"2026-02-30T10:00:00Z\"}}", 3, "device.clockStart", "no such day"},
    {"BadReachability", "{\"device\": {\"network\": [{\"at\": 0},\n {\"at\": 5, \"reachability\": \"3g\"}]}}", 2,
     "device.network[1].reachability", "expected one of"},
    {"ActionWithTwoVerbs", "{\"player\": {\"actions\": [\n{\"wait\": 1, \"quit\": true}]}}", 2, "player.actions[0]",
     "exactly one of"},
    {"ActionWithNoVerb", "{\"player\": {\"actions\": [{\"wait\": 1},\n  {\"seconds\": 3}]}}", 2, "player.actions[1]",
     "needs one of"},
    {"StatsScoreNotANumber", "{\"player\": {\"actions\": [{\"statsScore\": \"five\"}]}}", 1,
     "player.actions[0].statsScore", "expected"},
    {"ReviveOnAWin", "{\"player\": {\"actions\": [{\"play\": 2, \"revive\": \"video\"}]}}", 1,
     "player.actions[0].revive", "only a failed level"},
    {"UnknownGameState", "{\"scene\": {\"adEvents\": [{\"state\": \"Mapp\"}]}}", 1, "scene.adEvents[0].state",
     "game state name"},
    {"AnswerOfTwoKinds",
     "{\"services\": {\"servers\": {\"vpn_validation\": [\n{\"valid\": true, \"refused\": true}]}}}", 2,
     "services.servers.vpn_validation[0]", "an answer is one of"},
    {"UnknownComponent", "{\"scene\": {\"components\": {\"VpnCheckerControler\": false}}}", 1,
     "scene.components.VpnCheckerControler", "did you mean \"VpnCheckerController\""},
    {"SyntaxError", "{\n  \"seed\": 1,\n  \"name\" \"x\"\n}", 3, "", "expected ':'"},
    {"NegativeWait", "{\"player\": {\"actions\": [{\"wait\": -1}]}}", 1, "player.actions[0].wait", "between"},
    {"LaunchWhileRunning", "{\"player\": {\"actions\": [{\"wait\": 1},\n{\"launch\": \"1d\"}]}}", 2,
     "player.actions[1]", "a launch follows a quit or a kill"},
    {"ActionAfterAKill", "{\"player\": {\"actions\": [{\"kill\": true},\n{\"wait\": 1}]}}", 2, "player.actions[1]",
     "the next action is a launch"},
    {"ActionAfterAKillInALevel", "{\"player\": {\"actions\": [{\"play\": 1, \"killAfter\": 3},\n{\"play\": 2}]}}", 2,
     "player.actions[1]", "the next action is a launch"},
    {"BadAbsence", "{\"player\": {\"actions\": [{\"quit\": true},\n{\"launch\": \"2h3d\"}]}}", 2,
     "player.actions[1].launch", "like \"3d2h\""},
    {"AbsenceOverAYear", "{\"player\": {\"actions\": [{\"quit\": true}, {\"launch\": \"366d\"}]}}", 1,
     "player.actions[1].launch", "at most 365 days"},
    {"UnknownLaunchService",
     "{\"player\": {\"actions\": [{\"quit\": true},\n{\"launch\": true, \"services\": {\"mediaton\": {}}}]}}", 2,
     "player.actions[1].services.mediaton", "did you mean \"mediation\""},
    {"TimeZoneChangeWithoutOffset", "{\"device\": {\"timeZoneChanges\": [\n{\"at\": \"2026-03-29T01:00:00Z\"}]}}", 2,
     "device.timeZoneChanges[0].minutes", "offset"},
    {"SeedTooLarge", "{\"seed\": 99999999999999999999}", 1, "seed", "too large: must be at most 9223372036854775807"},
    {"YearOutOfRange", "{\"device\": {\"clockStart\": \"1900-01-01T00:00:00Z\"}}", 1, "device.clockStart",
     "the year must be between 1971 and 9998"},
    {"ConsentAnswerWithoutThePanel", "{\"player\": {\"actions\": [{\"consent\": \"accept\"}]}}", 1,
     "player.actions[0].consent", "unless services.mediation.consentDialog is \"applies\""},
    {"ConsentAnswerWithoutTheComponent",
     "{\"services\": {\"mediation\": {\"consentDialog\": \"applies\"}},\n"
     "\"scene\": {\"components\": {\"GDPRConsent\": false}}, \"player\": {\"actions\": [{\"consent\": \"refuse\"}]}}",
     2, "player.actions[0].consent", "no GDPRConsent component"},
    {"UnknownOffer", "{\"player\": {\"actions\": [{\"offer\": \"coins\"}]}}", 1, "player.actions[0].offer",
     "expected one of"},
    {"ShowAnswerForTheVpnServer", "{\"services\": {\"servers\": {\"vpn_validation\": [\n{\"show\": true}]}}}", 2,
     "services.servers.vpn_validation[0]", "an answer is one of {\"valid\": bool}"},
    {"EarlyAnswerOfTwoKinds",
     "{\"services\": {\"servers\": {\"early_interstitial\": [\n{\"show\": true, \"status\": 200}]}}}", 2,
     "services.servers.early_interstitial[0]", "an answer is one of {\"show\": bool}"},
    {"UnknownReviewAnswer", "{\"services\": {\"review\": {\"request\": \"Granted\"}}}", 1, "services.review.request",
     "PlayStoreNotFound"},
    {"ActionAfterAKillInTheBackground",
     "{\"player\": {\"actions\": [{\"background\": 60, \"killed\": true},\n{\"wait\": 1}]}}", 2, "player.actions[1]",
     "the next action is a launch"},
};

INSTANTIATE_TEST_SUITE_P(Table, ScenarioParseErrors, testing::ValuesIn(kBadFiles),
                         [](const testing::TestParamInfo<BadScenario>& p) { return std::string(p.param.name); });

TEST(Scenario, CommentsTrailingCommasAndDefaults) {
  const sim::Scenario s = sim::ParseScenario(R"({
      // a comment
      "seed": 9, /* another */
      "device": {"interfaces": ["lo", "tun0",], "decimalSeparator": ","},
      "services": {"analytics": {"remoteValues": {"inter_delay": 12.5, "flag": true}}},
      "player": {"actions": [{"play": 3, "result": "fail", "revive": "gems"}, {"background": 60}]},
    })",
                                             "ok.json");
  EXPECT_EQ(s.seed, 9u);
  EXPECT_EQ(s.device.networkInterfaces, (std::vector<std::string>{"lo", "tun0"}));
  EXPECT_EQ(s.device.culture.decimalSeparator, ",");
  EXPECT_EQ(s.device.analytics.remoteValues.at("inter_delay"), "12.5");
  EXPECT_EQ(s.device.analytics.remoteValues.at("flag"), "true");
  ASSERT_EQ(s.actions.size(), 2u);
  EXPECT_EQ(s.actions[0].kind, sim::PlayerActionKind::Play);
  EXPECT_FALSE(s.actions[0].win);
  EXPECT_EQ(s.actions[0].revive, sim::ReviveChoice::Gems);
  EXPECT_EQ(s.actions[1].kind, sim::PlayerActionKind::Background);
  EXPECT_EQ(s.actions[1].seconds, 60);
  EXPECT_EQ(s.actions[1].line, 6);
  // What the file leaves out keeps the start-up scene's defaults.
  EXPECT_TRUE(s.device.scene.Has("VpnCheckerController"));
  EXPECT_EQ(s.device.mediation.defaultUnit.fillProbability, 1.0);
}

// The component switches are the start-up scene's switchable entries, read from the scene itself;
// an entry that is always there cannot be switched.
TEST(Scenario, TheComponentSwitchesAreTheStartupScenesEntries) {
  for (const scene::StartupSceneEntry& entry : scene::StartupSceneEntries()) {
    const std::string text = std::string("{\"scene\": {\"components\": {\"") + entry.name +
                             "\": " + (entry.byDefault ? "false" : "true") + "}}}";
    if (!entry.switchable) {
      EXPECT_THROW(sim::ParseScenario(text, "s.json"), sim::ScenarioError) << entry.name;
      continue;
    }
    EXPECT_EQ(sim::ParseScenario(text, "s.json").device.scene.Has(entry.name), !entry.byDefault) << entry.name;
  }
}

// Each way a file can fail to be a scenario says which it is, at line 0.
TEST(Scenario, AFileThatCannotBeReadIsAnErrorSayingWhy) {
  const testing_support::TempDir temp("scenario_file");
  const std::string big = temp.File("too_large.json");
  testing_support::TempDir::Write(big, "{}");
  std::filesystem::resize_file(big, sim::kMaxScenarioFileBytes + 1);  // sparse: no disk used
  const std::string atLimit = temp.File("at_limit.json");
  testing_support::TempDir::Write(atLimit,
                                  "{\"name\": \"padded\"}" + std::string(sim::kMaxScenarioFileBytes - 18, ' '));
  ASSERT_EQ(std::filesystem::file_size(atLimit), sim::kMaxScenarioFileBytes);
  EXPECT_EQ(sim::LoadScenarioFile(atLimit).name, "padded");

  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {"/nonexistent/scenario.json", "cannot open the file: No such file or directory"},
      {temp.path(), "is a directory, not a scenario file"},
      {big, "the file is larger than the limit of 4194304 bytes (4 MiB)"},
      {"/dev/zero", "the file is larger than the limit of 4194304 bytes (4 MiB)"},
  };
  for (const auto& c : cases) {
    try {
      sim::LoadScenarioFile(c.path);
      ADD_FAILURE() << c.path;
    } catch (const sim::ScenarioError& e) {
      EXPECT_EQ(std::string(e.what()), c.path + ":0: " + c.message);
    }
  }
}

TEST(Scenario, TheBuiltInDefaultIsTheShippedDefaultFile) {
  std::ifstream in(std::string(BUBBLE_SCENARIOS_DIR) + "/default.json", std::ios::binary);
  ASSERT_TRUE(in);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), sim::DefaultScenarioText());
  EXPECT_EQ(sim::DefaultScenario().name, "default");
}

// --- Whole sessions --------------------------------------------------------------------------

using testing_support::Play;
using testing_support::Session;
using testing_support::ViolationsText;

Session PlayShipped(const std::string& name) {
  return Play(sim::LoadScenarioFile(std::string(BUBBLE_SCENARIOS_DIR) + "/" + name + ".json"));
}

TEST(ScenarioSession, TheSameScenarioGivesTheSameTimelineByteForByte) {
  const Session a = Play(sim::DefaultScenario());
  const Session b = Play(sim::DefaultScenario());
  ASSERT_GT(a.events.size(), 100u);
  EXPECT_EQ(a.timeline, b.timeline);
  sim::Scenario reseeded = sim::DefaultScenario();
  reseeded.seed = 2;
  // The default's ads fill nine times in ten: another seed draws other fills.
  EXPECT_NE(Play(std::move(reseeded)).timeline, a.timeline);
}

TEST(ScenarioSession, EveryShippedScenarioRunsWithoutAViolation) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(BUBBLE_SCENARIOS_DIR)) {
    if (entry.path().extension() != ".json") continue;
    // A fleet's variants file changes a scenario; it is none itself.
    if (entry.path().filename().string().rfind("variants_", 0) == 0) continue;
    ++count;
    const Session s = Play(sim::LoadScenarioFile(entry.path().string()));
    EXPECT_TRUE(s.report.violations.empty()) << entry.path() << "\n" << ViolationsText(s.report);
    EXPECT_EQ(s.report.monitors.size(), sim::InvariantMonitors().statuses().size()) << entry.path();
  }
  EXPECT_GE(count, 6);
}

TEST(ScenarioSession, DefaultFirstSessionOfANewPlayer) {
  const Session s = Play(sim::DefaultScenario());
  const sim::SessionSummary& sum = s.report.summary;
  EXPECT_EQ(s.report.endReason, "quit");
  EXPECT_EQ(sum.consentPanelsShown, 1);
  EXPECT_EQ(sum.consentDecisions.at("ads=true"), 1);
  EXPECT_EQ(sum.consentDecisions.at("analytics=true"), 1);
  EXPECT_EQ(sum.levelsWon, 12);
  EXPECT_EQ(sum.revives, 1);
  EXPECT_TRUE(sum.gaidSendable);
  EXPECT_EQ(sum.vpnPassed, "true");
  // The menu's rewarded button (the revive's video answers the system, not the template): one
  // rewarded callback, rewarded; two rewarded videos shown, the revive's among them.
  EXPECT_EQ(sum.rewardCallbacks, 1);
  EXPECT_EQ(sum.rewardCallbacksRewarded, 1);
  EXPECT_EQ(sum.ads.at("rewarded").rewards, 2);
  EXPECT_EQ(sum.revivedByVideo, 1);
  EXPECT_GE(sum.ads.at("interstitial").displayed, 3);
  EXPECT_GT(sum.ads.at("banner").impressions, 0);
  EXPECT_EQ(sum.analyticsEvents.at("ad_impression"), sum.ads.at("banner").impressions +
                                                         sum.ads.at("interstitial").impressions +
                                                         sum.ads.at("rewarded").impressions);
  // The 31-minute absence (the pauses without an advert): real time jumps with no frame in between.
  const sim::SessionEvent* pause = nullptr;
  const sim::SessionEvent* resume = nullptr;
  for (const sim::SessionEvent& e : s.events) {
    if (e.category != sim::ev::kApp || e.Has("advert")) continue;
    if (e.name == "pause" && !pause) pause = &e;
    if (e.name == "resume" && !resume) resume = &e;
  }
  ASSERT_TRUE(pause && resume);
  EXPECT_DOUBLE_EQ(resume->time - pause->time, 1860);
  EXPECT_EQ(resume->frame, pause->frame);
  // Nothing is loaded before the consent is given and the VPN test passed.
  const sim::SessionEvent* firstLoad = s.First(sim::ev::kAds, "load");
  const sim::SessionEvent* passed = s.First(sim::ev::kVpn, "test");
  ASSERT_TRUE(firstLoad && passed);
  EXPECT_GE(firstLoad->time, passed->time);
}

TEST(ScenarioSession, ConsentRefusedKeepsTheIdentifierOnTheDevice) {
  const Session s = PlayShipped("consent_refused");
  const sim::SessionSummary& sum = s.report.summary;
  EXPECT_EQ(sum.consentDecisions.at("ads=false"), 1);
  EXPECT_EQ(sum.consentDecisions.at("analytics=false"), 1);
  EXPECT_FALSE(sum.gaidSendable);
  for (const sim::SessionEvent* r : s.All(sim::ev::kHttp, "request")) EXPECT_TRUE(r->Field("gaid").empty());
  // The win menus' statistics are not built, and the crash tag is empty.
  EXPECT_EQ(sum.statsRequests, 0);
  EXPECT_GT(sum.statsDropped.at("no_identifier"), 0);
  EXPECT_EQ(sum.crashTag, "empty");
  // Adverts still run, without personal data.
  EXPECT_GT(sum.ads.at("interstitial").displayed, 0);
  EXPECT_EQ(sum.levelsFailed, 1);
}

// The statistics requests of the shipped scenario, in order: the first win menu, a score after a
// cool-down, the held sum forced out, the second win menu doubled by the multiplier, the held sum
// after the multiplier ended, and a forced one held back by the throttle.
TEST(ScenarioSession, StatisticsGoThroughTheCooldownTheMultiplierAndTheThrottle) {
  const Session s = PlayShipped("statistics");
  std::vector<std::string> sent;
  for (const sim::SessionEvent* r : s.All(sim::ev::kHttp, "request")) {
    if (r->Field("endpoint") != "stats_progress") continue;
    EXPECT_EQ(r->Field("gaid"), "***");
    const std::string query(r->Field("query"));
    sent.push_back(query.substr(query.find("&score=")));
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"&score=1&is_new_record=True", "&score=5&is_new_record=False",
                                            "&score=15&is_new_record=True", "&score=4&is_new_record=True",
                                            "&score=14&is_new_record=False", "&score=2&is_new_record=False"}));
  const sim::SessionSummary& sum = s.report.summary;
  EXPECT_EQ(sum.statsRequests, 6);
  EXPECT_EQ(sum.statsThrottled, 1);
  EXPECT_EQ(sum.statsHeld, 5);
  EXPECT_EQ(sum.analyticsChannels.at("FacebookEventLogger").waiting(), 1);
  EXPECT_EQ(sum.crashTag, "identifier");
}

TEST(ScenarioSession, OfflineStartWaitsForTheNetwork) {
  const Session s = PlayShipped("offline_start");
  const sim::SessionEvent* consentRequest = s.First(sim::ev::kHttp, "request");
  ASSERT_TRUE(consentRequest);
  EXPECT_GE(consentRequest->time, 120);
  for (const sim::SessionEvent* shown : s.All(sim::ev::kAds, "displayed")) EXPECT_GE(shown->time, 120);
  EXPECT_GT(s.report.summary.ads.at("interstitial").displayed, 0);
  EXPECT_GT(s.report.summary.ads.at("banner").refusedBy.at("not_loaded"), 0);
  // No level before the consent, which comes with the connection.
  const sim::SessionEvent* consent = s.First(sim::ev::kPlayer, "consent");
  const sim::SessionEvent* start = s.First(sim::ev::kGame, "level_start");
  ASSERT_TRUE(consent && start);
  EXPECT_GT(consent->time, 120);
  EXPECT_GT(start->time, consent->time);
  EXPECT_EQ(s.report.summary.levelsWon, 4);
}

TEST(ScenarioSession, VpnRefusedBlocksEveryAdvertAndTheMessageComesBack) {
  const Session s = PlayShipped("vpn_refused");
  const sim::SessionSummary& sum = s.report.summary;
  EXPECT_EQ(sum.vpnPassed, "never");
  EXPECT_TRUE(s.All(sim::ev::kAds, "load").empty());
  EXPECT_TRUE(s.All(sim::ev::kAds, "show").empty());
  EXPECT_GT(sum.httpRequests.at("vpn_validation"), 3);
  EXPECT_GT(sum.dialogAnswers.at("Try Again"), 3);
  for (const sim::SessionEvent* open : s.All(sim::ev::kDialog, "open")) EXPECT_EQ(open->Field("title"), "Warning");
}

TEST(ScenarioSession, ServersDownLeavesTheRunWithoutAConsentDecision) {
  const Session s = PlayShipped("servers_down");
  const sim::SessionSummary& sum = s.report.summary;
  // Three download attempts, then the run goes on without a panel and without a decision.
  EXPECT_EQ(sum.httpRequests.at("consent_data"), 3);
  EXPECT_EQ(sum.httpFailures.at("consent_data"), 3);
  EXPECT_EQ(sum.consentPanelsShown, 0);
  EXPECT_TRUE(sum.consentDecisions.empty());
  EXPECT_TRUE(s.All(sim::ev::kAds, "load").empty());
  const sim::SessionEvent* gaveUp = nullptr;
  for (const sim::SessionEvent* p : s.All(sim::ev::kPlayer, "consent")) gaveUp = p;
  ASSERT_TRUE(gaveUp);
  EXPECT_EQ(gaveUp->Field("result"), "no panel");
}

TEST(ScenarioSession, RemoteNeverFetchedShowsTheBannerOnItsTimer) {
  const Session s = PlayShipped("remote_never_fetched");
  EXPECT_EQ(s.report.summary.remoteUpdates, 0);
  EXPECT_TRUE(s.All(sim::ev::kRemote, "fetch").empty());
  // The first request for the banner not made by the menu comes from the ten-second timer.
  bool timerAsked = false;
  for (const sim::SessionEvent* asked : s.All(sim::ev::kAds, "asked")) {
    if (asked->Field("format") == "banner" && asked->time >= 10 && asked->time < 10.5) timerAsked = true;
  }
  EXPECT_TRUE(timerAsked) << s.timeline;
}

TEST(ScenarioSession, EarlyInterstitialAndTheMenusRewardOffers) {
  const Session s = PlayShipped("early_and_offers");
  EXPECT_TRUE(s.report.violations.empty()) << ViolationsText(s.report);
  const sim::SessionSummary& sum = s.report.summary;
  // One positive answer, the timer, one early interstitial shown with the timers skipped; after the
  // absence the server is down: four more attempts and a negative decision.
  EXPECT_EQ(sum.httpRequests.at("early_interstitial"), 5);
  EXPECT_EQ(sum.httpFailures.at("early_interstitial"), 4);
  EXPECT_EQ(sum.earlyDecision, "failed");
  EXPECT_EQ(sum.earlyTimers, 1);
  EXPECT_EQ(sum.earlyShows, 1);
  const sim::SessionEvent* timer = s.First(sim::ev::kEarly, "timer");
  const sim::SessionEvent* asked = s.First(sim::ev::kEarly, "asked");
  ASSERT_TRUE(timer && asked);
  EXPECT_NEAR(asked->time - timer->time, 45, 0.1);
  bool skipped = false;
  for (const sim::SessionEvent* a : s.All(sim::ev::kAds, "asked")) {
    if (a->time == asked->time && a->Field("timers") == "skipped") skipped = true;
  }
  EXPECT_TRUE(skipped) << s.timeline;
  EXPECT_GE(sum.ads.at("interstitial").displayed, 1);

  // The first gems offer finds no video; the second grants; the life video is closed early; the
  // continue offer in level 1 raises its limit from 20 to 26.
  EXPECT_EQ(sum.offersHidden, (std::map<std::string, int>{{"gems", 1}}));
  EXPECT_EQ(sum.offersOffered, (std::map<std::string, int>{{"continue", 1}, {"gems", 1}, {"life", 1}}));
  EXPECT_EQ(sum.offersGranted, (std::map<std::string, int>{{"continue", 1}, {"gems", 1}}));
  EXPECT_EQ(sum.offersNotGranted, 1);
  bool raised = false;
  for (const sim::SessionEvent* m : s.All(sim::ev::kGame, "moves")) raised = raised || m->Field("moves") == "26";
  EXPECT_TRUE(raised) << s.timeline;
  EXPECT_TRUE(sum.overlayOn);
  EXPECT_EQ(sum.resumeAsks, 1);
}

TEST(ScenarioSession, WrongEarlyInterstitialCredentialsAreFiveFailedAttempts) {
  const Session s = PlayShipped("early_wrong_credentials");
  const sim::SessionSummary& sum = s.report.summary;
  EXPECT_EQ(sum.httpRequests.at("early_interstitial"), 5);
  EXPECT_EQ(sum.httpFailures.at("early_interstitial"), 5);
  for (const sim::SessionEvent* a : s.All(sim::ev::kHttp, "answer")) {
    if (a->Field("endpoint") == "early_interstitial") {
      EXPECT_EQ(a->Field("status"), "401");
    }
  }
  EXPECT_EQ(sum.earlyDecision, "failed");
  EXPECT_EQ(sum.earlyShows, 0);
}

TEST(ScenarioSession, DailyCapsRefuseTheThirdInterstitialAndTheSecondRewarded) {
  const Session s = PlayShipped("daily_caps");
  const sim::SessionSummary& sum = s.report.summary;
  EXPECT_EQ(sum.ads.at("interstitial").displayed, 2);
  EXPECT_EQ(sum.ads.at("interstitial").refusedBy.at("daily_cap"), 2);
  EXPECT_EQ(sum.ads.at("rewarded").displayed, 1);
  // The menu's button finds no video past the cap: the no-internet message, no callback.
  EXPECT_EQ(sum.ads.at("rewarded").refusedBy.at("not_loaded"), 1);
  EXPECT_EQ(sum.rewardCallbacks, 1);
  ASSERT_EQ(sum.dialogsOpened, 1);
  EXPECT_EQ(s.First(sim::ev::kDialog, "open")->Field("message"), "Please check your internet connection and retry");
  // The ad-break countdown comes between the request and the advert.
  const sim::SessionEvent* asked = nullptr;
  for (const sim::SessionEvent* a : s.All(sim::ev::kAds, "asked")) {
    if (a->Field("format") == "interstitial") {
      asked = a;
      break;
    }
  }
  const sim::SessionEvent* shown = s.First(sim::ev::kAds, "displayed");
  ASSERT_TRUE(asked && shown);
  EXPECT_GT(shown->time - asked->time, 1.0);
}

TEST(ScenarioSession, ARoughSessionKeepsEveryInvariantWhateverTheSeed) {
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    sim::Scenario s = sim::LoadScenarioFile(std::string(BUBBLE_SCENARIOS_DIR) + "/rough_session.json");
    s.seed = seed;
    const Session run = Play(std::move(s));
    EXPECT_TRUE(run.report.violations.empty()) << "seed " << seed << "\n" << ViolationsText(run.report);
    EXPECT_EQ(run.report.endReason, "killed");
  }
}

TEST(ScenarioSession, ABannerOnScreenGoesDownWhileALaterVpnTestFailsAndComesBackAfter) {
  // The tunnel is accepted at start, refused at the check after the absence, accepted again after
  // "Try Again".
  const Session s = Play(sim::ParseScenario(R"({
      "device": {"interfaces": ["lo", "wlan0", "tun0"]},
      "services": {"mediation": {"defaultUnit": {"bannerRefreshSeconds": 5}},
                   "servers": {"vpn_validation": [{"valid": true}, {"valid": false}, {"valid": true}]}},
      "player": {"dialogs": [{"match": "VPN", "press": 0, "after": 20}],
                 "actions": [{"wait": 30}, {"background": 60}, {"wait": 60}]}})",
                                            "vpn_again.json"));
  EXPECT_TRUE(s.report.violations.empty()) << ViolationsText(s.report);
  std::vector<const sim::SessionEvent*> tests = s.All(sim::ev::kVpn, "test");
  ASSERT_EQ(tests.size(), 3u);
  ASSERT_EQ(tests[1]->Field("passed"), "false");
  const double failedAt = tests[1]->time;
  const double passedAt = tests[2]->time;
  EXPECT_GT(passedAt - failedAt, 15);
  std::vector<std::string> states;
  for (const sim::SessionEvent* b : s.All(sim::ev::kAds, "banner")) {
    if (b->time >= failedAt)
      states.push_back(std::string(b->Field("state")) + (b->time < passedAt ? " while failed" : " after"));
  }
  EXPECT_EQ(states, (std::vector<std::string>{"hidden while failed", "shown after"}));
  for (const sim::SessionEvent* load : s.All(sim::ev::kAds, "load")) {
    EXPECT_FALSE(load->time > failedAt && load->time < passedAt) << "a load at " << load->time;
  }
  EXPECT_GT(s.report.summary.ads.at("banner").impressions, 6) << "the banner kept earning before and after";
}

// After an offline spell the ad code shows the banner again from its loaded callback: one
// impression per ad, never two in one frame.
TEST(ScenarioSession, ABannerBackAfterAnOfflineSpellPaysOncePerAd) {
  const Session s = Play(sim::ParseScenario(R"({
      "device": {"network": [{"at": 20, "reachability": "none"}, {"at": 50, "reachability": "wifi"}]},
      "services": {"mediation": {"defaultUnit": {"bannerRefreshSeconds": 5}}},
      "player": {"actions": [{"wait": 90}]}})",
                                            "offline_banner.json"));
  std::map<int64_t, int> perFrame;
  int loaded = 0;
  int afterReconnect = 0;
  for (const sim::SessionEvent& e : s.events) {
    if (e.category != sim::ev::kAds || e.Field("format") != "banner") continue;
    if (e.name == "loaded") ++loaded;
    if (e.name != "impression") continue;
    EXPECT_EQ(++perFrame[e.frame], 1) << "two banner impressions at " << e.time;
    if (e.time > 50) ++afterReconnect;
  }
  EXPECT_GT(afterReconnect, 0) << s.timeline;
  EXPECT_LE(s.report.summary.ads.at("banner").impressions, loaded);
}

// The stretches of time during which a full-screen advert was up: [displayed, hidden].
std::vector<std::pair<double, double>> AdvertSpells(const Session& s) {
  std::vector<std::pair<double, double>> spells;
  for (const sim::SessionEvent& e : s.events) {
    if (e.category != sim::ev::kAds || e.Field("format") == "banner") continue;
    if (e.name == "displayed") spells.emplace_back(e.time, -1);
    if (e.name == "hidden" && !spells.empty()) spells.back().second = e.time;
  }
  return spells;
}

// Interstitials on every arrival on the map: each level after the first is asked for while the
// advert of the arrival is up, and waits for its close.
TEST(ScenarioSession, ThePlayerWaitsForAFullScreenAdvertToClose) {
  const Session s = Play(sim::ParseScenario(R"({
      "scene": {"adEvents": [{"state": "Map", "every": 1}]},
      "player": {"actions": [{"wait": 10}, {"play": 1, "seconds": 5}, {"play": 2, "seconds": 5},
                             {"play": 3, "result": "fail", "seconds": 5, "revive": "video"},
                             {"rewarded": true}, {"wait": 40}]}})",
                                            "advert_wait.json"));
  EXPECT_TRUE(s.report.violations.empty()) << ViolationsText(s.report);
  const auto spells = AdvertSpells(s);
  ASSERT_GE(spells.size(), 3u) << s.timeline;
  for (const sim::SessionEvent& e : s.events) {
    const bool acts = e.category == sim::ev::kPlayer && e.name != "blocked" && e.name != "unblocked";
    if (!acts && !e.Is(sim::ev::kGame, "level_start")) continue;
    for (const auto& [from, to] : spells) {
      EXPECT_FALSE(e.time > from && (to < 0 || e.time < to))
          << e.category << " " << e.name << " at " << e.time << " under the advert of " << from;
    }
  }
  // Each wait ends in the frame of the close, and the revive video is never refused for it.
  int waits = 0;
  for (const sim::SessionEvent* u : s.All(sim::ev::kPlayer, "unblocked")) {
    if (u->Field("by") != "advert") continue;
    ++waits;
    bool closedThen = false;
    for (const sim::SessionEvent* h : s.All(sim::ev::kAds, "hidden")) closedThen |= h->frame == u->frame;
    EXPECT_TRUE(closedThen) << "unblocked at " << u->time;
  }
  EXPECT_GE(waits, 2) << s.timeline;
  EXPECT_EQ(s.All(sim::ev::kPlayer, "blocked").size(), s.All(sim::ev::kPlayer, "unblocked").size());
  EXPECT_EQ(s.report.summary.ads.at("rewarded").displayFailures, 0);
  EXPECT_EQ(s.report.summary.revives, 1);
}

// On a phone a full-screen advert takes the game's focus: it pauses once the advert is displayed
// and resumes at its close, when the VPN test runs again (its overlay fading in until the test
// passes once more). The scenario switch turns it off.
TEST(ScenarioSession, AFullScreenAdvertTakesTheAppsFocusUntilItCloses) {
  for (const bool takesFocus : {true, false}) {
    SCOPED_TRACE(takesFocus ? "takes focus" : "switched off");
    const std::string text = std::string(R"({"services": {"mediation": {"fullscreenTakesFocus": )") +
                             (takesFocus ? "true" : "false") + R"(}},
        "player": {"actions": [{"wait": 10}, {"rewarded": true}, {"wait": 40}]}})";
    const Session s = Play(sim::ParseScenario(text, "focus.json"));
    EXPECT_TRUE(s.report.violations.empty()) << ViolationsText(s.report);
    std::vector<std::string> seen;
    for (const sim::SessionEvent& e : s.events) {
      if (e.time < 10) continue;
      if (e.Is(sim::ev::kAds, "displayed") || e.Is(sim::ev::kAds, "hidden") || e.category == sim::ev::kApp ||
          e.category == sim::ev::kVpn) {
        std::string step = e.category + "." + e.name;
        for (const auto& [key, value] : e.fields) step += " " + key + "=" + value;
        seen.push_back(step);
      }
    }
    if (takesFocus) {
      EXPECT_EQ(seen,
                (std::vector<std::string>{"ads.displayed format=rewarded unit=sim-none-rewarded",
                                          "app.pause advert=rewarded",
                                          "ads.hidden format=rewarded unit=sim-none-rewarded",
                                          "app.resume advert=rewarded", "vpn.test passed=false", "vpn.test passed=true",
                                          "vpn.overlay state=shown", "vpn.overlay state=hidden"}));
      const auto pause = s.All(sim::ev::kApp, "pause");
      const auto displayed = s.All(sim::ev::kAds, "displayed");
      ASSERT_EQ(pause.size(), 1u);
      EXPECT_EQ(pause[0]->frame, displayed[0]->frame);
    } else {
      EXPECT_EQ(seen, (std::vector<std::string>{"ads.displayed format=rewarded unit=sim-none-rewarded",
                                                "ads.hidden format=rewarded unit=sim-none-rewarded"}));
    }
  }
}

// The tunnel is refused at first and accepted after "Try Again": the player, who wants to play at
// 3 s, is blocked by the overlay until the test passes and the overlay has faded out.
TEST(ScenarioSession, TheVpnOverlayBlocksThePlayerUntilItLifts) {
  const Session s = Play(sim::ParseScenario(R"({
      "device": {"interfaces": ["lo", "wlan0", "tun0"]},
      "services": {"servers": {"vpn_validation": [{"valid": false}, {"valid": true}]}},
      "player": {"dialogs": [{"match": "VPN", "press": 0, "after": 10}],
                 "actions": [{"wait": 3}, {"play": 1, "seconds": 5}]}})",
                                            "vpn_block.json"));
  EXPECT_TRUE(s.report.violations.empty()) << ViolationsText(s.report);
  const auto blocked = s.All(sim::ev::kPlayer, "blocked");
  const auto unblocked = s.All(sim::ev::kPlayer, "unblocked");
  ASSERT_EQ(blocked.size(), 1u) << s.timeline;
  ASSERT_EQ(unblocked.size(), 1u);
  EXPECT_EQ(blocked[0]->fields, unblocked[0]->fields);
  EXPECT_EQ(blocked[0]->Field("by"), "vpn_overlay");
  EXPECT_NEAR(blocked[0]->time, 3, 0.02);
  const sim::SessionEvent* passed = nullptr;
  for (const sim::SessionEvent* t : s.All(sim::ev::kVpn, "test")) {
    if (t->Field("passed") == "true") passed = t;
  }
  ASSERT_TRUE(passed);
  EXPECT_GT(passed->time, 12);
  // The overlay fades out in an eighth of a second.
  EXPECT_GT(unblocked[0]->time, passed->time);
  EXPECT_LT(unblocked[0]->time, passed->time + 0.2);
  const sim::SessionEvent* start = s.First(sim::ev::kGame, "level_start");
  ASSERT_TRUE(start);
  EXPECT_GT(start->time, unblocked[0]->time);
}

// The player's timing, frame by frame (ten frames a second): an action that takes no time starts
// in the frame in which the one before it ended, a wait ends in the first frame at which its time
// has come (within rounding: ten frames of 0.1 s make one second), and the session stops in the
// frame in which it ends. An action on the game due while something covers it (the VPN overlay
// until the test passes at about 2 s, the loading screen, an advert, a dialog) is blocked from
// that frame to the frame in which the cover goes, and runs in that frame. Each step is "frame category.name fields" of
// the player's, the app's and a few of the game's events.
struct PlayerTimingCase {
  const char* name;
  const char* scenario;  // top-level fields besides "run" and "player", each with its comma
  const char* player;
  const char* end;
  int64_t frames;
  std::vector<std::string> steps;
};

void PrintTo(const PlayerTimingCase& c, std::ostream* os) { *os << c.name; }

class PlayerTiming : public testing::TestWithParam<PlayerTimingCase> {};

TEST_P(PlayerTiming, EveryActionHappensInTheFrameItIsDue) {
  const PlayerTimingCase& c = GetParam();
  const std::string text = std::string("{") + c.scenario +
                           R"("run": {"tailSeconds": 1, "maxSeconds": 60, "fps": 10}, "player": )" + c.player + "}";
  const Session s = Play(sim::ParseScenario(text, std::string(c.name) + ".json"));
  std::vector<std::string> steps;
  for (const sim::SessionEvent& e : s.events) {
    const bool watched = e.category == sim::ev::kPlayer || (e.category == sim::ev::kApp && e.name != "boot") ||
                         e.Is(sim::ev::kGame, "level_start") || e.Is(sim::ev::kConsent, "panel");
    if (!watched) continue;
    std::string step = std::to_string(e.frame) + " " + e.category + "." + e.name;
    for (const auto& [key, value] : e.fields) step += " " + key + "=" + value;
    steps.push_back(step);
  }
  EXPECT_EQ(steps, c.steps);
  EXPECT_EQ(s.report.endReason, c.end);
  EXPECT_EQ(s.report.summary.frames, c.frames);
}

const PlayerTimingCase kPlayerTiming[] = {
    {"WaitsAndActionsThatTakeNoTime",
     "",
     R"({"actions": [{"wait": 1}, {"rewarded": true}, {"wait": 0}, {"rewarded": true}]})",
     "finished",
     42,
     {"0 player.wait seconds=1", "10 player.blocked by=vpn_overlay", "22 player.unblocked by=vpn_overlay",
      "22 player.rewarded_button", "22 player.wait seconds=0", "22 player.blocked by=dialog",
      "32 player.unblocked by=dialog", "32 player.rewarded_button", "36 app.pause advert=rewarded"}},
    {"BackgroundMovesTheClockBetweenTwoFrames",
     "",
     R"({"actions": [{"wait": 0.5}, {"background": 30}, {"wait": 1}]})",
     "finished",
     25,
     {"0 player.wait seconds=0.5", "5 player.background seconds=30", "5 app.pause", "5 app.resume",
      "5 player.wait seconds=1"}},
    // The template leaves its loading screen at 2 s; the level and its menus take until 14.3 s,
    // when the interstitial of the arrival on the map comes.
    {"PlayWaitsForTheMapThenForTheLevelAndItsMenus",
     "",
     R"({"actions": [{"play": 1, "result": "win", "seconds": 5}, {"rewarded": true}]})",
     "finished",
     458,
     {"0 player.play level=1 result=win", "20 player.blocked by=vpn_overlay", "22 player.unblocked by=vpn_overlay",
      "42 game.level_start level=1 moves=20", "143 player.blocked by=loading_screen",
      "145 player.unblocked by=loading_screen", "145 player.blocked by=advert", "147 app.pause advert=interstitial",
      "447 app.resume advert=interstitial", "447 player.unblocked by=advert", "447 player.blocked by=vpn_overlay",
      "448 player.unblocked by=vpn_overlay", "448 player.rewarded_button", "452 app.pause advert=rewarded"}},
    {"APlayWithNoLifeLeftEndsAtOnce",
     R"("game": {"maxLives": 1},)",
     R"({"actions": [{"play": 1, "result": "fail", "seconds": 5}, {"play": 2}, {"rewarded": true}]})",
     "finished",
     448,
     {"0 player.play level=1 result=fail revive=none", "20 player.blocked by=vpn_overlay",
      "22 player.unblocked by=vpn_overlay", "42 game.level_start level=1 moves=20",
      "113 player.revive_button level=1 button=close", "133 player.blocked by=loading_screen",
      "135 player.unblocked by=loading_screen", "135 player.blocked by=advert", "137 app.pause advert=interstitial",
      "437 app.resume advert=interstitial", "437 player.unblocked by=advert", "437 player.blocked by=vpn_overlay",
      "438 player.unblocked by=vpn_overlay", "438 player.play level=2 result=win", "438 player.play result=not started",
      "438 player.rewarded_button", "442 app.pause advert=rewarded"}},
    {"ConsentAnswersAfterItsDelayOnceThePanelShows",
     R"("services": {"mediation": {"consentDialog": "applies"}},)",
     R"({"actions": [{"consent": "accept", "after": 1}, {"rewarded": true}]})",
     "finished",
     44,
     {"22 consent.panel state=shown", "32 player.consent ads=true analytics=true", "32 player.blocked by=vpn_overlay",
      "33 consent.panel state=hidden", "34 player.unblocked by=vpn_overlay", "34 player.rewarded_button"}},
    // The time-out is not rounded: the tenth frame's 0.9999... s is still short of it. The panel
    // waits for the consent texts, which never come.
    {"ConsentGivesUpAtItsTimeOutWithoutAPanel",
     R"("services": {"mediation": {"consentDialog": "applies"},
                     "servers": {"consent_data": [{"never": true}], "consent_fallback": [{"never": true}]}},)",
     R"({"actions": [{"consent": "accept", "timeout": 1}, {"background": 0}]})",
     "finished",
     21,
     {"11 player.consent result=no panel", "11 player.background seconds=0", "11 app.pause", "11 app.resume"}},
    {"QuitEndsTheSessionInItsFrame",
     "",
     R"({"actions": [{"wait": 1}, {"quit": true}]})",
     "quit",
     10,
     {"0 player.wait seconds=1", "10 player.quit", "10 app.quit"}},
    // The VPN message dismissed quits the app.
    {"TheAppQuittingByItselfEndsTheSession",
     R"("device": {"interfaces": ["lo", "wlan0", "tun0"]},
        "services": {"servers": {"vpn_validation": [{"valid": false}]}},)",
     R"({"dialogs": [{"dismiss": true, "after": 1}], "actions": [{"wait": 100}]})",
     "quit",
     33,
     {"0 player.wait seconds=100", "33 app.quit"}},
    {"KillEndsTheSessionBeforeAnyFrame", "", R"({"actions": [{"kill": true}]})", "killed", 0, {"0 app.killed"}},
    // Each launch's frames and times follow those of the launches before it, absences included.
    {"LaunchesFollowEachOther",
     "",
     R"({"actions": [{"wait": 1}, {"quit": true}, {"launch": 100}, {"wait": 1}, {"kill": true},
                     {"launch": true}, {"wait": 0.5}]})",
     "finished",
     35,
     {"0 player.wait seconds=1", "10 player.quit", "10 app.quit",
      "10 app.launch n=2 after=1m40s utc=2026-01-01T09:01:41Z local=2026-01-01T09:01:41+00:00",
      "10 player.wait seconds=1", "20 app.killed",
      "20 app.launch n=3 after=0s utc=2026-01-01T09:01:42Z local=2026-01-01T09:01:42+00:00",
      "20 player.wait seconds=0.5"}},
    {"TheTimeLimitCutsAWaitShort",
     "",
     R"({"actions": [{"wait": 100}]})",
     "time limit",
     600,
     {"0 player.wait seconds=100"}},
};
INSTANTIATE_TEST_SUITE_P(Table, PlayerTiming, testing::ValuesIn(kPlayerTiming),
                         [](const testing::TestParamInfo<PlayerTimingCase>& p) { return std::string(p.param.name); });

// The progress nears its end whichever ends the run: the actions, or the time limit before them
// (it comes every ten seconds of play, so the last one may be up to ten seconds short).
TEST(ScenarioSession, ProgressEndsFullWhicheverEndsTheRun) {
  const struct {
    const char* text;
    const char* end;
  } cases[] = {
      {R"({"player": {"actions": [{"wait": 100}]}, "run": {"tailSeconds": 0}})", "finished"},
      {R"({"player": {"actions": [{"wait": 1000}]}, "run": {"maxSeconds": 60}})", "time limit"},
      {R"({"player": {"actions": [{"wait": 20}, {"background": 5000}, {"wait": 1000}]}, "run": {"maxSeconds": 5100}})",
       "time limit"},
  };
  for (const auto& c : cases) {
    double fraction = -1;
    sim::RunOptions options;
    options.onProgress = [&fraction](double done, double total) {
      EXPECT_GE(done / total, fraction) << "progress never goes back";
      fraction = done / total;
    };
    sim::ScenarioRunner runner(sim::ParseScenario(c.text, "p.json"), std::move(options));
    EXPECT_EQ(runner.Run().endReason, c.end) << c.text;
    EXPECT_GE(fraction, 0.8) << c.text;
  }
}

TEST(ScenarioSession, AStopRequestEndsTheSessionBetweenFrames) {
  int asked = 0;
  sim::RunOptions options;
  options.stop = [&asked] { return ++asked > 30; };
  sim::ScenarioRunner runner(sim::ParseScenario(R"({"player": {"actions": [{"wait": 100}]}})", "s.json"),
                             std::move(options));
  const sim::SessionReport report = runner.Run();
  EXPECT_EQ(report.endReason, "stopped");
  EXPECT_EQ(report.summary.frames, 30);
}

TEST(ScenarioSession, AKilledAppEndsTheSessionWithoutQuittingOrPausing) {
  sim::Scenario s = sim::ParseScenario(R"({"player": {"actions": [{"wait": 5}, {"kill": true}]}})", "k.json");
  const Session run = Play(std::move(s));
  EXPECT_EQ(run.report.endReason, "killed");
  EXPECT_TRUE(run.All(sim::ev::kApp, "quit").empty());
  EXPECT_TRUE(run.All(sim::ev::kApp, "pause").empty());
  ASSERT_FALSE(run.events.empty());
  EXPECT_TRUE(run.events.back().Is(sim::ev::kApp, "killed"));
  EXPECT_LT(run.report.summary.seconds, 6);
}

}  // namespace
