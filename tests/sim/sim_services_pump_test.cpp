#include "sim/sim_services_pump.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/world.h"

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

}  // namespace
