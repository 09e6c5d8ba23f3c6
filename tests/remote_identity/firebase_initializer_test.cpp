/*
 * Drives FirebaseInitializer frame by frame against a simulated analytics service whose dependency
 * checks give scripted results after a set latency. Listen hooks counters to both ready events,
 * one raised on the thread that completed the check and one on the main thread. The tests then
 * step the world and compare the counters, the recorded check times and the log. Listeners have to
 * be attached before the platform becomes ready, because the events are not replayed.
 */
#include "remote_identity/firebase_initializer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "remote_config_rig.h"

namespace {

using platform::DependencyStatus;

struct Counters {
  // Atomic because the platform thread writes these two while the test reads them on the main
  // thread. The plain fields below belong to the main thread's listener.
  std::atomic<int> threadEvents{0};
  std::atomic<bool> threadEventOffMain{false};
  int mainEvents = 0;
  // Stays at -1 until the main thread's event fires, so a missing event cannot match a real frame
  // number.
  int64_t mainEventFrame = -1;
  bool mainEventOnMain = false;
  std::vector<engine::Connection> connections;
};

void Listen(remote_rig::Rig& rig, Counters& counters) {
  // Copied by value into the platform thread's listener, which therefore touches nothing of the
  // rig from that thread.
  const std::thread::id main = rig.mainThread;
  counters.connections.push_back(rig.initializer->onFirebaseInitializedFirebaseThread.Subscribe([&counters, main] {
    ++counters.threadEvents;
    counters.threadEventOffMain = std::this_thread::get_id() != main;
  }));
  counters.connections.push_back(rig.initializer->onFirebaseInitialized.Subscribe([&counters, &rig] {
    ++counters.mainEvents;
    counters.mainEventFrame = rig.world->frameCount();
    counters.mainEventOnMain = std::this_thread::get_id() == rig.mainThread;
  }));
}

sim::SimAnalyticsOptions Dependencies(std::vector<DependencyStatus> results, double latency) {
  // The fetch never answers, so the remote config adds no completed fetch to a run that is about
  // dependency checks.
  sim::SimAnalyticsOptions options = remote_rig::Options({}, sim::FetchScript::NeverAnswers());
  options.dependencyResults = std::move(results);
  options.dependencyLatency = latency;
  return options;
}

}  // namespace

TEST(FirebaseInitializer, WaitsTwoFramesThenChecksOnceAndRaisesEachEventOnceOnItsThread) {
  remote_rig::Rig rig(Dependencies({DependencyStatus::Available}, 0.1));
  Counters counters;
  Listen(rig, counters);

  rig.world->RunFrames(2);
  EXPECT_TRUE(rig.analytics.dependencyChecks().empty()) << "no check during the two-frame wait";
  rig.world->Step();
  ASSERT_EQ(rig.analytics.dependencyChecks().size(), 1u) << "the check is asked for in the third frame";
  // The check has been asked for but not answered, so the status still reads as unavailable.
  EXPECT_EQ(rig.initializer->dependencyStatus(), DependencyStatus::UnavailableOther);

  // Stops at the first frame that shows the flag, and gives up after 60. If the flag never comes,
  // readyFrame stays -1 and the assertion below fails instead of the loop running on.
  int64_t readyFrame = -1;
  for (int i = 0; i < 60 && readyFrame < 0; ++i) {
    rig.world->Step();
    if (rig.initializer->isFirebaseInitialized()) readyFrame = rig.world->frameCount();
  }
  ASSERT_GT(readyFrame, 3);
  EXPECT_EQ(counters.threadEvents.load(), 1);
  EXPECT_TRUE(counters.threadEventOffMain) << "raised on the thread on which the check completed";
  EXPECT_EQ(counters.mainEvents, 1);
  EXPECT_TRUE(counters.mainEventOnMain);
  EXPECT_EQ(counters.mainEventFrame, readyFrame) << "the first frame whose tasks see the flag";
  EXPECT_EQ(rig.initializer->dependencyStatus(), DependencyStatus::Available);

  bool lateCalled = false;
  const engine::Connection late = rig.initializer->onFirebaseInitialized.Subscribe([&] { lateCalled = true; });
  rig.world->StepSeconds(10);
  EXPECT_FALSE(lateCalled) << "a listener added after the event fired is never called";
  EXPECT_EQ(counters.threadEvents.load(), 1);
  EXPECT_EQ(counters.mainEvents, 1);
  EXPECT_EQ(rig.analytics.dependencyChecks().size(), 1u);
  EXPECT_FALSE(rig.log->Contains("Could not resolve"));
}

