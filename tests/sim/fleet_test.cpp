// The fleet runner: variants files, players' rows and their bytes, the report's statistics, and
// whole fleets on several threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "sim/fleet.h"
#include "sim/fleet_ranks.h"
#include "sim/fleet_report.h"
#include "sim/fleet_row.h"
#include "sim/fleet_variants.h"
#include "sim/scenario.h"

namespace {

// A short session whose every arrival on the map asks for an interstitial, so that the interval
// between interstitials decides how many are shown.
constexpr const char* kAdsEveryLevel = R"({
  "name": "ads_every_level",
  "services": {"mediation": {"defaultUnit": {"fill": 0.8, "loadLatency": 1, "watchSeconds": 5, "revenue": 0.01}}},
  "scene": {"interstitialIntervals": {"between": 30, "first": 0},
            "adEvents": [{"state": "Map", "ad": "interstitial", "every": 1}]},
  "player": {"dialogs": [{"press": 0, "after": 1}], "actions": [
    {"wait": 5},
    {"play": 1, "seconds": 20}, {"play": 2, "seconds": 20}, {"play": 3, "result": "fail", "seconds": 20},
    {"play": 4, "seconds": 20}, {"play": 5, "seconds": 20}, {"play": 6, "seconds": 20},
    {"play": 7, "seconds": 20}, {"play": 8, "seconds": 20}, {"quit": true}]},
})";

// Each variant overrides a single field of the base scenario. The base already has 30 seconds
// between interstitials, so between30 keeps the base setting, while the other two double and
// quadruple it against levels of 20 seconds.
constexpr const char* kDelays = R"({"variants": [
  {"name": "between30", "scene": {"interstitialIntervals": {"between": 30}}},
  {"name": "between60", "scene": {"interstitialIntervals": {"between": 60}}},
  {"name": "between120", "scene": {"interstitialIntervals": {"between": 120}}},
]})";

// Parsed anew at each call, so the tests share no scenario object.
sim::Scenario AdsEveryLevel() { return sim::ParseScenario(kAdsEveryLevel, "ads.json"); }

}  // namespace

// A variant field means what the scenario's field means; remote values reach every launch.
TEST(FleetVariants, ChangeTheScenarioAsItsOwnFieldsWould) {
  // The base holds one later launch after the first session. That launch carries its own services,
  // which gives the test a second place where the remote values of a variant must arrive.
  const sim::Scenario base = sim::ParseScenario(R"({
    "services": {"analytics": {"remoteValues": {"kept": "1", "changed": "a"}}},
    "player": {"actions": [{"quit": true}, {"launch": "1d"}, {"wait": 1}]}})",
                                                "base.json");
  const std::vector<sim::Variant> variants = sim::ParseVariants(R"({
    // comments and trailing commas, as in scenarios
    "variants": [
      {"name": "plain"},
      {"name": "changed", "remoteValues": {"changed": 2.5, "flag": true},
       "scene": {"interstitialIntervals": {"between": 90}, "showBannerOnStart": false},
       "caps": {"units": {"sim-none-interstitial": 3}}},
      {"name": "no-caps", "caps": {"component": false}},
      {"name": "caps-as-they-are", "caps": {}},
    ],
  })",
                                                                "v.json", base);
  ASSERT_EQ(variants.size(), 4u);
  EXPECT_EQ(variants[0].name, "plain");
  // A variant with just a name is the base scenario unchanged.
  EXPECT_EQ(variants[0].scenario.device.scene.interstitialDelayBetween, base.device.scene.interstitialDelayBetween);
  const sim::Scenario& changed = variants[1].scenario;
  EXPECT_EQ(changed.device.scene.interstitialDelayBetween, 90.0f);
  EXPECT_FALSE(changed.device.scene.showBannerOnStart);
  // Unit caps without a "component" field give a variant with the cap component on. The two later
  // variants cover the other outcomes: "component": false turns it off, and an empty "caps" object
  // leaves the components as the base has them.
  EXPECT_TRUE(changed.device.scene.components.at("AdNetworksManagerCap"));
  ASSERT_EQ(changed.launches.size(), 1u);
  // The first session and the later launch are checked alike. A variant merged into the device's
  // options alone would be lost as soon as the player started the game again.
  for (const auto* values :
       {&changed.device.analytics.remoteValues, &changed.launches[0].services.analytics.remoteValues}) {
    // Remote values are merged key by key: "kept" is not named by the variant and keeps the base
    // value, while "changed" goes from "a" to "2.5". Numbers and booleans are stored as text.
    EXPECT_EQ(values->at("kept"), "1");
    EXPECT_EQ(values->at("changed"), "2.5");
    EXPECT_EQ(values->at("flag"), "true");
    // A unit's cap travels as a remote value too, under the prefix "adShowCap_" followed by the
    // unit's name.
    EXPECT_EQ(values->at("adShowCap_sim-none-interstitial"), "3");
  }
  EXPECT_FALSE(variants[2].scenario.device.scene.components.at("AdNetworksManagerCap"));
  EXPECT_EQ(variants[3].scenario.device.scene.components, base.device.scene.components);
  // A fleet can also run without a variants file: the base scenario then forms a list of its own,
  // under the name "base".
  EXPECT_EQ(sim::BaseVariant(base).at(0).name, "base");
}

