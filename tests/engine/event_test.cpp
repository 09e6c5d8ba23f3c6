/*
 * Pins down how events and their subscriptions behave. Subscribe hands back a move-only Connection
 * that owns one subscription and ends it on Disconnect, on destruction or when another is assigned
 * over it; Invoke calls the handlers in the order they subscribed. The tests go on to handlers
 * that change the event while it is being raised, to connections that outlive their event, and to
 * several threads using one event at once.
 */
#include "engine/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using engine::Connection;
using engine::Signal;

namespace {

// Only the owner raises an owned event; everybody else can subscribe only.
struct Owner {
  engine::OwnedEvent<Owner, int> changed;
  void Change(int v) { changed.Invoke(v); }
};
// A requires-expression turns an inaccessible Invoke into false instead of a compile error, so the
// asserts below can state that a raise is forbidden. They stand outside Owner and so see the
// access a stranger has.
template <class E>
concept Raisable = requires(E& e) {
  e.Invoke(1);
};
template <class E>
concept Subscribable = requires(E& e) {
  e.Subscribe([](int) {});
};
static_assert(!Raisable<engine::OwnedEvent<Owner, int>>, "a stranger cannot raise an owned event");
static_assert(!Raisable<engine::Event<int>>, "nor the subscribe side of a signal");
static_assert(Raisable<Signal<int>>);
static_assert(Subscribable<engine::OwnedEvent<Owner, int>>);
// A copy would leave two owners for one subscription, and the first to go would end it for both.
static_assert(!std::is_copy_constructible_v<Connection>);

TEST(Event, HandlersRunInSubscriptionOrderAndAConnectionEndsExactlyItsOwn) {
  Signal<int> event;
  std::vector<std::string> calls;
  const Connection a = event.Subscribe([&](int v) { calls.push_back("a" + std::to_string(v)); });
  Connection b = event.Subscribe([&](int v) { calls.push_back("b" + std::to_string(v)); });
  // The same handler twice is two subscriptions.
  auto same = [&](int v) { calls.push_back("c" + std::to_string(v)); };
  Connection c1 = event.Subscribe(same);
  const Connection c2 = event.Subscribe(same);
  event.Invoke(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "c1", "c1"}));

  calls.clear();
  // Two of the four end here: b by the call, c1 by moving into a local that dies at the end of its
  // block. That leaves a and c2, hence "a2", "c2" and a size of 2.
  b.Disconnect();
  { const Connection gone = std::move(c1); }
  EXPECT_FALSE(b.connected());
  EXPECT_FALSE(c1.connected()) << "a moved-from connection holds nothing";
  b.Disconnect();  // twice is harmless
  event.Invoke(2);
  EXPECT_EQ(calls, (std::vector<std::string>{"a2", "c2"}));
  EXPECT_EQ(event.size(), 2u);
}

TEST(Event, MovingAConnectionKeepsTheSubscriptionAndAssigningOverOneEndsIt) {
  Signal<> event;
  int first = 0;
  int second = 0;
  Connection kept;
  {
    Connection inner = event.Subscribe([&] { ++first; });
    // inner is empty when its scope closes, so its destructor ends nothing.
    kept = std::move(inner);
  }
  event.Invoke();
  EXPECT_EQ(first, 1);
  kept = event.Subscribe([&] { ++second; });
  event.Invoke();
  EXPECT_EQ(first, 1) << "the replaced subscription ended";
  EXPECT_EQ(second, 1);
  EXPECT_EQ(event.size(), 1u);
}

TEST(Event, ChangesDuringARaiseApplyFromTheNextOne) {
  Signal<> event;
  int late = 0;
  int selfCalls = 0;
  Connection self;
  Connection added;
  // The new connection goes to a variable outside the handler; a local one would end its
  // subscription on return, and late would stay 0 in the second raise too.
  self = event.Subscribe([&] {
    ++selfCalls;
    self.Disconnect();
    added = event.Subscribe([&] { ++late; });
  });
  event.Invoke();
  EXPECT_EQ(late, 0) << "a subscriber added during a raise is not called by it";
  event.Invoke();
  EXPECT_EQ(selfCalls, 1);
  EXPECT_EQ(late, 1);
}

TEST(Event, AHandlerThatEndsItsOwnSubscriptionKeepsItsCapturesUntilItReturns) {
  Signal<> event;
  Connection connection;
  std::string seen;
  // 64 characters outgrow the small-string buffer of the common standard libraries, so the
  // captured text has an allocation of its own that dies with the handler.
  connection = event.Subscribe([&connection, &seen, text = std::string(64, 'x')] {
    connection.Disconnect();
    seen = text;  // read after the subscription ended: the running raise still holds the handler
  });
  event.Invoke();
  EXPECT_EQ(seen, std::string(64, 'x'));
  EXPECT_TRUE(event.empty());
}

TEST(Event, AConnectionOutlivesItsEventSafely) {
  auto event = std::make_unique<Signal<>>();
  auto counted = std::make_shared<int>(0);
  Connection connection = event->Subscribe([counted] {});
  Connection moved = event->Subscribe([] {});
  EXPECT_TRUE(connection.connected());
  EXPECT_EQ(counted.use_count(), 2);
  event.reset();
  EXPECT_EQ(counted.use_count(), 1) << "the handlers go with the event";
  EXPECT_FALSE(connection.connected());
  connection.Disconnect();
  // Moving a connection and assigning over it both have to cope with an event that is already
  // gone.
  Connection other = std::move(moved);
  other = Connection();
}

TEST(Event, OnlyTheOwnerRaisesAndSubscribersHear) {
  Owner owner;
  int last = 0;
  const Connection c = owner.changed.Subscribe([&](int v) { last = v; });
  owner.Change(7);
  EXPECT_EQ(last, 7);
}

// Four threads raise 500 times each, and keep hears every raise: 2000 calls. Each c ends with its
// loop pass, so only keep is left at the end. The counter is atomic because the handler runs on
// whichever thread raises.
TEST(Event, ConcurrentSubscribeDisconnectAndRaiseLoseNothing) {
  Signal<> event;
  std::atomic<int> calls{0};
  const Connection keep = event.Subscribe([&] { calls.fetch_add(1); });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        Connection c = event.Subscribe([] {});
        event.Invoke();
        EXPECT_TRUE(c.connected());
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(event.size(), 1u);
  EXPECT_EQ(calls.load(), 2000);
}

}  // namespace
