// Populations of players: what a bad population is told, the scenario each player draws from its
// number (the same every time, different between players, shares honoured over many players),
// the leaving model during the run, and the shipped population played by many players.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bad_scenario.h"
#include "session_run.h"
#include "sim/population.h"
#include "sim/scenario.h"
#include "sim/scenario_runner.h"
#include "sim/session_report.h"

namespace {

using testing_support::BadScenario;

// One test runs per row of kBadPopulations below. A row holds the test's name, the file text, the
// line and field path the error must give, and a piece of its message. The name becomes part of
// the gtest name, so it must be unique and use only letters and digits.
class PopulationParseErrors : public testing::TestWithParam<BadScenario> {};

TEST_P(PopulationParseErrors, NameTheFieldAndItsLine) { testing_support::ExpectScenarioError(GetParam()); }

// clang-format off
const BadScenario kBadPopulations[] = {
    {"UnknownField", "{\"population\": {\"levels\": {\n\"perLanch\": 3}}}", 2, "population.levels.perLanch",
     "did you mean \"perLaunch\""},
    {"UnknownSection", "{\"population\": {\n\"levles\": {}}}", 2, "population.levles", "did you mean \"levels\""},
    {"ShareOutOfRange", "{\"population\": {\"vpn\": {\n\"share\": 1.5}}}", 2, "population.vpn.share", "between 0 and 1"},
    {"SharesNotAddingUp",
     "{\"services\": {\"mediation\": {\"consentDialog\": \"applies\"}},\n"
     "\"population\": {\"consent\": {\"accept\": 0.5,\n\"refuse\": 0.2}}}", 2, "population.consent",
     "must add up to 1, found 0.7"},
    {"ReviveSharesOverOne", "{\"population\": {\n\"revive\": {\"video\": 0.8, \"gems\": 0.8}}}", 2, "population.revive",
     "must add up to 1"},
    {"ConsentWithoutThePanel", "{\"population\": {\n\"consent\": {\"accept\": 1}}}", 2, "population.consent",
     "no consent panel shows"},
    {"DistributionOfTheWrongKind", "{\"population\": {\"returning\": {\n\"after\": \"1d\"}}}", 2,
     "population.returning.after", "expected a number, {\"uniform\""},
    {"WholeNumberWithAFraction", "{\"population\": {\"levels\": {\"perLaunch\": 2.5}}}", 1,
     "population.levels.perLaunch", "integer"},
    {"UniformUpsideDown", "{\"population\": {\"levels\": {\"seconds\":\n{\"uniform\": [50, 20]}}}}", 2,
     "population.levels.seconds.uniform", "low end is above the high end"},
    {"UniformEndOutOfRange", "{\"population\": {\"fill\": {\"banner\": {\"uniform\": [0.5,\n1.2]}}}}", 2,
     "population.fill.banner.uniform[1]", "between 0 and 1, found 1.2"},
    {"UniformOfOneNumber", "{\"population\": {\"fill\": {\"rewarded\": {\"uniform\": [0.5]}}}}", 1,
     "population.fill.rewarded.uniform", "two numbers"},
    {"UniformAndNormalTogether",
     "{\"population\": {\"levels\": {\"winRate\":\n{\"uniform\": [0, 1], \"normal\": {\"mean\": 0.5, \"sd\": 0.1}}}}}", 2,
     "population.levels.winRate", "expected a number, {\"uniform\""},
    {"NormalWithoutItsDeviation", "{\"population\": {\"levels\": {\"seconds\": {\"normal\":\n{\"mean\": 40}}}}}", 2,
     "population.levels.seconds.normal", "needs its \"mean\" and \"sd\""},
    {"NormalMeanOutOfRange", "{\"population\": {\"leaving\": {\"noReturn\": {\"normal\": {\"mean\": 2, \"sd\": 0}}}}}",
     1, "population.leaving.noReturn.normal.mean", "between 0 and 1"},
    {"AbsenceUnderAMinute", "{\"population\": {\"returning\": {\"after\": 30}}}", 1, "population.returning.after",
     "between 60 and 31536000"},
    {"PopulationAndActions", "{\"population\": {},\n\"player\": {\"actions\":\n[{\"wait\": 1}]}}", 3, "player.actions",
     "give either \"population\" or \"player.actions\""},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, PopulationParseErrors, testing::ValuesIn(kBadPopulations),
                         [](const testing::TestParamInfo<BadScenario>& p) { return std::string(p.param.name); });

// A population scenario on a quick game: ads load fast and are short, an interstitial at every
// arrival on the map (unless `adEvents` says otherwise); `mediation` adds fields of its own.
sim::Scenario Quick(const std::string& population, const std::string& mediation = "",
                    const std::string& adEvents = R"([{"state": "Map", "ad": "interstitial", "every": 1}])") {
  // The arguments are pasted into the JSON as they are. `mediation` lands right before
  // "defaultUnit", so a non-empty value must end with its own comma, as in `"consentDialog":
  // "applies",`. `population` and `adEvents` must be complete JSON values.
  return sim::ParseScenario(R"({
      "name": "quick", "seed": 5, "run": {"maxSeconds": 3600},
      "services": {"mediation": {)" +
                                mediation + R"( "defaultUnit": {"loadLatency": 0.5, "watchSeconds": 5}}},
      "scene": {"adEvents": )" + adEvents +
                                R"(},
      "population": )" + population +
                                "}",
                            "quick.json");
}

sim::Scenario Shipped() { return sim::LoadScenarioFile(std::string(BUBBLE_SCENARIOS_DIR) + "/population.json"); }

// The drawn fields of a player's scenario, as text to compare.
std::string Describe(const sim::Scenario& s) {
  // Two scenarios count as equal here when their texts are equal, so a drawn field left out of
  // this text goes unchecked by the comparisons. Numbers print with the stream's default six
  // significant digits, and smaller differences do not show.
  std::ostringstream out;
  // The seed stays first: tests swap it by replacing the first six characters, which fits "seed "
  // and a one-digit seed.
  out << "seed " << s.seed << "\n";
  for (const sim::PlayerAction& a : s.actions) {
    // An enum class has no stream output of its own, hence the cast. The two consent flags print
    // side by side, so "10" means adverts yes, analytics no.
    out << sim::PlayerActionName(a.kind) << " " << a.level << " " << a.win << " " << static_cast<int>(a.revive) << " "
        << a.winAfterRevive << " " << a.playSeconds << " " << a.consentAds << a.consentAnalytics << " " << a.after;
    // `launch` is an index into s.launches and is read for Launch actions alone.
    if (a.kind == sim::PlayerActionKind::Launch) out << " after " << s.launches[a.launch].after;
    out << "\n";
  }
  // The outer list has one entry per launch, the first launch included. The text does not mark
  // where one launch's spells end.
  for (const auto& spells : s.offlineSpells) {
    for (const sim::OfflineSpell& spell : spells) out << "spell " << spell.at << " " << spell.seconds << "\n";
  }
  for (const std::string& name : s.device.networkInterfaces) out << name << " ";
  out << s.device.serverAnswers.count("vpn_validation") << "\n";
  for (const auto& [id, unit] : s.device.mediation.units) out << id << " fill " << unit.fillProbability << "\n";
  out << "leaving " << s.leaving.afterInterstitial << " " << s.leaving.afterFailedLevel << " " << s.leaving.noReturn;
  return out.str();
}

using testing_support::Play;
using testing_support::Session;
using testing_support::ViolationsText;

// Every share is 0 or 1 and every distribution a plain number, so nothing is left to chance and
// the drawn fields can be checked exactly.
TEST(Population, APlayersScenarioIsItsDrawsWrittenOutAsOrdinaryFields) {
  const sim::Scenario base = Quick(R"({
      "consent": {"refuse": 1, "after": 3},
      "vpn": {"share": 1, "accepted": 1},
      "levels": {"perLaunch": 2, "seconds": 12, "winRate": 0},
      "revive": {"gems": 1},
      "returning": {"after": 7200, "days": 1},
      "fill": {"banner": 0.25},
      "leaving": {"afterFailedLevel": 0.5}})",
                                   R"("consentDialog": "applies",)");
  // Parsing keeps the population as it is; the actions appear only once PlayerScenario draws a
  // player.
  ASSERT_TRUE(base.population);
  EXPECT_TRUE(base.actions.empty());
  const sim::Scenario s = sim::PlayerScenario(base, 9);
  EXPECT_EQ(s.seed, 9u);
  // The result no longer holds a population, which is why drawing from it a second time, at the
  // end of this test, can change only the seed.
  EXPECT_FALSE(s.population);
  // Day one: launches two hours apart while they start within the day (each about a minute).
  ASSERT_EQ(s.launches.size(), 11u);
  // s.launches leaves out the first launch. Starts lie two hours and about a minute apart, so the
  // eleventh return comes about 22 h 11 min in, and a twelfth would fall after the 24 hours.
  std::vector<sim::PlayerActionKind> kinds;
  for (const sim::PlayerAction& a : s.actions) kinds.push_back(a.kind);
  using K = sim::PlayerActionKind;
  // Consent is answered in the first launch only; after that each launch is two plays and a quit,
  // with a Launch between one quit and the next play.
  const std::vector<K> first{K::Consent, K::Play, K::Play, K::Quit, K::Launch, K::Play, K::Play, K::Quit, K::Launch};
  // Must stop the test if it fails: the next line steps first.size() elements into `kinds`.
  ASSERT_GE(kinds.size(), first.size());
  EXPECT_EQ(std::vector<K>(kinds.begin(), kinds.begin() + first.size()), first);
  // The plan closes with a quit, so no Launch is left without actions after it.
  EXPECT_EQ(kinds.back(), K::Quit);
  const sim::PlayerAction& consent = s.actions[0];
  EXPECT_FALSE(consent.consentAds);
  EXPECT_FALSE(consent.consentAnalytics);
  EXPECT_EQ(consent.after, 3);
  // Every level fails and is revived with gems, never won after it: level 1 again and again.
  for (const sim::PlayerAction& a : s.actions) {
    if (a.kind != K::Play) continue;
    EXPECT_EQ(a.level, 1);
    EXPECT_FALSE(a.win);
    EXPECT_EQ(a.revive, sim::ReviveChoice::Gems);
    EXPECT_FALSE(a.winAfterRevive);
    EXPECT_EQ(a.playSeconds, 12);
  }
  EXPECT_EQ(s.launches[0].after, 7200);
  // The tunnel, the server's yes and the banner fill hold in every launch.
  EXPECT_EQ(s.device.networkInterfaces.back(), "tun0");
  EXPECT_EQ(s.device.serverAnswers.at("vpn_validation").size(), 1u);
  for (const sim::LaunchPlan& plan : s.launches) {
    // A later launch has its own copy of the service settings, so the fill is looked for in each
    // plan as well as on the device. A missing unit makes at() throw, which fails the test.
    EXPECT_EQ(plan.services.mediation.units.at("sim-none-banner").fillProbability, 0.25);
    EXPECT_EQ(plan.services.serverAnswers.count("vpn_validation"), 1u);
  }
  // One "banner" fill reaches both banner units, "sim-none-banner" and "sim-banner".
  EXPECT_EQ(s.device.mediation.units.at("sim-banner").fillProbability, 0.25);
  // Formats the population does not name get no unit entry.
  EXPECT_EQ(s.device.mediation.units.count("sim-none-interstitial"), 0u);
  EXPECT_EQ(s.leaving.afterFailedLevel, 0.5);
  EXPECT_EQ(s.leaving.afterInterstitial, 0);
  // Drawing again changes nothing but the seed; a scenario without a population only its seed.
  EXPECT_EQ(Describe(sim::PlayerScenario(s, 10)), Describe(s).replace(0, 6, "seed 10"));
  sim::Scenario plain = sim::DefaultScenario();
  // The same six-character swap, which holds only while the default scenario's seed has one digit.
  EXPECT_EQ(Describe(sim::PlayerScenario(plain, 4)), Describe(plain).replace(0, 6, "seed 4"));
}

