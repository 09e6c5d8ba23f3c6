/*
 * Checks that AllInOneMainThreadDispatcher accepts actions and tasks from other threads through
 * Enqueue and runs them on the thread that steps the World. Enqueue only stores the work;
 * World::Step drains the queue, and each action gets a wrapper task that lasts one frame more. The
 * tests join their posting threads before stepping, so the lists the callbacks fill need no lock.
 */
#include "foundation/all_in_one_main_thread_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// world is declared before dispatcher because members are initialized in order and the
// dispatcher's initializer already uses the World.
struct DispatcherFixture : ::testing::Test {
  engine::World world;
  AllInOneMainThreadDispatcher* dispatcher =
      world.CreateGameObject("Dispatcher")->AddComponent<AllInOneMainThreadDispatcher>();
};

}  // namespace

TEST_F(DispatcherFixture, WorkFromManyThreadsRunsOnTheMainThreadInOrderPerThread) {
  // Enough posts that the threads contend for the queue; more only lengthen the run.
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2'000;
  const std::thread::id mainThread = std::this_thread::get_id();
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> offMain{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // t and i are captured by value because the loops have moved on by the time the drain runs
        // the action. The locals captured by reference are still alive then, since the step
        // happens in this same function.
        dispatcher->Enqueue([&, t, i] {
          if (std::this_thread::get_id() != mainThread) offMain.fetch_add(1);
          seen[t].push_back(i);  // main thread only, so no lock needed
        });
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& s : seen) EXPECT_TRUE(s.empty()) << "nothing runs before the drain";

  world.Step();
  EXPECT_EQ(offMain.load(), 0);
  // Order is checked within each thread's own list only; how the four threads interleave is left
  // open.
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
  EXPECT_EQ(world.runningTaskCount(), static_cast<size_t>(kThreads * kPerThread))
      << "each action's wrapper waits one frame";
  world.Step();
  EXPECT_EQ(world.runningTaskCount(), 0u);
}

TEST_F(DispatcherFixture, ARaisingCallbackEndsTheDrainAndTheRestRunNextFrame) {
  engine::LogCapture log(world.log());
  std::vector<int> ran;
  dispatcher->Enqueue([&] { ran.push_back(1); });
  dispatcher->Enqueue([] { throw std::runtime_error("callback failed"); });
  dispatcher->Enqueue([&] { ran.push_back(3); });
  world.Step();
  EXPECT_EQ(ran, (std::vector<int>{1}));
  EXPECT_TRUE(log.Contains("callback failed"));

  // The lock was released: another thread can enqueue without waiting forever.
  std::thread([&] { dispatcher->Enqueue([&] { ran.push_back(4); }); }).join();
  world.Step();
  // The failed action had already left the queue, so it does not run again, and 3 keeps its place
  // ahead of the later 4.
  EXPECT_EQ(ran, (std::vector<int>{1, 3, 4}));
}

TEST_F(DispatcherFixture, WorkEnqueuedByACallbackRunsInTheSameDrain) {
  std::vector<int> ran;
  dispatcher->Enqueue([&] {
    ran.push_back(1);
    dispatcher->Enqueue([&] { ran.push_back(2); });
  });
  // A single step is enough, so the drain has to notice work added while it is running.
  world.Step();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST_F(DispatcherFixture, TasksAreStartedOnTheDispatcher) {
  std::vector<int64_t> frames;
  struct Tasks {
    static engine::Task Record(std::vector<int64_t>* out) {
      out->push_back(engine::Time::frameCount());
      co_await engine::NextFrame();
      out->push_back(engine::Time::frameCount());
    }
  };
  std::thread([&] { dispatcher->Enqueue(Tasks::Record(&frames)); }).join();
  world.RunFrames(2);
  // The first entry is 1, not 0, although Record was called on the other thread before any step:
  // its body begins only when the first frame drains the queue.
  EXPECT_EQ(frames, (std::vector<int64_t>{1, 2}));
}

TEST(Dispatcher, RegistrationAndLookup) {
  engine::World world;
  EXPECT_FALSE(AllInOneMainThreadDispatcher::Exists());
  EXPECT_THROW(
      {
        try {
          AllInOneMainThreadDispatcher::Instance();
        } catch (const std::runtime_error& e) {
          EXPECT_NE(std::string(e.what()).find("add the AllInOneMainThreadDispatcher object template"),
                    std::string::npos);
          // Rethrowing lets EXPECT_THROW see the exception after its message has been checked.
          throw;
        }
      },
      std::runtime_error);

  auto* first = world.CreateGameObject("d1")->AddComponent<AllInOneMainThreadDispatcher>();
  auto* second = world.CreateGameObject("d2")->AddComponent<AllInOneMainThreadDispatcher>();
  // A dispatcher added later does not take over the registration.
  EXPECT_EQ(&AllInOneMainThreadDispatcher::Instance(), first);
  EXPECT_EQ(first->gameObject()->scene(), engine::SceneKind::Persistent);

  // Both drain the one queue, so work runs once, not twice.
  int runs = 0;
  second->Enqueue([&] { ++runs; });
  world.Step();
  EXPECT_EQ(runs, 1);

  world.Destroy(second->gameObject());
  world.Step();
  EXPECT_FALSE(AllInOneMainThreadDispatcher::Exists()) << "destroying any dispatcher clears the registration";
}
