/*
 * Checks when Coroutines runs its tasks, which object hosts them and how they end, with an
 * engine::World stepped by hand. Time moves only through Step, StepSeconds and RunFrames, so each
 * test decides what is due. WaitFrames supplies a task of known length that raises a counter at
 * its very end, and CoroutineExtended wraps such a task with Start, Stop and a running state,
 * logging the calls it refuses.
 */
#include "foundation/coroutines.h"

#include <gtest/gtest.h>

#include "foundation/helper_mono.h"

namespace {

engine::Task WaitFrames(int frames, int* finished) {
  for (int i = 0; i < frames; ++i) co_await engine::NextFrame();
  ++*finished;
}

}  // namespace

TEST(Coroutines, ActionDelayedRunsInGameTimeAndNeverInTheCallingFrame) {
  engine::World world;
  std::vector<std::string> ran;
  Coroutines::ActionDelayed([&] { ran.push_back("zero@" + std::to_string(world.frameCount())); }, 0);
  Coroutines::ActionDelayed([&] { ran.push_back("negative@" + std::to_string(world.frameCount())); }, -1);
  EXPECT_TRUE(ran.empty());
  world.Step();
  EXPECT_EQ(ran, (std::vector<std::string>{"zero@1", "negative@1"}));

  world.set_timeScale(0);
  Coroutines::ActionDelayed([&] { ran.push_back("two"); }, 2);
  world.StepSeconds(10);
  EXPECT_EQ(ran.size(), 2u) << "game time stands still at time scale 0";
  world.set_timeScale(1);
  // 1.9 seconds leave the delay of 2 unexpired, and the next 0.2 take it to 2.1. The ten seconds
  // at time scale 0 counted for nothing.
  world.StepSeconds(1.9);
  EXPECT_EQ(ran.size(), 2u);
  world.StepSeconds(0.2);
  EXPECT_EQ(ran.back(), "two");
  EXPECT_EQ(world.Find("HelperMono"), HelperMono::instance()->gameObject());
}

TEST(Coroutines, AnEmptyActionEndsItsTaskWithAnErrorWhenDue) {
  engine::World world;
  engine::LogCapture log(world.log());
  // The empty action is accepted here and fails only when called after 0.5 seconds. The error goes
  // to the log and does not leave StepSeconds.
  Coroutines::ActionDelayed(nullptr, 0.5f);
  EXPECT_FALSE(log.Contains("Exception"));
  world.StepSeconds(1);
  EXPECT_TRUE(log.Contains("Exception in a task of HelperMono"));
}

TEST(Coroutines, TasksDieWithTheHostAndAStandInHostAppearsInTheTeardownFrame) {
  engine::World world;
  int finished = 0;
  Coroutines::StartCoroutine(WaitFrames(5, &finished));
  world.Destroy(Coroutines::Helper());
  world.Step();
  EXPECT_EQ(world.runningTaskCount(), 0u);

  // Still the teardown frame's game time: HelperMono yields nothing, so a "MonoHelper" is made.
  Coroutines::StartCoroutine(WaitFrames(1, &finished));
  EXPECT_EQ(Coroutines::Helper()->name(), "MonoHelper");
  world.RunFrames(2);
  EXPECT_EQ(finished, 1);
}

TEST(Coroutines, StopCoroutineStopsThatTask) {
  engine::World world;
  int finished = 0;
  const auto handle = Coroutines::StartCoroutine(WaitFrames(2, &finished));
  Coroutines::StartCoroutine(WaitFrames(2, &finished));
  Coroutines::StopCoroutine(handle);
  world.RunFrames(3);
  // Both tasks share the counter, so 1 means the stopped task never finished while its neighbour
  // did.
  EXPECT_EQ(finished, 1);
}

TEST(CoroutineExtended, StartedTwiceRunsOnceAndLogsTheRefusalOnce) {
  engine::World world;
  engine::LogCapture log(world.log());
  int finished = 0;
  // True as the second argument starts the task at once, which is why the Start below is refused.
  Coroutines::CoroutineExtended task(WaitFrames(3, &finished), true);
  EXPECT_TRUE(task.isRunning());
  task.Start();
  EXPECT_EQ(log.Count("Coroutine is running now! Can't start!"), 1u);
  world.RunFrames(5);
  EXPECT_EQ(finished, 1);
  EXPECT_FALSE(task.isRunning());
}

TEST(CoroutineExtended, StopAndTheRefusalsOfStop) {
  engine::World world;
  engine::LogCapture log(world.log());
  int finished = 0;
  Coroutines::CoroutineExtended task(WaitFrames(3, &finished), false);
  EXPECT_FALSE(task.isRunning());
  task.Stop();
  EXPECT_EQ(log.Count("Coroutine is not running! Can't stop!"), 1u);

  task.Start();
  world.Step();
  task.Stop();
  EXPECT_FALSE(task.isRunning());
  EXPECT_EQ(log.Count("Coroutine stopped!"), 1u);
  world.RunFrames(5);
  // Five more frames exceed the three the task needs, so 0 shows it really ended and was not just
  // marked as stopped.
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(world.runningTaskCount(), 0u);
}

TEST(CoroutineExtended, StopsBeingRunningWhenItsHostGoes) {
  engine::World world;
  int finished = 0;
  Coroutines::CoroutineExtended task(WaitFrames(3, &finished), true);
  world.Destroy(Coroutines::Helper());
  world.Step();
  EXPECT_FALSE(task.isRunning());
}
