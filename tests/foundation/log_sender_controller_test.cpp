/*
 * Runs a LogSenderController frame by frame in an engine world, with a simulated Android bridge
 * recording the Java calls it makes. Make adds the configured component and steps once so that it
 * starts, Touch sets a finger count and steps once more, and the tests then read the recorded
 * calls, the step counter and the log. The service calls follow the component's start and the
 * world's quit, while a log capture follows a completed touch sequence.
 */
#include "foundation/log_sender_controller.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "sim/sim_android_bridge.h"

namespace {

// The world is declared after the bridge and the platform it points to, so it is destroyed before
// them.
struct LogSenderFixture : ::testing::Test {
  sim::SimAndroidBridge android;
  platform::Platform platform;
  std::unique_ptr<engine::World> world;
  LogSenderController* controller = nullptr;

  void SetUp() override {
    for (const char* m : {"startLogService", "stopLogService", "interceptLogs"}) {
      // Each plugin method is defined to return an empty value. What the tests look at is the
      // recorded call and its arguments.
      android.DefineStatic(LogSenderController::kPluginClass, m,
                           [](std::span<const platform::JavaValue>) { return platform::JavaValue{}; });
    }
    platform.set_android(&android);
    engine::WorldOptions options;
    options.platform = &platform;
    world = std::make_unique<engine::World>(std::move(options));
  }

  void Make(std::vector<int> combos, bool notify = true) {
    controller =
        world->CreateGameObject("LogSenderController")->AddComponent<LogSenderController>([&](LogSenderController& c) {
          c.combos = std::move(combos);
          c.isEnableNotification = notify;
          c._isLog = true;
        });
    world->Step();
  }

  // Holds `touches` fingers down for one frame.
  void Touch(int touches) {
    // The fingers stay down until the next call replaces the list, so calling with 0 is what lifts
    // them.
    world->input().touches.assign(static_cast<size_t>(touches), engine::Touch{});
    world->Step();
  }

  size_t Intercepts() const { return android.CallsTo(LogSenderController::kPluginClass, "interceptLogs").size(); }
};

}  // namespace

TEST_F(LogSenderFixture, StartsAndStopsThePluginServiceWithTheActivity) {
  engine::LogCapture log(world->log());
  Make({2, 0});
  const auto starts = android.CallsTo(LogSenderController::kPluginClass, "startLogService");
  ASSERT_EQ(starts.size(), 1u);
  ASSERT_EQ(starts[0].args.size(), 2u);
  EXPECT_EQ(starts[0].args[0], platform::JavaValue(platform::JavaObject{sim::SimAndroidBridge::kActivityHandle}));
  EXPECT_EQ(starts[0].args[1], platform::JavaValue(std::string("ic_launcher")));
  EXPECT_TRUE(log.Contains("### [LogSender]: StartNotify"));

  // Quitting stops the service, and with that the last activity handle must be released.
  world->Quit();
  EXPECT_EQ(android.CallsTo(LogSenderController::kPluginClass, "stopLogService").size(), 1u);
  EXPECT_TRUE(log.Contains("### [LogSender]: StopNotify"));
  EXPECT_EQ(android.liveHandles(), 0) << "every activity handle is given back";
}

TEST_F(LogSenderFixture, NoServiceWhenNotificationsAreOff) {
  Make({2, 0}, false);
  EXPECT_TRUE(android.CallsTo(LogSenderController::kPluginClass, "startLogService").empty());
}

TEST_F(LogSenderFixture, TheTouchSequenceCapturesTheLogAndStartsOver) {
  Make({2, 0, 3, 0});
  // Fingers go down one by one, lift, and so on; intermediate counts keep the progress.
  for (int t : {1, 2, 1, 0, 1, 2, 3, 2, 0}) Touch(t);
  EXPECT_EQ(Intercepts(), 1u);
  EXPECT_EQ(controller->step, 0);
  for (int t : {1, 2, 0, 3, 0}) Touch(t);
  EXPECT_EQ(Intercepts(), 2u);
  EXPECT_EQ(android.CallsTo(LogSenderController::kPluginClass, "interceptLogs").back().args.size(), 1u);
}

TEST_F(LogSenderFixture, ATouchCountPastTheTargetResetsTheSequence) {
  engine::LogCapture log(world->log());
  Make({2, 0, 3, 0});
  Touch(2);
  EXPECT_EQ(controller->step, 1);
  Touch(0);
  EXPECT_EQ(controller->step, 2);
  Touch(4);  // past the next target of 3
  EXPECT_EQ(controller->step, 0);
  EXPECT_TRUE(log.Contains("###STEP RESET 0"));
  Touch(0);
  // Five fingers overshoot the first target of 2, and the step simply stays at 0.
  Touch(5);  // from 0 straight past the first target
  EXPECT_EQ(controller->step, 0);
  EXPECT_EQ(Intercepts(), 0u);
}

TEST_F(LogSenderFixture, AMissingPluginIsAnErrorInTheLogNotACrash) {
  // Removed before Make, so the first frame already meets the missing class. The handle count
  // below shows that the failing path releases its handle too.
  android.RemoveClass(LogSenderController::kPluginClass);
  engine::LogCapture log(world->log());
  Make({2, 0});
  EXPECT_TRUE(log.Contains("ClassNotFoundException"));
  EXPECT_EQ(android.liveHandles(), 0);
}