TEST(FirebaseInitializer, RetriesEveryThreeSecondsUntilAvailableLoggingEachFailure) {
  remote_rig::Rig rig(Dependencies({DependencyStatus::UnavailableMissing, DependencyStatus::UnavailableMissing,
                                    DependencyStatus::UnavailableUpdating, DependencyStatus::Available},
                                   0.0));
  Counters counters;
  Listen(rig, counters);

  // Three failures put the checks at roughly 0, 3, 6 and 9 seconds. Eight seconds therefore cover
  // the three failing ones, and the next four seconds bring the fourth, which succeeds.
  rig.world->StepSeconds(8);
  EXPECT_FALSE(rig.initializer->isFirebaseInitialized());
  EXPECT_EQ(counters.mainEvents + counters.threadEvents.load(), 0) << "listeners wait while checks fail";
  rig.world->StepSeconds(4);

  std::vector<std::string> errors;
  for (const engine::LogLine& line : rig.log->lines()) {
    if (line.level == engine::LogLevel::Error) errors.push_back(line.text);
  }
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "Could not resolve all Firebase dependencies: UnavailableMissing",
                        "Could not resolve all Firebase dependencies: UnavailableMissing",
                        "Could not resolve all Firebase dependencies: UnavailableUpdating",
                    }));
  EXPECT_EQ(rig.log->Count("Retry in 3 seconds..."), 3u);

  const std::vector<double> checks = rig.analytics.dependencyChecks();
  ASSERT_EQ(checks.size(), 4u);
  // The tolerance is half a frame, so a retry that came one whole frame early or late would fail.
  for (size_t i = 1; i < checks.size(); ++i) {
    // 3 s after the main thread took the failure, which is the frame after the check.
    EXPECT_NEAR(checks[i] - checks[i - 1], 3.0 + engine::World::kDefaultFrame, 0.5 * engine::World::kDefaultFrame);
  }
  EXPECT_TRUE(rig.initializer->isFirebaseInitialized());
  EXPECT_EQ(counters.threadEvents.load(), 1);
  EXPECT_EQ(counters.mainEvents, 1);
  EXPECT_TRUE(counters.threadEventOffMain);

  rig.world->StepSeconds(10);
  EXPECT_EQ(rig.analytics.dependencyChecks().size(), 4u) << "no check once available";
  EXPECT_EQ(counters.mainEvents, 1);
}

TEST(FirebaseInitializer, RetryDelayIsGameTimeAndStandsStillAtTimeScaleZero) {
  remote_rig::Rig rig(Dependencies({DependencyStatus::UnavailableDisabled, DependencyStatus::Available}, 0.0));
  // Five frames suffice: two of waiting, the check in the third, and its failure taken by the main
  // thread in the next.
  rig.world->RunFrames(5);
  ASSERT_EQ(rig.log->Count("Retry in 3 seconds..."), 1u);
  rig.world->set_timeScale(0);
  rig.world->StepSeconds(10);
  EXPECT_EQ(rig.analytics.dependencyChecks().size(), 1u);
  rig.world->set_timeScale(1);
  // None of the ten seconds at scale zero counted, so the delay has to elapse now; 3.1 seconds is
  // just over it. With no latency the result is ready at once, but the main thread needs the extra
  // Step below to take it.
  rig.world->StepSeconds(3.1);
  EXPECT_EQ(rig.analytics.dependencyChecks().size(), 2u);
  rig.world->Step();
  EXPECT_TRUE(rig.initializer->isFirebaseInitialized());
}

TEST(FirebaseInitializer, AListenerRaisingOnThePlatformThreadDoesNotStopTheMainThreadEvent) {
  remote_rig::Rig rig(Dependencies({DependencyStatus::Available}, 0.0));
  Counters counters;
  // Subscribed before Listen, so it runs first and its exception keeps the counting listener on
  // the same event from being called.
  const engine::Connection failing = rig.initializer->onFirebaseInitializedFirebaseThread.Subscribe(
      [] { throw std::runtime_error("listener failed"); });
  Listen(rig, counters);

  rig.world->RunFrames(10);
  EXPECT_TRUE(rig.initializer->isFirebaseInitialized());
  EXPECT_EQ(counters.mainEvents, 1);
  EXPECT_EQ(counters.threadEvents.load(), 0) << "the raising listener ends that thread's invocation";
  EXPECT_EQ(rig.log->Count("listener failed"), 1u) << "the error stays on the platform thread, where it is logged";
}