// Without "strictUnits" a fill adds entries for units the file never listed, as the banner fill
// does in the test above. Here one interstitial unit is listed, and it must remain the only entry.
TEST(Population, FillsSetOnlyTheUnitsThatExistWhenOnlyListedUnitsDo) {
  const sim::Scenario s = sim::PlayerScenario(Quick(R"({"fill": {"interstitial": 0.5}})",
                                                    R"("strictUnits": true, "units": {"sim-none-interstitial": {}},)"),
                                              1);
  ASSERT_EQ(s.device.mediation.units.size(), 1u);
  EXPECT_EQ(s.device.mediation.units.at("sim-none-interstitial").fillProbability, 0.5);
}

TEST(Population, ThePlayerNumberDecidesTheScenarioAndTheRun) {
  const sim::Scenario base = Shipped();
  EXPECT_EQ(Describe(sim::PlayerScenario(base, 7)), Describe(sim::PlayerScenario(base, 7)));
  EXPECT_NE(Describe(sim::PlayerScenario(base, 7)), Describe(sim::PlayerScenario(base, 8)));
  // A run without a player number plays the player of the seed.
  sim::Scenario seeded = base;
  // `seeded` still holds its population. PlayedScenario, and the run itself further down, must
  // draw player 7 from the seed alone.
  seeded.seed = 7;
  EXPECT_EQ(Describe(sim::PlayedScenario(seeded)), Describe(sim::PlayerScenario(base, 7)));
  const Session a = Play(sim::PlayerScenario(base, 7));
  const Session b = Play(seeded);
  // Guards the comparison below: two sessions that broke off early could have equal timelines too.
  ASSERT_GT(a.events.size(), 100u);
  EXPECT_EQ(a.timeline, b.timeline);
  EXPECT_NE(Play(sim::PlayerScenario(base, 8)).timeline, a.timeline);
}

