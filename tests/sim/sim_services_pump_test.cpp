#include "sim/sim_services_pump.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
  pump.Add([&] { calls.push_back("a"); });
  const sim::SimServicesPump::Token b = pump.Add([&] { calls.push_back("b"); });
  world.Step();
  EXPECT_THAT(calls, ElementsAre("a", "b"));

  world.LoadScene("next");
  pump.Remove(b);
  world.Step();
  EXPECT_THAT(calls, ElementsAre("a", "b", "a"));
}

TEST(SimServicesPump, APumpThatRaisesIsLoggedAndTheOthersStillRun) {
  engine::World world;
  engine::LogCapture log(world.log());
  sim::SimServicesPump& pump = sim::SimServicesPump::Of(world);
  int ran = 0;
  pump.Add([] { throw std::runtime_error("fake broke"); });
  pump.Add([&] { ++ran; });
  world.RunFrames(2);
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(log.Count("fake broke"), 2u);
}

}  // namespace
