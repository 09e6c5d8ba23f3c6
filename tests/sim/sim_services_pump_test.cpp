#include "sim/sim_services_pump.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/world.h"
#include "sim/due_queue.h"

namespace {

using ::testing::ElementsAre;

TEST(SimServicesPump, RunsEveryPumpOncePerFrameInOrderAndSurvivesSceneLoads) {
  engine::World world;
  world.RegisterScene("next", [](engine::World&) {});
  std::vector<std::string> calls;
  sim::SimServicesPump& pump = sim::SimServicesPump::Of(world);
  EXPECT_EQ(&pump, &sim::SimServicesPump::Of(world)) << "one per world";
  const sim::SimServicesPump::Registration a = pump.Add([&] { calls.push_back("a"); });
  sim::SimServicesPump::Registration b = pump.Add([&] { calls.push_back("b"); });
  world.Step();
  EXPECT_THAT(calls, ElementsAre("a", "b"));

  world.LoadScene("next");
  EXPECT_TRUE(b.Reset());
  EXPECT_FALSE(b.Reset()) << "removed once";
  world.Step();
  EXPECT_THAT(calls, ElementsAre("a", "b", "a"));
}

// A fake keeps its registration as a member: destroying it ends the pump, also when it is
// destroyed while the pumps run, and a registration that outlives its World is harmless.
TEST(SimServicesPump, ARegistrationEndsItsPumpWhenDestroyedAndOutlivesItsWorldSafely) {
  std::vector<std::string> calls;
  auto world = std::make_unique<engine::World>();
  sim::SimServicesPump& pump = sim::SimServicesPump::Of(*world);
  sim::SimServicesPump::Registration later;
  auto self = std::make_unique<sim::SimServicesPump::Registration>();
  *self = pump.Add([&] {
    calls.push_back("self");
    self.reset();  // ends itself while the pumps run
  });
  {
    const sim::SimServicesPump::Registration scoped = pump.Add([&] { calls.push_back("scoped"); });
    later = pump.Add([&] { calls.push_back("later"); });
  }
  EXPECT_EQ(pump.size(), 2u);
  world->RunFrames(2);
  EXPECT_THAT(calls, ElementsAre("self", "later", "later"));
  EXPECT_TRUE(later);
  world.reset();
  EXPECT_FALSE(later) << "its pump component went with the World";
  EXPECT_FALSE(later.Reset());
}

// While the pumps run: one removed does not run again in that frame, one added starts at the next.
TEST(SimServicesPump, PumpsRemovedOrAddedWhileThePumpsRunTakeEffectInOrder) {
  engine::World world;
  sim::SimServicesPump& pump = sim::SimServicesPump::Of(world);
  std::vector<std::string> calls;
  sim::SimServicesPump::Registration second;
  sim::SimServicesPump::Registration third;
  const sim::SimServicesPump::Registration first = pump.Add([&] {
    calls.push_back("first");
    if (second) {
      second.Reset();
      third = pump.Add([&] { calls.push_back("third"); });
    }
  });
  second = pump.Add([&] { calls.push_back("second"); });
  world.RunFrames(2);
  EXPECT_THAT(calls, ElementsAre("first", "first", "third"));
}

TEST(SimServicesPump, APumpThatRaisesIsLoggedAndTheOthersStillRun) {
  engine::World world;
  engine::LogCapture log(world.log());
  sim::SimServicesPump& pump = sim::SimServicesPump::Of(world);
  int ran = 0;
  const sim::SimServicesPump::Registration broken = pump.Add([] { throw std::runtime_error("fake broke"); });
  const sim::SimServicesPump::Registration counting = pump.Add([&] { ++ran; });
  world.RunFrames(2);
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(log.Count("fake broke"), 2u);
}

// A queue's pump is visited only in frames where a job of some queue may be due: then every
// queue pump runs, in order, between the every-frame pumps; in the frames between, none does.
// A job scheduled from another thread or by a job lowers the wake as one scheduled here does.
TEST(SimServicesPump, QueuePumpsRunOnlyInFramesWhereAJobMayBeDue) {
  engine::World world;
  sim::SimServicesPump& pump = sim::SimServicesPump::Of(world);
  sim::DueQueue first({.failureText = "first"});
  sim::DueQueue second({.failureText = "second"});
  std::vector<std::string> calls;
  auto pumpOf = [&](sim::DueQueue& queue, const char* name) {
    return pump.Add(queue, [&world, &calls, &queue, name] {
      calls.push_back(name);
      queue.Run(world.realtimeSinceStartup(), world.frameCount(), sim::Delivery::MainThread);
    });
  };
  const sim::SimServicesPump::Registration a = pumpOf(first, "first");
  const sim::SimServicesPump::Registration every = pump.Add([&] { calls.push_back("every"); });
  const sim::SimServicesPump::Registration b = pumpOf(second, "second");

  // One frame of 0.1 s: what its pumps did.
  auto frame = [&] {
    calls.clear();
    world.Step(0.1);
    return calls;
  };
  first.Schedule(0.25, 0, [&] {
    calls.push_back("job");
    first.Schedule(0.45, 0, [&] { calls.push_back("rescheduled"); });
  });
  EXPECT_THAT(frame(), ElementsAre("every"));
  EXPECT_THAT(frame(), ElementsAre("every"));
  EXPECT_THAT(frame(), ElementsAre("first", "job", "every", "second")) << "0.3: the job is due";
  EXPECT_DOUBLE_EQ(pump.clock()->now.load(), 0.3);
  EXPECT_EQ(pump.clock()->frame.load(), 3);
  EXPECT_THAT(frame(), ElementsAre("every"));
  EXPECT_THAT(frame(), ElementsAre("first", "rescheduled", "every", "second"));

  std::thread([&] { second.Schedule(0.65, 0, [&] { calls.push_back("from a thread"); }); }).join();
  EXPECT_THAT(frame(), ElementsAre("every"));
  EXPECT_THAT(frame(), ElementsAre("first", "every", "second", "from a thread"));
}

// With no every-frame pump and nothing queued, a frame calls no pump at all; a queue that held
// jobs before its pump was added is visited when they fall due.
TEST(SimServicesPump, AnIdleFrameCallsNoPumpAndEarlierJobsStillWake) {
  engine::World world;
  sim::SimServicesPump& pump = sim::SimServicesPump::Of(world);
  sim::DueQueue queue({.failureText = "queue"});
  int ran = 0;
  queue.Schedule(0.15, 0, [&] { ++ran; });
  int visits = 0;
  const sim::SimServicesPump::Registration r = pump.Add(queue, [&] {
    ++visits;
    queue.Run(world.realtimeSinceStartup(), world.frameCount(), sim::Delivery::MainThread);
  });
  world.Step(0.1);
  EXPECT_EQ(visits, 0);
  world.Step(0.1);
  EXPECT_EQ(visits, 1);
  EXPECT_EQ(ran, 1);
  world.RunFrames(5, 0.1);
  EXPECT_EQ(visits, 1);
}

}  // namespace
