/*
 * Checks when tasks started with StartCoroutine run, wait, fail and end. Host's coroutines write
 * entries with the current frame number into a journal, so a test starts tasks, steps the world
 * and compares both order and timing. The fixture's world begins at frame 0 and the first step is
 * frame 1, which gives the numbers in the expected entries. The last test leaves the scheduler
 * aside and resumes a coroutine by hand, to see that a wait nobody would resume ends it with an
 * error.
 */
#include "engine/task.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/world.h"

using engine::Task;
using engine::World;

namespace {

// A host whose tasks write what happened, with the frame, into a journal.
class Host : public engine::Component {
 public:
  std::vector<std::string> journal;

  void Note(const std::string& what) { journal.push_back(what + "@" + std::to_string(world().frameCount())); }

  Task NextFrameTwice() {
    Note("begin");
    co_await engine::NextFrame();
    Note("one");
    co_await engine::NextFrame();
    Note("two");
  }
  Task GameWait(double seconds) {
    co_await engine::WaitForSeconds(seconds);
    Note("game");
  }
  Task RealWait(double seconds) {
    co_await engine::WaitForSecondsRealtime(seconds);
    Note("real");
  }
  // Taking the name by value stores it in the coroutine's own frame, where it is still valid after
  // the wait.
  Task Inner(std::string name) {
    Note(name + " in");
    co_await engine::NextFrame();
    Note(name + " out");
  }
  Task Outer() {
    Note("outer in");
    co_await Inner("a");
    co_await Inner("b");
    Note("outer out");
  }
  Task Failing() {
    co_await engine::NextFrame();
    throw std::runtime_error("task failed");
  }
  Task FailingAtOnce() {
    throw std::runtime_error("first step failed");
    // Not reached, but it makes the function a coroutine. Without it the throw would happen while
    // the argument is being made, before StartCoroutine is entered.
    co_return;
  }
  Task CatchesNested() {
    try {
      // The nested task's error is rethrown at this co_await, a frame after the start, so an
      // ordinary catch can handle it.
      co_await Failing();
    } catch (const std::exception& e) {
      Note(std::string("caught ") + e.what());
    }
  }
  Task Until(std::function<bool()> pred) {
    engine::WaitUntil wait(std::move(pred));
    co_await wait;
    Note("until");
  }
  Task EndOfFrame() {
    co_await engine::WaitForEndOfFrame();
    Note("eof");
  }
  Task Fixed() {
    co_await engine::WaitForFixedUpdate();
    Note("fixed");
  }
  Task ReusedWait() {
    auto tick = engine::WaitForSeconds(1);
    for (int i = 0; i < 3; ++i) {
      // The same wait object is awaited three times, so each await has to count its second afresh.
      co_await tick;
      Note("tick");
    }
  }
  Task Forever() {
    for (;;) co_await engine::WaitForSeconds(1000);
  }
};

class Starter : public engine::Component {
 public:
  Host* host = nullptr;
  bool started = false;
  void Update() override {
    if (started) return;
    started = true;
    host->StartCoroutine(host->NextFrameTwice());
  }
};

struct TaskFixture : ::testing::Test {
  World world;
  // Members are built in declaration order, so host must stay below the world its initialiser
  // uses.
  Host* host = world.CreateGameObject("host")->AddComponent<Host>();
};

}  // namespace

TEST_F(TaskFixture, FirstStepRunsAtOnceAndNextFrameNeverMeansThisFrame) {
  host->StartCoroutine(host->NextFrameTwice());
  EXPECT_EQ(host->journal, (std::vector<std::string>{"begin@0"}));
  world.Step();
  world.Step();
  EXPECT_EQ(host->journal, (std::vector<std::string>{"begin@0", "one@1", "two@2"}));
  EXPECT_EQ(world.runningTaskCount(), 0u);
}

TEST_F(TaskFixture, StartedDuringUpdateResumesTheFollowingFrame) {
  world.CreateGameObject("starter")->AddComponent<Starter>([&](Starter& s) { s.host = host; });
  world.Step();
  EXPECT_EQ(host->journal, (std::vector<std::string>{"begin@1"})) << "the task phase of frame 1 must not resume it";
  world.Step();
  EXPECT_EQ(host->journal.back(), "one@2");
}