TEST(FleetVariants, ABadFileNamesTheFieldAndItsLine) {
  const sim::Scenario base = sim::DefaultScenario();
  const struct {
    const char* text;
    std::string error;
  } cases[] = {
      {"{}", "v.json:1: variants: a variants file needs a \"variants\" list"},
      {"{\"variants\": []}", "v.json:1: variants: the list must not be empty"},
      {"{\"variants\": [{}]}", "v.json:1: variants[0].name: every variant needs a name"},
      {"{\"variants\": [{\"name\": \"a b\"}]}",
       "v.json:1: variants[0].name: a name is 1 to 64 letters, digits, '_', '-' or '.', not \"a b\""},
      {"{\"variants\": [{\"name\": \"a\"},\n {\"name\": \"a\"}]}",
       "v.json:2: variants[1].name: the name \"a\" is taken"},
      {"{\"variants\": [{\"name\": \"a\"}, {\"name\": \"b\"},\n {\"name\": \"c\", \"scene\": {\n"
       "\"interstitialIntervals\": {\"between\": -5}}}]}",
       "v.json:3: variants[2].scene.interstitialIntervals.between: must be between 0 and 31536000, found -5"},
      {"{\"variants\": [{\"name\": \"a\", \"scene\": {\"interstitialIntervals\": {\"betwen\": 5}}}]}",
       "v.json:1: variants[0].scene.interstitialIntervals.betwen: unknown field; did you mean \"between\"?"},
      {"{\"variants\": [{\"name\": \"a\", \"remoteValues\": {\"k\": [1]}}]}",
       "v.json:1: variants[0].remoteValues.k: a remote value must be a string, a number or a boolean"},
      {"{\"variants\": [{\"name\": \"a\", \"caps\": {\"units\": {\"u\": 1.5}}}]}",
       "v.json:1: variants[0].caps.units.u: expected an integer, found 1.5"},
      {"{\"variants\": [{\"name\": \"a\", \"caps\": {\"units\": {\"u\": -1}}}]}",
       "v.json:1: variants[0].caps.units.u: must be between 0 and 2147483647, found -1"},
      {"{\"variants\": [{\"name\": \"a\", \"seed\": 3}]}", "v.json:1: variants[0].seed: unknown field"},
      {"{\"variants\": [{\"name\": \"a\"}], \"extra\": 1}", "v.json:1: extra: unknown field"},
      {"{\"variants\": [{\"name\": \"a\"}", "v.json:1:"},
  };
  for (const auto& c : cases) {
    try {
      sim::ParseVariants(c.text, "v.json", base);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const sim::ScenarioError& e) {
      // Comparing just the start of the message lets the last case, a text that ends too early,
      // check the file and line without fixing the wording that follows.
      EXPECT_EQ(std::string(e.what()).substr(0, c.error.size()), c.error) << c.text;
    }
  }
}

