// The rate-us decision on a simulated phone: the gates as one table of cases (checks at given
// times after start, with remote and stored values), then the template's call point, the delay in
// game time, and what is stored once the flow has been requested.

#include "engagement/rate_us_popup_controller.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engagement/engagement_rig.h"
#include "engine/log.h"
#include "sim/device.h"

namespace {

using Remote = std::map<std::string, std::string>;

struct GateCase {
  const char* name;
  Remote remote;
  bool debug = true;
  std::optional<int> storedPercent;
  int alreadyRated = 0;  // stored "rateReview_alreadyRated"
  double fetchLatency = 0.5;
  std::vector<double> checks;  // seconds after start of each ShowReviewCheck(true, 0)
  // The check (index into `checks`) that requests the review; -1: none does.
  int requestedAt = -1;
};

void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class RateUsGates : public testing::TestWithParam<GateCase> {};

TEST_P(RateUsGates, RequestTheReviewOnceEveryGateIsOpen) {
  const GateCase& c = GetParam();
  sim::DeviceOptions options = engagement_test::Options(c.remote);
  options.analytics.fetchLatency = c.fetchLatency;
  sim::Device device(options);
  engine::World& world = device.world();
  engine::LogCapture log(world.log());
  if (c.storedPercent) world.prefs().SetInt("RATE_US_PERCENT", *c.storedPercent);
  world.prefs().SetInt("rateReview_alreadyRated", c.alreadyRated);
  device.Boot();
  RateUsPopupController* rateUs = world.FindObjectOfType<RateUsPopupController>();
  ASSERT_NE(rateUs, nullptr);
  rateUs->_isDebug = c.debug;

  int requestedAt = -1;
  for (size_t i = 0; i < c.checks.size(); ++i) {
    world.StepSeconds(c.checks[i] - world.realtimeSinceStartup());
    const int before = device.inAppReview().requests();
    engine::World::Scope scope(world);
    rateUs->ShowReviewCheck(true, 0);
    world.RunFrames(2);
    if (device.inAppReview().requests() > before && requestedAt < 0) requestedAt = static_cast<int>(i);
  }
  world.StepSeconds(2);
  EXPECT_EQ(requestedAt, c.requestedAt);
  EXPECT_EQ(device.inAppReview().requests(), c.requestedAt >= 0 ? 1 : 0) << "asked once at most";
  EXPECT_EQ(world.prefs().GetInt("rateReview_alreadyRated", 0), c.requestedAt >= 0 || c.alreadyRated == 1 ? 1 : 0);
  if (c.requestedAt >= 0 && c.requestedAt + 1 < static_cast<int>(c.checks.size())) {
    EXPECT_TRUE(log.Contains("### [RateUsPopup]: Already rated"));
  }
  engine::World::Scope scope(world);
  EXPECT_EQ(rateUs->EventsCounter(), static_cast<int>(c.checks.size())) << "every check counted its event";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, RateUsGates,
    testing::Values(
        GateCase{"defaults_after_the_delay", {}, true, {}, 0, 0.5, {60, 95, 100}, 1},
        GateCase{"already_rated", {}, true, {}, 1, 0.5, {100, 200}, -1},
        GateCase{"other_stored_value_is_not_rated", {}, true, {}, 7, 0.5, {100}, 0},
        GateCase{"percentage_below_the_player", {{"rate_review_show_percentage", "30"}}, false, 45, 0, 0.5, {100, 200}, -1},
        GateCase{"percentage_equal_is_inside", {{"rate_review_show_percentage", "30"}}, false, 30, 0, 0.5, {100}, 0},
        GateCase{"debug_reads_zero", {{"rate_review_show_percentage", "0"}}, true, {}, 0, 0.5, {100}, 0},
        GateCase{"zero_percent_without_debug", {{"rate_review_show_percentage", "0"}}, false, {}, 0, 0.5, {100}, -1},
        GateCase{"events_needed", {{"rate_review_matches_required", "3"}}, true, {}, 0, 0.5, {100, 110, 120}, 2},
        // The fetched delay counts from start: 300 s, not the registered 90.
        GateCase{"remote_delay_from_start", {{"rate_review_delay", "300"}}, true, {}, 0, 0.5, {100, 290, 302}, 2},
        // Fetched 100 s after start with a delay of 150: open 150 s after start, not after the update.
        GateCase{"remote_delay_not_from_the_update", {{"rate_review_delay", "150"}}, true, {}, 0, 100, {140, 160}, 1},
        // Fetched 200 s after start with a delay of 120: open at the update already.
        GateCase{"remote_update_after_its_delay", {{"rate_review_delay", "120"}}, true, {}, 0, 200, {201}, 0}));
// clang-format on

TEST(RateUs, DrawsThePercentageOnceAndStoresIt) {
  sim::Device device(engagement_test::Options());
  engine::World& world = device.world();
  engine::LogCapture log(world.log());
  device.Boot();
  RateUsPopupController* rateUs = world.FindObjectOfType<RateUsPopupController>();
  rateUs->_isDebug = false;
  world.StepSeconds(100);
  engine::World::Scope scope(world);
  rateUs->ShowReviewCheck(true, 0);
  ASSERT_TRUE(world.prefs().HasKey("RATE_US_PERCENT"));
  const int drawn = world.prefs().GetInt("RATE_US_PERCENT");
  EXPECT_GE(drawn, 1);
  EXPECT_LE(drawn, 99);
  rateUs->ShowReviewCheck(true, 0);
  EXPECT_EQ(world.prefs().GetInt("RATE_US_PERCENT"), drawn);
  EXPECT_EQ(log.Count("User RateUs percent is"), 1u);
}

// A won level of the template is the check, through the template's call point; the request is
// stored as asked at once, before the service has answered (which here finds no store).
TEST(RateUs, AWonLevelAsksAndThePlayerCountsAsAskedAtOnce) {
  sim::DeviceOptions options = engagement_test::Options();
  options.review.request = platform::ReviewErrorCode::PlayStoreNotFound;
  options.review.requestSeconds = 5;
  sim::Device device(options);
  engine::World& world = device.world();
  engine::LogCapture log(world.log());
  bool shown = false;
  device.Boot();
  world.RunFrames(1);
  engine::Connection c = world.FindObjectOfType<RateUsPopupController>()->onDialogShow.Subscribe([&] { shown = true; });
  world.StepSeconds(91);
  sim::SimLevelPlan plan;
  plan.level = 1;
  plan.playSeconds = 5;
  ASSERT_TRUE(device.gameTemplate().PlayLevel(plan));
  for (int i = 0; i < 6000 && device.inAppReview().requests() == 0; ++i) world.RunFrames(1);
  ASSERT_EQ(device.inAppReview().requests(), 1);
  EXPECT_TRUE(shown);
  EXPECT_EQ(world.prefs().GetInt("rateReview_alreadyRated"), 1) << "asked from the request on";
  world.StepSeconds(6);
  EXPECT_TRUE(log.Contains("###inapprew ERR PlayStoreNotFound"));
  EXPECT_EQ(device.inAppReview().launches(), 0);
}

// The delay is game time: it stands still while the game is paused.
TEST(RateUs, DelayedRequestWaitsInGameTime) {
  sim::Device device(engagement_test::Options());
  engine::World& world = device.world();
  device.Boot();
  world.StepSeconds(100);
  RateUsPopupController* rateUs = world.FindObjectOfType<RateUsPopupController>();
  engine::World::Scope scope(world);
  world.set_timeScale(0);
  rateUs->ShowReviewCheck(false, 2.5f);
  world.StepSeconds(10);
  EXPECT_EQ(device.inAppReview().requests(), 0);
  world.set_timeScale(1);
  world.StepSeconds(2.3);
  EXPECT_EQ(device.inAppReview().requests(), 0);
  world.StepSeconds(0.4);
  EXPECT_EQ(device.inAppReview().requests(), 1);
  EXPECT_EQ(rateUs->EventsCounter(), 0) << "no event was counted";
}

}  // namespace
