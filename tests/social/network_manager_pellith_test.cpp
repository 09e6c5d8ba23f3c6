/*
 * Exercises the static events of the hub, which are reached through the current World instead of
 * being passed one. The tests cover which World an event belongs to, concurrent subscription while
 * frames run, and both ends of a World's life: a connection that outlasts it, and access when
 * there is none. Subscriber counts and connection state serve as the evidence, since the handlers
 * are empty.
 */
#include "social/network_manager_pellith.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "engine/world.h"

namespace {

using Hub = NetworkManagerPellith;

std::array<engine::Event<>*, 5> HubEvents() {
  return {&Hub::OnLoginEvent(), &Hub::OnLogoutEvent(), &Hub::OnFriendsOnMapLoaded(), &Hub::OnPlayerPictureLoaded(),
          &Hub::OnLevelLeadboardLoaded()};
}

TEST(NetworkManagerPellith, EventsArePerWorldAndDistinct) {
  engine::World world;
  const auto events = HubEvents();
  for (size_t i = 0; i < events.size(); ++i) {
    for (size_t j = i + 1; j < events.size(); ++j) EXPECT_NE(events[i], events[j]);
  }
  engine::Connection login = Hub::OnLoginEvent().Subscribe([] {});
  EXPECT_EQ(Hub::OnLoginEvent().size(), 1u);
  {
    // The inner World takes over as the current one until its scope ends; the count of 1 after it
    // shows that the outer hub is back with its subscriber intact.
    engine::World other;
    EXPECT_EQ(Hub::OnLoginEvent().size(), 0u) << "another World has its own hub";
  }
  EXPECT_EQ(Hub::OnLoginEvent().size(), 1u);
}

// Threads subscribe and unsubscribe on all five events at once while the World runs frames; no
// subscription is lost or left behind. Run under ThreadSanitizer by scripts/test.
TEST(NetworkManagerPellith, SubscriptionsFromSeveralThreadsStayConsistent) {
  engine::World world;
  const auto events = HubEvents();  // reached on the World's thread
  constexpr int kThreads = 6;
  constexpr int kRounds = 300;
  constexpr int kKept = 4;  // per thread and event, held until the end
  std::atomic<int> ready{0};
  std::atomic<bool> lost{false};
  // Sized before the threads start, so a thread appends to its own inner vector without a lock.
  std::vector<std::vector<engine::Connection>> kept(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        // Staggered by thread: in round 0, threads 0 and 5 share event 0 while the others start on
        // events 1 to 4.
        engine::Event<>& event = *events[static_cast<size_t>((t + round) % 5)];
        engine::Connection a = event.Subscribe([] {});
        engine::Connection b = event.Subscribe([] {});
        if (!a.connected() || !b.connected()) lost = true;
        a.Disconnect();
        if (a.connected() || !b.connected()) lost = true;
        // Rounds 0 to 19 visit the five events four times, so a thread keeps 4 connections per
        // event, 24 over six threads. In later rounds b unsubscribes as it goes out of scope, or
        // the final sizes would exceed 24.
        if (round < kKept * 5) kept[static_cast<size_t>(t)].push_back(std::move(b));
      }
    });
  }
  while (ready.load() < kThreads) std::this_thread::yield();
  world.RunFrames(20);
  for (std::thread& thread : threads) thread.join();

  EXPECT_FALSE(lost);
  for (engine::Event<>* event : events) EXPECT_EQ(event->size(), static_cast<size_t>(kThreads * kKept));
  for (auto& connections : kept) {
    for (auto& connection : connections) EXPECT_TRUE(connection.connected());
  }
  kept.clear();
  for (engine::Event<>* event : events) EXPECT_EQ(event->size(), 0u);
}

TEST(NetworkManagerPellith, ConnectionsOutlivingTheWorldAreHarmless) {
  engine::Connection connection;
  {
    engine::World world;
    connection = Hub::OnLogoutEvent().Subscribe([] {});
  }
  EXPECT_FALSE(connection.connected());
  connection.Disconnect();
}

TEST(NetworkManagerPellith, RaisesRatherThanKeepProcessWideEventsWithoutAWorld) {
  EXPECT_THROW(Hub::OnLoginEvent(), std::logic_error);
}

}  // namespace