// Rows travel between ranks as bytes: what is encoded is what is decoded, every double exact,
// and bytes that are not rows are refused rather than read as figures.
TEST(FleetRow, RowsSurviveTheirBytesAndDamagedBytesAreRefused) {
  sim::PlayerRow a;
  a.player = 7;
  // These doubles have no short decimal form: 0.1 + 0.2 differs from 0.3 in its last bits, and 1.0
  // / 3 needs 17 significant digits to come back exactly. An encoder that wrote fewer digits would
  // fail the comparison below.
  a.revenue = {0.1 + 0.2, 1e-9, 1.0 / 3};
  a.impressions = 12;
  a.foregroundSeconds = 1234.5678901234;
  a.daysPlayed = 3;
  a.levelsStarted = 9;
  a.levelsWon = 7;
  a.levelsFailed = 2;
  a.interstitialsShown = 4;
  a.refusals = {{"interstitial:interval", 3}, {"banner:not_loaded", 1}};
  a.rewards = 2;
  a.returnedDay7 = true;
  // The second name holds a colon, a space and a digit, as the error text of the other row does.
  // The encoded form separates its numbers with spaces, so a decoder that split strings at them
  // would lose its place.
  a.monitorsViolated = {"ad_accounting", "x:y 2"};
  sim::PlayerRow b;
  b.player = 1000000000;
  b.error = "the run failed: 12:34 with spaces";
  const std::string bytes = sim::EncodeRows({a, b});
  EXPECT_EQ(sim::DecodeRows(bytes), (std::vector<sim::PlayerRow>{a, b}));
  // An empty list has an encoding of its own and decodes to no rows, whereas an empty string,
  // first in the list below, is refused.
  EXPECT_TRUE(sim::DecodeRows(sim::EncodeRows({})).empty());

  // In order: no bytes, the last byte missing, a surplus number at the end, another tag in place
  // of "rows1", a count with no rows behind it, and a negative number.
  for (const std::string& bad : std::vector<std::string>{std::string(), bytes.substr(0, bytes.size() - 1), bytes + "0 ",
                                                         "rows2" + bytes.substr(5), "rows1 99999999 ", "rows1 1 -3 "}) {
    // The exception type matters for the huge count: if the decoder reserved memory for it before
    // looking at the bytes, a failed allocation would raise std::bad_alloc, which is not a
    // runtime_error.
    EXPECT_THROW(sim::DecodeRows(bad), std::runtime_error) << bad;
  }
}

// The time in the background does not count as play; the days are 24-hour periods from the
// first start.
TEST(FleetRow, PlayTimeLeavesTheBackgroundOutAndDaysCountFromTheFirstStart) {
  const sim::Scenario s = sim::ParseScenario(R"({"player": {"actions": [
    {"wait": 100}, {"background": 1000}, {"wait": 50}, {"quit": true},
    {"launch": "1d"}, {"wait": 30}, {"background": 600, "killed": true},
    {"launch": "6d"}, {"wait": 10}, {"quit": true}]}})",
                                             "days.json");
  const sim::PlayerRow row = sim::PlayPlayer(s, 1);
  // A failed run is told by the row's error text, so the figures below mean something only when it
  // is empty.
  ASSERT_EQ(row.error, "");
  // Three launches of 150, 30 and 10 seconds in the foreground.
  EXPECT_NEAR(row.foregroundSeconds, 190, 1);
  // The gaps of one and six days add up, so the launches fall in days 0, 1 and 7: three different
  // days, with both the day 1 and the day 7 return.
  EXPECT_EQ(row.daysPlayed, 3);
  EXPECT_TRUE(row.returnedDay1);
  EXPECT_TRUE(row.returnedDay7);
}

