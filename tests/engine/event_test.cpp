#include "engine/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using engine::Event;

TEST(Event, HandlersRunInSubscriptionOrderAndATokenRemovesExactlyItsOwn) {
  Event<int> event;
  std::vector<std::string> calls;
  event.Add([&](int v) { calls.push_back("a" + std::to_string(v)); });
  const auto b = event.Add([&](int v) { calls.push_back("b" + std::to_string(v)); });
  // The same handler twice is two subscriptions.
  auto same = [&](int v) { calls.push_back("c" + std::to_string(v)); };
  const auto c1 = event.Add(same);
  event.Add(same);
  event.Invoke(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "c1", "c1"}));

  calls.clear();
  EXPECT_TRUE(event.Remove(b));
  EXPECT_TRUE(event.Remove(c1));
  EXPECT_FALSE(event.Remove(c1));
  event.Invoke(2);
  EXPECT_EQ(calls, (std::vector<std::string>{"a2", "c2"}));
}

TEST(Event, ChangesDuringInvokeApplyFromTheNextInvoke) {
  Event<> event;
  int late = 0;
  engine::EventToken self;
  int selfCalls = 0;
  self = event.Add([&] {
    ++selfCalls;
    event.Remove(self);
    event.Add([&] { ++late; });
  });
  event.Invoke();
  EXPECT_EQ(late, 0) << "a subscriber added during Invoke is not called by it";
  event.Invoke();
  EXPECT_EQ(selfCalls, 1);
  EXPECT_EQ(late, 1);
}

TEST(Event, ScopedSubscriptionRemovesItselfAndMoves) {
  Event<> event;
  int calls = 0;
  {
    engine::ScopedSubscription<> outer;
    {
      engine::ScopedSubscription<> inner(event, [&] { ++calls; });
      outer = std::move(inner);
    }
    event.Invoke();
    EXPECT_EQ(calls, 1);
  }
  event.Invoke();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(event.empty());
}

TEST(Event, ConcurrentAddAndRemoveLoseNothing) {
  Event<> event;
  std::atomic<int> calls{0};
  const auto keep = event.Add([&] { calls.fetch_add(1); });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        const auto token = event.Add([] {});
        event.Invoke();
        EXPECT_TRUE(event.Remove(token));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(event.size(), 1u);
  EXPECT_EQ(calls.load(), 2000);
  EXPECT_TRUE(event.Remove(keep));
}