TEST_F(TaskFixture, GameTimeWaitStandsStillAtTimeScaleZeroWhileRealTimeFires) {
  world.set_timeScale(0);
  host->StartCoroutine(host->GameWait(2));
  host->StartCoroutine(host->RealWait(2));
  // In these 50 frames the real-time wait ends in frame 20, while the game-time wait does not
  // advance at all.
  world.StepSeconds(5, 0.1);
  EXPECT_EQ(host->journal, (std::vector<std::string>{"real@20"}));
  world.set_timeScale(1);
  // 1.85 s rounds up to 19 frames, so frame 69 stands at 1.9 s of game time and the wait is still
  // open. One more frame reaches 2.0 s: 50 + 19 + 1 = 70.
  world.StepSeconds(1.85, 0.1);
  EXPECT_EQ(host->journal.size(), 1u);
  world.Step(0.1);
  EXPECT_EQ(host->journal.back(), "game@70");
}

TEST_F(TaskFixture, TimersFireOnTheFrameTheyAreDueDespiteRounding) {
  host->StartCoroutine(host->GameWait(2));  // 120 frames of 1/60 s
  // Adding 1/60 in floating point 120 times need not give exactly 2, so the due check must
  // tolerate a tiny shortfall or the timer would slip to frame 121.
  world.RunFrames(119);
  EXPECT_TRUE(host->journal.empty());
  world.Step();
  EXPECT_EQ(host->journal, (std::vector<std::string>{"game@120"}));
}

TEST_F(TaskFixture, ZeroAndNegativeWaitsMeanTheNextFrame) {
  host->StartCoroutine(host->GameWait(0));
  host->StartCoroutine(host->GameWait(-3));
  EXPECT_TRUE(host->journal.empty());
  world.Step();
  EXPECT_EQ(host->journal, (std::vector<std::string>{"game@1", "game@1"}));
}

TEST_F(TaskFixture, NestedTasksRunToTheirEndBeforeTheOuterContinues) {
  host->StartCoroutine(host->Outer());
  world.RunFrames(3);
  // Task a ends and b begins within frame 1, so passing from one nested task to the next costs no
  // frame.
  EXPECT_EQ(host->journal,
            (std::vector<std::string>{"outer in@0", "a in@0", "a out@1", "b in@1", "b out@2", "outer out@2"}));
}

TEST_F(TaskFixture, WaitObjectsCanBeAwaitedAgain) {
  host->StartCoroutine(host->ReusedWait());
  // This makes 13 frames of 0.25 s. A one-second wait takes four of them, hence frames 4, 8 and
  // 12.
  world.StepSeconds(3.01, 0.25);
  EXPECT_EQ(host->journal, (std::vector<std::string>{"tick@4", "tick@8", "tick@12"}));
}

TEST_F(TaskFixture, TasksDieWithTheirHostsDestructionOrDeactivation) {
  Host* other = world.CreateGameObject("other")->AddComponent<Host>();
  host->StartCoroutine(host->GameWait(1));
  other->StartCoroutine(other->GameWait(1));
  EXPECT_EQ(world.runningTaskCount(), 2u);

  world.Destroy(host->gameObject());
  other->gameObject()->SetActive(false);
  EXPECT_EQ(world.runningTaskCount(), 1u) << "deactivation stops tasks at once";
  world.Step();
  EXPECT_EQ(world.runningTaskCount(), 0u) << "destruction stops them at the end of the frame";
  // Activating the object again must not revive the stopped wait, though the two seconds that
  // follow would be long enough for it.
  other->gameObject()->SetActive(true);
  world.StepSeconds(2);
  EXPECT_TRUE(other->journal.empty());
}

TEST_F(TaskFixture, DisablingTheComponentKeepsItsTasks) {
  host->StartCoroutine(host->GameWait(0.5));
  host->set_enabled(false);
  world.StepSeconds(1);
  EXPECT_EQ(host->journal.size(), 1u);
}