TEST(Population, SharesAndDistributionsHoldOverManyPlayers) {
  const sim::Scenario base = Quick(R"({
      "consent": {"accept": 0.5, "refuse": 0.2, "adsOnly": 0.2, "analyticsOnly": 0.1},
      "vpn": {"share": 0.3, "accepted": 0.5},
      "network": {"offlineShare": 0.25},
      "levels": {"perLaunch": {"uniform": [2, 4]}, "seconds": {"normal": {"mean": 40, "sd": 10}}, "winRate": 0.7},
      "revive": {"video": 0.6, "decline": 0.4}})",
                                   R"("consentDialog": "applies",)");
  // The players are always numbers 1 to 2000, so the measured shares are the same on every run. A
  // failure here means that the drawing changed, not that luck was bad.
  constexpr int kPlayers = 2000;
  std::map<std::string, int> answers;
  int tunnels = 0, accepted = 0, offline = 0, plays = 0, wins = 0, videos = 0, fails = 0;
  std::map<int, int> launchLengths;
  double seconds = 0, squares = 0;
  for (uint64_t k = 1; k <= kPlayers; ++k) {
    const sim::Scenario s = sim::PlayerScenario(base, k);
    const sim::PlayerAction& c = s.actions.at(0);
    ASSERT_EQ(c.kind, sim::PlayerActionKind::Consent);
    // The key has one letter per permission: "an" is both, "a-" adverts only, "-n" analytics only,
    // "--" neither.
    ++answers[std::string(c.consentAds ? "a" : "-") + (c.consentAnalytics ? "n" : "-")];
    if (s.device.serverAnswers.count("vpn_validation")) {
      ++tunnels;
      // Counts a player whose first server answer has "true" in its body; the comparison adds 0 or
      // 1.
      accepted += s.device.serverAnswers.at("vpn_validation")[0].body.find("true") != std::string::npos;
    }
    offline += !s.offlineSpells.empty();
    int length = 0;  // of the first launch
    bool first = true;
    for (const sim::PlayerAction& a : s.actions) {
      // Turns false at the first Launch action and stays false, so `length` counts the plays
      // before it.
      first = first && a.kind != sim::PlayerActionKind::Launch;
      if (a.kind != sim::PlayerActionKind::Play) continue;
      length += first;
      ++plays;
      wins += a.win;
      fails += !a.win;
      videos += a.revive == sim::ReviveChoice::Video;
      seconds += a.playSeconds;
      squares += a.playSeconds * a.playSeconds;
    }
    ++launchLengths[length];
  }
  const auto share = [](int n, int of) { return static_cast<double>(n) / of; };
  // About four standard deviations of each share.
  EXPECT_NEAR(share(answers["an"], kPlayers), 0.5, 0.045);
  // One standard deviation of a 0.2 share over 2000 players is sqrt(0.2 * 0.8 / 2000), about
  // 0.0089; four of them give 0.036.
  EXPECT_NEAR(share(answers["--"], kPlayers), 0.2, 0.036);
  EXPECT_NEAR(share(answers["a-"], kPlayers), 0.2, 0.036);
  EXPECT_NEAR(share(answers["-n"], kPlayers), 0.1, 0.027);
  EXPECT_NEAR(share(tunnels, kPlayers), 0.3, 0.041);
  // Measured among the players with a tunnel, about 600 of them, so the margin is wider: 4 *
  // sqrt(0.5 * 0.5 / 600) is about 0.08.
  EXPECT_NEAR(share(accepted, tunnels), 0.5, 0.08);
  EXPECT_NEAR(share(offline, kPlayers), 0.25, 0.039);
  EXPECT_NEAR(share(wins, plays), 0.7, 0.02);
  EXPECT_NEAR(share(videos, fails), 0.6, 0.04);
  // The first launch: 2, 3 or 4 levels, evenly.
  EXPECT_EQ(launchLengths.size(), 3u);
  // Reading with [] adds a missing length with a count of 0, so the size has to be checked before
  // this loop.
  for (int n : {2, 3, 4}) EXPECT_NEAR(share(launchLengths[n], kPlayers), 1.0 / 3, 0.045) << n;
  const double mean = seconds / plays;
  EXPECT_NEAR(mean, 40, 0.5);
  // The deviation is the root of the mean square less the squared mean: with mean 40 and deviation
  // 10 the mean square is near 1700, and 1700 - 1600 = 100.
  EXPECT_NEAR(std::sqrt(squares / plays - mean * mean), 10, 0.5);
}

