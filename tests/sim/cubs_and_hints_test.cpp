// The simulated template's cubs and lamp taps during a level's play, as the timeline and the
// summary show them: cubs freed on a cub level and counted by its target, hints shown once per
// power-up across levels.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/cub.h"
#include "sim/device.h"
#include "sim/session_report.h"

namespace {

TEST(SimCubsAndHints, ACubLevelFreesItsCubsAndEachHintShowsOnce) {
  sim::DeviceOptions options;
  options.verbose = false;
  options.gameTemplate.cubEverySeconds = 4;
  options.gameTemplate.lampTaps = {Powerups::FIRE, Powerups::FIRE, Powerups::GROW};
  sim::Device device(options);
  std::vector<std::string> lines;
  sim::SessionSummary summary;
  device.events().AddListener([&](const sim::SessionEvent& e) {
    summary.Observe(e);
    if (e.category != sim::ev::kGame) return;
    if (e.name == "cub" || e.name == "targets" || e.name == "lamp") {
      std::string line = e.name;
      for (const auto& [k, v] : e.fields) line += " " + k + "=" + v;
      lines.push_back(line);
    }
  });
  device.Boot();
  sim::SimGameTemplate& game = device.gameTemplate();
  // Level 2 is a cub level with 3 cubs to rescue; 20 s of play free them at 4, 8 and 12 s.
  ASSERT_TRUE(game.PlayLevel({2}));
  device.world().StepSeconds(2 + 9);
  EXPECT_EQ(device.world().FindObjectsOfType<Cub>().size(), 2u);
  device.world().StepSeconds(20);
  ASSERT_FALSE(game.busy());
  EXPECT_TRUE(device.world().FindObjectsOfType<Cub>().empty());  // the level's cubs went with it
  ASSERT_TRUE(game.PlayLevel({3}));
  device.world().StepSeconds(30);

  const std::vector<std::string> expected = {
      "lamp level=2 powerup=FIRE hint=shown",           "lamp level=2 powerup=FIRE hint=not_shown",
      "lamp level=2 powerup=GROW hint=shown",           "cub level=2 n=1 x=-2.0 y=3.0",
      "targets level=2 count=1 total=3 complete=false", "cub level=2 n=2 x=-1.2 y=3.0",
      "targets level=2 count=2 total=3 complete=false", "cub level=2 n=3 x=-0.4 y=3.0",
      "targets level=2 count=3 total=3 complete=true",  "lamp level=3 powerup=FIRE hint=not_shown",
      "lamp level=3 powerup=FIRE hint=not_shown",       "lamp level=3 powerup=GROW hint=not_shown",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(summary.cubsFreed, 3);
  EXPECT_EQ(summary.targetsCompleted, 1);
  EXPECT_EQ(summary.lampTaps, 6);
  EXPECT_EQ(summary.hintsShown, 2);
}

}  // namespace
