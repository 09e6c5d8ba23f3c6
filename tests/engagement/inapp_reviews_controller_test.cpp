// The in-app review flow against the simulated review service: a failed request ends with the
// error line and no launch; a granted ticket is launched once and cleared whatever the launch did.

#include "engagement/inapp_reviews_controller.h"

#include <gtest/gtest.h>

#include <ostream>

#include "engine/log.h"
#include "engine/world.h"
#include "platform/platform.h"
#include "sim/sim_in_app_review.h"

namespace {

using platform::ReviewErrorCode;

// A bare World whose platform has only the simulated review service.
struct ReviewWorld {
  // The world is built from options that point at the platform, and the platform points at the
  // review service, so both are declared before the world and outlive it.
  platform::Platform platform;
  sim::SimInAppReview review;
  engine::World world;
  engine::LogCapture log{world.log()};

  explicit ReviewWorld(sim::SimReviewOptions options = {}) : review(options), world(With(platform, review)) {
    review.Attach(world);
  }
  // Static because it runs while the members are still being initialised: it registers the service
  // with the platform first, then hands the platform to the world's constructor.
  static engine::WorldOptions With(platform::Platform& p, sim::SimInAppReview& r) {
    p.set_inAppReview(&r);
    engine::WorldOptions o;
    o.platform = &p;
    return o;
  }
};

struct FlowCase {
  const char* name;
  ReviewErrorCode request;
  ReviewErrorCode launch;
  // 1 also when the launch fails, because a granted ticket is tried once; 0 when the request
  // already failed.
  int launches;
  const char* errorLine;  // null: none
  bool done;              // the launch line and "Show DONE" are written
};

// Lets GoogleTest name the case in its messages instead of dumping the bytes of the struct.
void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.name; }

class InAppReviewFlow : public testing::TestWithParam<FlowCase> {};

TEST_P(InAppReviewFlow, EndsAsTheServiceAnswers) {
  const FlowCase& c = GetParam();
  ReviewWorld rig({c.request, c.launch, 0.3, 1.0});
  engine::World& world = rig.world;
  const sim::SimInAppReview& review = rig.review;
  const engine::LogCapture& log = rig.log;
  // Show() is static and takes no world, so this one is made current for the length of the test.
  engine::World::Scope scope(world);
  InappReviewsController::Show();
  world.StepSeconds(0.5);
  if (c.request == ReviewErrorCode::NoError) {
    // At 0.5 s the request has been answered but the launch is still running, so the ticket must
    // be there. The 2 s that follow let the flow end.
    EXPECT_TRUE(InappReviewsController::playReviewInfo()) << "the granted ticket is kept until the launch ends";
  }
  world.StepSeconds(2);

  EXPECT_EQ(review.requests(), 1);
  EXPECT_EQ(review.launches(), c.launches);
  // Holds in all four cases: never granted, launched, or failed in the launch.
  EXPECT_FALSE(InappReviewsController::playReviewInfo());
  EXPECT_EQ(log.Count("###inapprew ERR"), c.errorLine ? 1u : 0u);
  if (c.errorLine) {
    EXPECT_TRUE(log.Contains(c.errorLine));
  }
  EXPECT_EQ(log.Contains("###inapprew operation isDone:True isSuccessful:True"), c.done);
  EXPECT_EQ(log.Contains("###inapprew Show DONE"), c.done);
  if (c.done) {
    // Finding both lines in the log would not prove their order, so the search for the done line
    // starts at the launch line.
    const auto texts = log.texts();
    const auto launched = std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
      return t.find("isSuccessful") != std::string::npos;
    });
    ASSERT_NE(launched, texts.end());
    EXPECT_NE(std::find_if(launched, texts.end(),
                           [](const std::string& t) { return t.find("Show DONE") != std::string::npos; }),
              texts.end())
        << "the done line follows the launch line";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, InAppReviewFlow,
    testing::Values(FlowCase{"granted_and_launched", ReviewErrorCode::NoError, ReviewErrorCode::NoError, 1, nullptr,
                             true},
                    FlowCase{"no_play_store", ReviewErrorCode::PlayStoreNotFound, ReviewErrorCode::NoError, 0,
                             "###inapprew ERR PlayStoreNotFound", false},
                    FlowCase{"request_refused", ReviewErrorCode::ErrorRequestingFlow, ReviewErrorCode::NoError, 0,
                             "###inapprew ERR ErrorRequestingFlow", false},
                    FlowCase{"launch_failed", ReviewErrorCode::NoError, ReviewErrorCode::ErrorLaunchingFlow, 1,
                             "###inapprew ERR ErrorLaunchingFlow", false}),
    [](const testing::TestParamInfo<FlowCase>& param) { return std::string(param.param.name); });

// Two shows at once run two independent flows, each with its own ticket and launch.
TEST(InAppReview, AShowDuringAFlowStartsASecondOne) {
  ReviewWorld rig;
  engine::World& world = rig.world;
  engine::World::Scope scope(world);
  InappReviewsController::Show();
  // Two frames are too few for the first flow to finish, so the second Show() overlaps it.
  world.RunFrames(2);
  InappReviewsController::Show();
  world.StepSeconds(3);
  EXPECT_EQ(rig.review.managers(), 1) << "the manager is made once per run";
  // Two launches and two done lines: the second flow neither replaces the first nor is swallowed
  // by it.
  EXPECT_EQ(rig.review.launches(), 2);
  EXPECT_EQ(rig.log.Count("###inapprew Show DONE"), 2u);
  EXPECT_EQ(rig.log.Count("###inapprew ERR"), 0u);
}

}  // namespace