// The quick game's player 5 who wins every level, over three launches.
const char* kWinner = R"("levels": {"perLaunch": 4, "seconds": 10, "winRate": 1},
    "returning": {"after": 3600, "days": 1}, "network": {"offlineShare": 0})";

// kWinner is a run of fields without braces; the braces and the "leaving" field are added around
// it here.
sim::Scenario Leaving(const std::string& leaving) {
  return sim::PlayerScenario(Quick(std::string("{") + kWinner + ", \"leaving\": " + leaving + "}"), 5);
}

// The player's events, the leaves among them, by launch.
struct Launch {
  std::vector<std::string> lines;  // player and app events, and interstitials closed
};

std::vector<Launch> Launches(const Session& r) {
  // Starts with one entry because the first launch raises no "launch" event; only the later ones
  // do.
  std::vector<Launch> launches(1);
  for (const sim::SessionEvent& e : r.events) {
    if (e.Is(sim::ev::kApp, "launch")) launches.emplace_back();
    const bool interstitialClosed = e.Is(sim::ev::kAds, "hidden") && e.Field("format") == "interstitial";
    if (e.category == sim::ev::kPlayer || interstitialClosed || e.Is(sim::ev::kApp, "quit")) {
      std::string line = e.category + " " + e.name;
      if (e.Is(sim::ev::kPlayer, "leaves")) line += " " + std::string(e.Field("reason"));
      // "gone" marks a leave after which the player does not return, so expected lists can tell
      // the two kinds of leave apart.
      if (e.Is(sim::ev::kPlayer, "leaves") && e.Field("returns") == "false") line += " gone";
      // Waits behind an advert or an overlay are left out: they depend on timing, not on what the
      // player decided.
      if (e.Is(sim::ev::kPlayer, "blocked") || e.Is(sim::ev::kPlayer, "unblocked")) continue;
      launches.back().lines.push_back(line);
    }
  }
  return launches;
}

