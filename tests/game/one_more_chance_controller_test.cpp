// The one-more-chance component answering the pre-failed popup of the simulated template: a paid
// continue needs the full price, a video continue follows the rewarded video's outcome (through
// the rewarded entry point, or the manager without one), and no loaded video leaves the popup
// unanswered until the player gives up.

#include "game/one_more_chance_controller.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ads/ad_networks_manager_conts.h"
#include "ads/ads_rig.h"

namespace {

using sim::SimLevelOutcome;
using sim::SimReviveChoice;

struct ChanceCase {
  const char* name;
  SimReviveChoice choice;
  int gems;
  sim::ViewerBehaviour viewer;
  bool entryPoint;  // AdNetworksManagerConts in the scene
  bool videoLoads;
  const char* revivedBy;  // null: not revived
  int gemsAfter;          // a won level pays 5
  // The template's line for how the continue ended when it was not granted: a refusal at once
  // and a popup left open until the player gives up look alike otherwise.
  const char* declinedBy = nullptr;
};

void PrintTo(const ChanceCase& c, std::ostream* os) { *os << c.name; }

class OneMoreChance : public testing::TestWithParam<ChanceCase> {};

TEST_P(OneMoreChance, AnswersThePreFailedPopup) {
  const ChanceCase& c = GetParam();
  sim::DeviceOptions options = ads_test::FastOptions();
  options.mediation.defaultUnit.viewer = c.viewer;
  if (!c.videoLoads) options.mediation.defaultUnit.fillProbability = 0;
  ads_test::AdsRig rig(options);
  std::vector<std::string> revived;
  rig.device.events().AddListener([&](const sim::SessionEvent& e) {
    if (e.Is(sim::ev::kGame, "revived")) revived.push_back(e.fields.at(1).second);
  });
  rig.AddManager();
  if (c.entryPoint) rig.world.CreateGameObject("AdNetworksManagerConts")->AddComponent<AdNetworksManagerConts>();
  rig.world.CreateGameObject("OneMoreChanceController")->AddComponent<OneMoreChanceController>();
  if (c.videoLoads) {
    ASSERT_TRUE(rig.StartAndLoad());
  } else {
    rig.manager->InitializeMaxSdk();
  }

  sim::SimGameTemplate& game = rig.device.gameTemplate();
  bool idle = false;
  const engine::Connection idleConnection = game.onIdle.Subscribe([&] { idle = true; });
  game.SetGems(c.gems);
  ASSERT_TRUE(game.PlayLevel({.level = 1,
                              .outcome = SimLevelOutcome::Fail,
                              .playSeconds = 5,
                              .revive = c.choice,
                              .afterRevive = SimLevelOutcome::Win,
                              .afterReviveSeconds = 5}));
  ASSERT_TRUE(rig.RunUntil([&] { return idle; }, 200));

  EXPECT_EQ(revived, c.revivedBy ? std::vector<std::string>{c.revivedBy} : std::vector<std::string>{});
  EXPECT_EQ(game.gems(), c.gemsAfter);
  EXPECT_EQ(game.lives(), c.revivedBy ? 5 : 4);
  EXPECT_EQ(game.ignoredReviveAnswers(), 0);
  // A video continue with a video loaded shows it once, whatever the viewer does.
  if (c.choice == SimReviveChoice::Video && c.videoLoads) {
    EXPECT_EQ(rig.ShowsAtService(ads_test::kRewarded), 1);
  }
  if (c.declinedBy) {
    EXPECT_TRUE(rig.log.Contains(c.declinedBy)) << c.declinedBy;
  }
}

using VB = sim::ViewerBehaviour;
INSTANTIATE_TEST_SUITE_P(
    OneMoreChanceController, OneMoreChance,
    testing::Values(ChanceCase{"PaidWithTheExactPrice", SimReviveChoice::Gems, 20, VB::WatchesToEnd, true, true, "gems",
                               5},
                    ChanceCase{"OneGemShort", SimReviveChoice::Gems, 19, VB::WatchesToEnd, true, true, nullptr, 19,
                               "the continue with gems was not granted: declined"},
                    ChanceCase{"VideoWatched", SimReviveChoice::Video, 0, VB::WatchesToEnd, true, true, "video", 5},
                    ChanceCase{"VideoClosedEarly", SimReviveChoice::Video, 0, VB::ClosesEarly, true, true, nullptr, 0,
                               "the revive video brought no reward"},
                    ChanceCase{"VideoThroughTheManagerWithoutTheEntryPoint", SimReviveChoice::Video, 0,
                               VB::WatchesToEnd, false, true, "video", 5},
                    ChanceCase{"NoVideoLoadedLeavesThePopupOpenUntilThePlayerGivesUp", SimReviveChoice::Video, 0,
                               VB::WatchesToEnd, true, false, nullptr, 0, "no answer to the revive video: declined"}),
    [](const testing::TestParamInfo<ChanceCase>& p) { return std::string(p.param.name); });

}  // namespace