TEST(FleetReport, IntervalsFollowTheirFormulas) {
  // The 97.5 percent point of Student's t leaves 2.5 percent in each tail, which makes a two-sided
  // 95 percent interval. It falls from 12.706 at one degree of freedom towards the normal
  // distribution's 1.960.
  EXPECT_NEAR(sim::StudentT975(1), 12.706, 1e-3);
  EXPECT_NEAR(sim::StudentT975(30), 2.042, 1e-3);
  EXPECT_NEAR(sim::StudentT975(31), 2.040, 1e-3);
  EXPECT_NEAR(sim::StudentT975(120), 1.980, 1e-3);
  EXPECT_NEAR(sim::StudentT975(100000), 1.960, 1e-3);
  // Four samples leave 3 degrees of freedom, and the standard error divides by sqrt(4) = 2, so the
  // half-width is 3.1824 * 1.2910 / 2, about 2.054.
  const sim::MeanInterval m = sim::MeanWithInterval({1, 2, 3, 4});
  EXPECT_DOUBLE_EQ(m.mean, 2.5);
  // s = sqrt(5/3), t(3) = 3.1824.
  EXPECT_NEAR(m.high - m.mean, 3.1824 * std::sqrt(5.0 / 3) / 2, 1e-4);
  // One sample leaves no degree of freedom to estimate a spread from, so the mean stands without
  // an interval.
  EXPECT_FALSE(sim::MeanWithInterval({5}).hasInterval());
  // The expected bounds are those of the Wilson score interval. With 0 of 10 the upper bound is z²
  // / (n + z²) = 3.8416 / 13.8416 = 0.2775, where the plain normal formula would give an interval
  // of zero width.
  const sim::RateInterval r = sim::RateWithInterval(0, 10);
  EXPECT_EQ(r.low, 0);
  EXPECT_NEAR(r.high, 0.2775, 1e-4);
  const sim::RateInterval half = sim::RateWithInterval(50, 100);
  EXPECT_NEAR(half.low, 0.4038, 1e-4);
  EXPECT_NEAR(half.high, 0.5962, 1e-4);
}

// The fleet page gets each player's revenue in player order, the refusals split into format and
// reason and summed over the players, and the paired differences of the later variants only.
TEST(FleetReport, ThePagesDataIsTheTablesRowsAndPairedDifferences) {
  sim::FleetTable t;
  t.scenario = "s";
  t.players = 3;
  t.variants = {"a", "b"};
  // Rows are indexed by variant first and by player second; index k holds player k + 1, as players
  // are numbered from 1.
  t.rows.assign(2, std::vector<sim::PlayerRow>(3));
  for (size_t v = 0; v < 2; ++v) {
    for (uint64_t k = 0; k < 3; ++k) {
      sim::PlayerRow& r = t.rows[v][k];
      r.player = k + 1;
      // The first part differs between players and the second between variants. The third player
      // in "b" therefore totals 0.02 + 0.1 = 0.12, and each paired difference is exactly the
      // variant's 0.1.
      r.revenue = {0.01 * static_cast<double>(k), 0.1 * static_cast<double>(v), 0};
      r.refusals = {{"interstitial:interval", static_cast<int>(k)}, {"rewarded:not_loaded", 1}};
    }
  }
  const sim::FleetPageData data = sim::FleetPageDataOf(t);
  ASSERT_EQ(data.variants.size(), 2u);
  EXPECT_EQ(data.variants[1].name, "b");
  ASSERT_EQ(data.variants[1].revenue.size(), 3u);
  EXPECT_NEAR(data.variants[1].revenue[2], 0.12, 1e-12);
  // The key "interstitial:interval" is split at the colon, and the players' counts 0, 1 and 2 add
  // up to 3. The other reason adds 1 for each of the three players.
  EXPECT_EQ(data.variants[0].refusals.at("interstitial").at("interval"), 3);
  EXPECT_EQ(data.variants[0].refusals.at("rewarded").at("not_loaded"), 3);
  // The first variant is the reference the others are compared with, so it has no differences of
  // its own.
  EXPECT_TRUE(data.variants[0].differences.empty());
  std::set<std::string> figures;
  // Collected in a set, the names are compared without regard to the order in which the figures
  // are listed.
  for (const sim::FleetDifference& d : data.variants[1].differences) figures.insert(d.figure);
  EXPECT_EQ(figures,
            (std::set<std::string>{"revenue.total", "impressions", "playSeconds", "interstitialsPerHour", "rewards"}));
  const auto total = std::find_if(data.variants[1].differences.begin(), data.variants[1].differences.end(),
                                  [](const sim::FleetDifference& d) { return d.figure == "revenue.total"; });
  EXPECT_NEAR(total->mean, 0.1, 1e-12);  // every player earns 0.1 more in b: no spread
  EXPECT_NEAR(total->low, 0.1, 1e-12);
  EXPECT_NEAR(total->high, 0.1, 1e-12);
}