// Also with the mediation service's callbacks raised from a thread of its own, as on a phone: the
// close that the leave follows then comes from that thread.
TEST(PopulationLeaving, ACertainLeaveComesRightAfterTheFirstInterstitialOfEveryLaunch) {
  for (const bool fromAThread : {false, true}) {
    SCOPED_TRACE(fromAThread ? "callbacks from a thread" : "callbacks on the main thread");
    sim::Scenario s = Leaving(R"({"afterInterstitial": 1})");
    s.device.mediation.backgroundDelivery = fromAThread;
    // Later launches carry mediation settings of their own; setting the device's alone would leave
    // them on the main thread.
    for (sim::LaunchPlan& launch : s.launches) launch.services.mediation.backgroundDelivery = fromAThread;
    ASSERT_GE(s.launches.size(), 2u);
    const Session r = Play(s);
    EXPECT_TRUE(r.report.violations.empty()) << ViolationsText(r.report);
    const std::vector<Launch> launches = Launches(r);
    // One more than s.launches, which does not count the first launch.
    ASSERT_EQ(launches.size(), s.launches.size() + 1);
    // The first level's map brings the first interstitial; once it has closed the player leaves,
    // and the launch's other three levels are never played.
    const std::vector<std::string> expected{"player play", "ads hidden", "player leaves after_interstitial",
                                            "app quit"};
    for (const Launch& launch : launches) EXPECT_EQ(launch.lines, expected);
    EXPECT_EQ(r.report.endReason, "quit");
  }
}