TEST_F(TaskFixture, StopCoroutineEndsOnlyThatTask) {
  const engine::TaskHandle a = host->StartCoroutine(host->GameWait(1));
  host->StartCoroutine(host->RealWait(1));
  host->StopCoroutine(a);
  world.StepSeconds(2);
  EXPECT_EQ(host->journal, (std::vector<std::string>{"real@60"}));
}

TEST_F(TaskFixture, InactiveHostsRefuseToStartTasks) {
  engine::LogCapture log(world.log());
  host->gameObject()->SetActive(false);
  EXPECT_FALSE(host->StartCoroutine(host->NextFrameTwice()));
  // Not even the first step ran; a normal start would have written begin by now.
  EXPECT_TRUE(host->journal.empty());
  EXPECT_TRUE(log.Contains("Coroutine couldn't be started"));
}

TEST_F(TaskFixture, ErrorsEndTheTaskOnly) {
  engine::LogCapture log(world.log());
  // This one throws in frame 1, well before the other wait ends, so the single journal entry shows
  // that the second task went on undisturbed.
  host->StartCoroutine(host->Failing());
  host->StartCoroutine(host->GameWait(0.1));
  world.StepSeconds(0.5);
  EXPECT_TRUE(log.Contains("Exception in a task of Host: task failed"));
  EXPECT_EQ(host->journal.size(), 1u);
  EXPECT_EQ(world.runningTaskCount(), 0u);

  EXPECT_THROW(host->StartCoroutine(host->FailingAtOnce()), std::runtime_error)
      << "the first step runs inside StartCoroutine, so its error reaches the caller";
  EXPECT_EQ(world.runningTaskCount(), 0u);

  host->StartCoroutine(host->CatchesNested());
  world.Step();
  // The half second above was 30 frames, so the nested error arrives in frame 31.
  EXPECT_EQ(host->journal.back(), "caught task failed@31");
}

TEST_F(TaskFixture, WaitUntilChecksAtOnceThenPollsFromTheNextFrame) {
  bool flag = true;
  host->StartCoroutine(host->Until([&] { return flag; }));
  EXPECT_EQ(host->journal, (std::vector<std::string>{"until@0"}));
  flag = false;
  host->StartCoroutine(host->Until([&] { return flag; }));
  // The polls in frames 1 to 3 find false; the change made between frames is noticed in frame 4.
  world.RunFrames(3);
  EXPECT_EQ(host->journal.size(), 1u);
  flag = true;
  world.Step();
  EXPECT_EQ(host->journal.back(), "until@4");
}

TEST_F(TaskFixture, EndOfFrameAndFixedWaits) {
  host->StartCoroutine(host->EndOfFrame());
  host->StartCoroutine(host->Fixed());
  world.Step(0.01);  // no fixed step yet
  EXPECT_EQ(host->journal, (std::vector<std::string>{"eof@1"}));
  // Two steps of 0.01 s add up to one fixed step of 0.02 s.
  world.Step(0.01);
  EXPECT_EQ(host->journal.back(), "fixed@2");
}

// Idle frames skip the scheduler's lists: a wait parked after them, between frames or from a
// LateUpdate, is still resumed when due.
class LateStarter : public engine::Component {
 public:
  Host* host = nullptr;
  int startAtFrame = 0;
  void LateUpdate() override {
    // The wait is parked during LateUpdate and must still end in the same frame, so the scheduler
    // has to look at its end-of-frame list after this hook.
    if (world().frameCount() == startAtFrame) host->StartCoroutine(host->EndOfFrame());
  }
};

TEST_F(TaskFixture, WaitsParkedAfterIdleFramesAreResumed) {
  world.CreateGameObject("late")->AddComponent<LateStarter>([&](LateStarter& s) {
    s.host = host;
    s.startAtFrame = 8;
  });
  // Three frames of 0.01 s contain one fixed step and leave 0.01 s over, so the next fixed step
  // falls in frame 4.
  world.RunFrames(3, 0.01);
  bool flag = false;
  host->StartCoroutine(host->NextFrameTwice());
  host->StartCoroutine(host->Until([&] { return flag; }));
  host->StartCoroutine(host->Fixed());
  world.RunFrames(2, 0.01);
  flag = true;
  world.RunFrames(3, 0.01);  // frame 7 is idle
  // fixed@4 comes before one@4 although its task was started later: within a frame, fixed waits
  // resume ahead of next-frame waits.
  EXPECT_EQ(host->journal, (std::vector<std::string>{"begin@3", "fixed@4", "one@4", "two@5", "until@6", "eof@8"}));
}