TEST(FleetRun, PlayersAreShardedOverTheRanksOnceEach) {
  // Eleven players do not divide evenly by 2, 3 or 5, so the ranks get unequal shares, where a
  // wrong split would drop or repeat a player.
  for (const int size : {1, 2, 3, 5}) {
    std::set<uint64_t> seen;
    size_t total = 0;
    for (int rank = 0; rank < size; ++rank) {
      for (const uint64_t k : sim::PlayersOfRank(11, rank, size)) {
        seen.insert(k);
        ++total;
      }
    }
    // Eleven numbers handed out and eleven different ones mean that none was given twice. With 1
    // as the smallest and 11 as the largest, they are exactly the players 1 to 11.
    EXPECT_EQ(total, 11u) << size;
    EXPECT_EQ(seen.size(), 11u) << size;
    EXPECT_EQ(*seen.begin(), 1u);
    EXPECT_EQ(*seen.rbegin(), 11u);
  }
}

// Sessions on several threads at once, each on its own World: the report is the same bytes as on
// one thread (under ThreadSanitizer this also shows that the Worlds share nothing).
TEST(FleetRun, TheReportIsTheSameBytesWhateverTheNumberOfThreads) {
  const sim::FleetRanks ranks(nullptr, nullptr);
  const std::vector<sim::Variant> variants = sim::ParseVariants(kDelays, "delays.json", AdsEveryLevel());
  sim::FleetOptions options;
  options.players = 6;
  options.scenarioPath = "ads.json";
  options.jobs = 1;
  const sim::FleetResult one = sim::RunFleet(ranks, "ads_every_level", variants, options);
  // Nothing but the number of threads changes between the runs. Sessions may now finish in another
  // order, and equal output shows that the report does not depend on it.
  options.jobs = 8;
  const sim::FleetResult eight = sim::RunFleet(ranks, "ads_every_level", variants, options);
  ASSERT_EQ(one.error, "");
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.output, eight.output);
  EXPECT_NE(one.output.find("variant between120: 6 players"), std::string::npos) << one.output;
}

// The longer the interval between interstitials, the fewer per hour, for the same players in
// each variant, with intervals that do not overlap.
TEST(FleetRun, ALongerInterstitialDelayShowsFewerPerHour) {
  const sim::FleetRanks ranks(nullptr, nullptr);
  sim::FleetOptions options;
  options.players = 12;
  options.jobs = 4;
  // The JSON form is asked for because the test reads each player's row and the bounds of the
  // intervals.
  options.json = true;
  const sim::FleetResult run =
      sim::RunFleet(ranks, "ads_every_level", sim::ParseVariants(kDelays, "delays.json", AdsEveryLevel()), options);
  ASSERT_EQ(run.error, "");
  const nlohmann::json doc = nlohmann::json::parse(run.output);
  const nlohmann::json& v = doc.at("variants");
  ASSERT_EQ(v.size(), 3u);
  for (size_t i = 0; i < v.size(); ++i) {
    const nlohmann::json& rows = v[i].at("rows");
    ASSERT_EQ(rows.size(), 12u);
    for (size_t k = 0; k < rows.size(); ++k) {
      // Row k holds player k + 1 in each variant, and this is what allows the comparison of one
      // player's levels across variants by index.
      EXPECT_EQ(rows[k]["player"], k + 1) << "the same players, in order";
      // Paired: the same player plays the same levels in each variant.
      EXPECT_EQ(rows[k]["levels"], v[0]["rows"][k]["levels"]);
    }
  }
  // Each variant is compared with the one before it, so between60 must lie below between30 and
  // between120 below between60. The first has no neighbour, and the loop starts at 1.
  for (size_t i = 1; i < v.size(); ++i) {
    const nlohmann::json& shorter = v[i - 1]["means"]["interstitialsPerHour"];
    const nlohmann::json& longer = v[i]["means"]["interstitialsPerHour"];
    EXPECT_GT(shorter["mean"].get<double>(), longer["mean"].get<double>()) << v[i]["name"];
    // The low end of the shorter delay's interval must exceed the high end of the longer one's, a
    // stricter demand than the order of the means.
    EXPECT_GT(shorter["low"].get<double>(), longer["high"].get<double>()) << v[i]["name"];
    // Unlike the means above, the difference is taken against the first variant, between30. A high
    // end below zero puts the whole interval on the side of fewer interstitials.
    const nlohmann::json& diff = v[i]["difference"]["interstitialsPerHour"];
    EXPECT_LT(diff["high"].get<double>(), 0) << "each player sees fewer than in the first variant";
  }
}