// The empty adEvents list keeps map interstitials out, so the failed level is the only cause of a
// leave and no "ads hidden" line appears.
TEST(PopulationLeaving, AFailedLevelLeaveSkipsTheRestOfTheLaunchAndMayEndTheReturns) {
  sim::Scenario s = sim::PlayerScenario(Quick(R"({"levels": {"perLaunch": 3, "seconds": 10, "winRate": 0},
                "returning": {"after": 3600, "days": 1},
                "leaving": {"afterFailedLevel": 1, "noReturn": 1}})",
                                              "", "[]"),
                                        5);
  // Returns must be planned, or a session of a single launch would prove nothing about "noReturn".
  ASSERT_GE(s.launches.size(), 2u);
  const Session r = Play(s);
  const std::vector<Launch> launches = Launches(r);
  // The player does not come back: the later launches never start.
  ASSERT_EQ(launches.size(), 1u);
  // The revive offer is answered before the player leaves.
  EXPECT_EQ(launches[0].lines, (std::vector<std::string>{"player play", "player revive_button",
                                                         "player leaves after_failed_level gone", "app quit"}));
  EXPECT_EQ(r.report.launches.size(), 1u);
  // Three levels were planned for the launch; one failed and the other two were skipped.
  EXPECT_EQ(r.report.summary.levelsFailed, 1);
}