// Condition waits are polled through the task itself, not looked up: a task stopped by another
// task's condition in the same poll, before or after its own turn, or stopped between frames, is
// never resumed, and the waits left behind go on.
TEST_F(TaskFixture, ATaskStoppedWhileItWaitsOnAConditionIsNeverResumed) {
  bool release = false;
  // Both handles are declared up front because the stopping condition captures them by reference,
  // and after is only filled in once that task has started.
  engine::TaskHandle before;
  engine::TaskHandle after;
  before = host->StartCoroutine(host->Until([] { return false; }));
  host->StartCoroutine(host->Until([&] {
    if (world.frameCount() >= 1) {  // in the poll, not in the check at start
      // Later polls run this again, so stopping a task that has already ended must change nothing;
      // the counts below rely on it.
      host->StopCoroutine(before);
      host->StopCoroutine(after);
    }
    return false;
  }));
  after = host->StartCoroutine(host->Until([] { return false; }));
  const engine::TaskHandle idle = host->StartCoroutine(host->Until([] { return false; }));
  host->StartCoroutine(host->Until([&] { return release; }));
  EXPECT_EQ(world.runningTaskCount(), 5u);
  world.RunFrames(2);
  EXPECT_EQ(world.runningTaskCount(), 3u) << "the two stopped in the poll are gone";
  host->StopCoroutine(idle);
  EXPECT_EQ(world.runningTaskCount(), 2u);
  release = true;
  world.Step();
  EXPECT_EQ(host->journal, (std::vector<std::string>{"until@3"}));
  // The one left is the task whose condition did the stopping and stays false.
  EXPECT_EQ(world.runningTaskCount(), 1u);
}

TEST_F(TaskFixture, StopAllCoroutinesEndsEverySleepingTask) {
  for (int i = 0; i < 1000; ++i) host->StartCoroutine(host->Forever());
  world.RunFrames(10);
  EXPECT_EQ(world.runningTaskCount(), 1000u);
  host->StopAllCoroutines();
  EXPECT_EQ(world.runningTaskCount(), 0u);
}

namespace {

Task WaitsOneFrame(bool* resumed) {
  co_await engine::NextFrame();
  *resumed = true;
}

// Resumes a task by hand, as no scheduler would, and returns the error it ended with.
std::string ErrorOfTaskRunByHand() {
  bool resumed = false;
  // Release takes the handle out of the temporary Task, so this function owns the coroutine and
  // has to destroy it below.
  const Task::Handle h = WaitsOneFrame(&resumed).Release();
  h.resume();
  std::string error = "(none)";
  // Not done means that the wait suspended the coroutine. If it threw instead, the promise holds
  // the exception, and its text is copied out before destroy.
  if (!h.done()) error = "(parked where nothing resumes it)";
  if (h.done() && h.promise().error) {
    try {
      std::rethrow_exception(h.promise().error);
    } catch (const std::logic_error& e) {
      error = e.what();
    }
  }
  h.destroy();
  return resumed ? "(resumed)" : error;
}

}  // namespace

// Checked in every build, not only where assertions are compiled in.
TEST(TaskMisuse, AWaitThatNoSchedulerWouldResumeFailsItsCoroutine) {
  {
    World world;  // current on this thread, but the task was not started on it
    EXPECT_EQ(ErrorOfTaskRunByHand(), "a wait was awaited outside a task started by StartCoroutine");
  }
  std::string onBareThread;
  // The current World is kept per thread, so a new thread has none. The join makes sure the string
  // is written before it is compared.
  std::thread([&] { onBareThread = ErrorOfTaskRunByHand(); }).join();
  EXPECT_EQ(onBareThread, "a wait was awaited on a thread with no current World");
}