TEST(PopulationLeaving, WithoutLeavingTheRunIsTheSameAsWithoutTheModel) {
  const Session none = Play(sim::PlayerScenario(Quick(std::string("{") + kWinner + "}"), 5));
  // All chances are given but zero, so the model is present and must leave no trace in the
  // timeline.
  const Session zero = Play(Leaving(R"({"afterInterstitial": 0, "afterFailedLevel": 0, "noReturn": 0})"));
  EXPECT_TRUE(none.All(sim::ev::kPlayer, "leaves").empty());
  EXPECT_EQ(zero.timeline, none.timeline);
}

TEST(PopulationLeaving, TheLeavingDrawsDoNotShiftTheDevicesDraws) {
  // Thin fills make the device draw all along; a player that stays through draws of the leaving
  // model has the same session up to its leave as one without the model.
  const std::string population = std::string("{") + kWinner + R"(, "fill": {"interstitial": 0.6, "banner": 0.5})";
  // Tries players in turn until one closes at least two interstitials before leaving: one where
  // the draw said stay, then the one that ends the launch.
  for (uint64_t k = 1; k <= 30; ++k) {
    const Session plain = Play(sim::PlayerScenario(Quick(population + "}"), k));
    const Session leaving =
        Play(sim::PlayerScenario(Quick(population + R"(, "leaving": {"afterInterstitial": 0.3}})"), k));
    const std::vector<const sim::SessionEvent*> leaves = leaving.All(sim::ev::kPlayer, "leaves");
    if (leaves.empty()) continue;
    // All() gives pointers into leaving.events, so the distance from its start is the index of the
    // leave.
    const size_t at = static_cast<size_t>(leaves.front() - leaving.events.data());
    size_t closedBefore = 0;
    for (size_t i = 0; i < at; ++i) {
      closedBefore +=
          leaving.events[i].Is(sim::ev::kAds, "hidden") && leaving.events[i].Field("format") == "interstitial";
    }
    // Wanted: a player who stayed through at least one draw before leaving.
    if (closedBefore < 2) continue;
    // Needed before the loop, which reads plain.events at the same indexes.
    ASSERT_GT(plain.events.size(), at);
    for (size_t i = 0; i < at; ++i) {
      ASSERT_EQ(sim::FormatTimelineLine(leaving.events[i]), sim::FormatTimelineLine(plain.events[i])) << "player " << k;
    }
    // One fitting player is enough for the comparison.
    return;
  }
  // Without this the test would pass having compared nothing.
  FAIL() << "no player of 1..30 stayed through an interstitial and left after a later one";
}

TEST(PopulationNetwork, OfflineSpellsTakeTheNetworkAtTheirTimesInEveryLaunch) {
  const sim::Scenario s = sim::PlayerScenario(
      Quick(R"({"levels": {"perLaunch": 3, "seconds": 30, "winRate": 1}, "returning": {"after": 3600, "days": 1},
                "network": {"offlineShare": 1, "offlineEvery": 40, "offlineSeconds": 5}})"),
      3);
  ASSERT_GE(s.offlineSpells.size(), 2u);
  // Index 1 is the first return. The gap runs from the end of a spell to the next start: offline
  // at 40 for 5 s, back at 45, offline again at 45 + 40 = 85.
  EXPECT_EQ(s.offlineSpells[1][0].at, 40);
  EXPECT_EQ(s.offlineSpells[1][1].at, 85);
  const Session r = Play(s);
  EXPECT_TRUE(r.report.violations.empty()) << ViolationsText(r.report);
  // Per launch: (offset of the launch, the reachability changes' times since it booted).
  std::vector<std::vector<std::pair<std::string, double>>> changes;
  double boot = 0;
  for (const sim::SessionEvent& e : r.events) {
    // Session time runs on across launches while spell times count from the boot, so each boot
    // resets the offset. It also opens the list that changes.back() needs for the reachability
    // events after it.
    if (e.Is(sim::ev::kApp, "boot")) {
      boot = e.time;
      changes.emplace_back();
    }
    if (e.Is(sim::ev::kNetwork, "reachability"))
      changes.back().emplace_back(std::string(e.Field("state")), e.time - boot);
  }
  ASSERT_EQ(changes.size(), s.launches.size() + 1);
  for (const auto& launch : changes) {
    ASSERT_GE(launch.size(), 4u);
    const std::pair<const char*, double> expected[] = {{"none", 40}, {"wifi", 45}, {"none", 85}, {"wifi", 90}};
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(launch[i].first, expected[i].first);
      // A change shows in the first frame at or after its time, hence a margin of one frame at 60
      // a second.
      EXPECT_NEAR(launch[i].second, expected[i].second, 1.0 / 60 + 1e-6);
    }
  }
  // Adverts asked for offline fail to load meanwhile.
  EXPECT_GT(r.report.summary.ads.at("banner").loadFailures + r.report.summary.ads.at("interstitial").loadFailures, 0);
}

TEST(Population, TheDocumentedExamplePlaysWellForItsPlayers) {
  std::ifstream file(BUBBLE_DOCS_DIR "/scenarios.md");
  const std::string doc((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t name = doc.find("\"name\": \"population_example\"");
  // Also catches a document that could not be opened, since `doc` is then empty.
  ASSERT_NE(name, std::string::npos);
  // Searches back from the name to the fence that opens its block; 8 is the length of that fence
  // line with its newline.
  const size_t begin = doc.rfind("```json\n", name) + 8;
  const sim::Scenario base = sim::ParseScenario(doc.substr(begin, doc.find("\n```", name) - begin), "doc.json");
  ASSERT_TRUE(base.population);
  for (uint64_t k = 1; k <= 3; ++k) {
    const Session r = Play(sim::PlayerScenario(base, k));
    EXPECT_TRUE(r.report.violations.empty()) << "player " << k << "\n" << ViolationsText(r.report);
    EXPECT_GE(r.report.summary.levelsStarted, 3) << "player " << k;
  }
}

// Players of the shipped population, ten to a test.
class ShippedPopulation : public testing::TestWithParam<int> {};

TEST_P(ShippedPopulation, EveryPlayerKeepsEveryInvariant) {
  const sim::Scenario base = Shipped();
  // Parameter 0 plays players 1 to 10, parameter 4 players 41 to 50.
  const uint64_t first = 10 * static_cast<uint64_t>(GetParam()) + 1;
  for (uint64_t k = first; k < first + 10; ++k) {
    const Session r = Play(sim::PlayerScenario(base, k));
    EXPECT_TRUE(r.report.violations.empty()) << "player " << k << "\n" << ViolationsText(r.report);
    // A launch ends with the player's quit, planned or early, or blocked until the time limit.
    for (const sim::LaunchLine& launch : r.report.launches) {
      EXPECT_TRUE(launch.endReason == "quit" || launch.endReason == "time limit") << "player " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Players, ShippedPopulation, testing::Range(0, 5));

TEST(Population, BubblesimPlaysTheRunnersPlayer) {
  const std::string path = std::string(BUBBLE_SCENARIOS_DIR) + "/population.json";
  // Standard error is thrown away, so `out` holds only what the program prints as its result.
  const std::string command = std::string(BUBBLESIM_BIN) + " " + path + " --player 7 --no-progress 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string out;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  pclose(pipe);
  const Session r = Play(sim::PlayerScenario(Shipped(), 7));
  // The program's whole output must match the session played in this process: the timeline, one
  // more newline, then the summary text.
  EXPECT_EQ(out, r.timeline + "\n" + sim::FormatSummaryText(r.report));
}

}  // namespace
