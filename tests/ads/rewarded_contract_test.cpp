// The rewarded contract: the callback of a show gets true exactly when the reward arrived before
// the ad was hidden, false when it did not or the show could not start, nothing when ads are not
// allowed, the error callback instead when display fails and one was given; never two calls.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ads/ads_rig.h"

namespace {

using ads_test::AdsRig;
using ads_test::kRewarded;
using ads_test::kWithManager;
using ads_test::Status;

enum class Path {
  Manager,       // AdNetworksManager::ShowRewardedVideo on a loaded unit
  UnitUnloaded,  // the unit's own show while it is still loading
};

struct RewardedCase {
  const char* name;
  sim::ViewerBehaviour viewer;
  bool withErrorCallback;
  bool offline;
  bool allowed;
  Path path;
  bool backgroundDelivery;
  // Expected calls: the reward callback's values, and the error callback's count.
  std::vector<bool> rewards;
  int errors;
};

TEST(RewardedContract, OneAnswerPerShow) {
  using sim::ViewerBehaviour;
  // One case to a line or two, laid out by hand.
  // clang-format off
  const RewardedCase cases[] = {
      {"reward then hidden gives true", ViewerBehaviour::WatchesToEnd, false, false, true, Path::Manager, false, {true}, 0},
      {"... also when the service calls from another thread", ViewerBehaviour::WatchesToEnd, true, false, true,
       Path::Manager, true, {true}, 0},
      {"hidden without reward gives false", ViewerBehaviour::ClosesEarly, false, false, true, Path::Manager, false,
       {false}, 0},
      {"display failure with an error callback calls only that", ViewerBehaviour::DisplayFails, true, false, true,
       Path::Manager, false, {}, 1},
      {"display failure without an error callback gives false", ViewerBehaviour::DisplayFails, false, false, true,
       Path::Manager, false, {false}, 0},
      {"not loaded and offline gives false", ViewerBehaviour::WatchesToEnd, true, true, true, Path::UnitUnloaded, false,
       {false}, 0},
      {"not allowed calls nothing", ViewerBehaviour::WatchesToEnd, true, false, false, Path::UnitUnloaded, false, {}, 0},
  };
  // clang-format on
  for (const RewardedCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim::DeviceOptions options = ads_test::UnitOptions();
    options.mediation.defaultUnit.viewer = c.viewer;
    options.mediation.backgroundDelivery = c.backgroundDelivery;
    // Off the main thread, the events really overlap the frames.
    options.concurrentDelivery = options.settleDeliveriesEachFrame = c.backgroundDelivery;
    if (c.path == Path::UnitUnloaded) options.mediation.defaultUnit.loadLatency = 20;
    AdsRig rig(kWithManager, options);
    bool allowed = true;
    rig.manager->AddAdsAllowChecker([&] { return allowed; });

    std::vector<bool> rewards;
    int errors = 0;
    std::vector<bool> announced;
    auto onReward = [&](bool r) { rewards.push_back(r); };
    std::function<void()> onError;
    if (c.withErrorCallback) onError = [&] { ++errors; };

    engine::Connection announcing;
    if (c.path == Path::Manager) {
      ASSERT_TRUE(rig.RunUntilLoaded());
      announcing = rig.rewarded()->OnRewardVideoWatched.Subscribe([&](bool r) { announced.push_back(r); });
      allowed = c.allowed;
      rig.manager->ShowRewardedVideo(onReward, "", false, "", onError);
    } else {
      ASSERT_TRUE(rig.RunUntil([&] { return rig.rewarded() && rig.rewarded()->loadStatus() == Status::loading; }));
      announcing = rig.rewarded()->OnRewardVideoWatched.Subscribe([&](bool r) { announced.push_back(r); });
      allowed = c.allowed;
      rig.SetOnline(!c.offline);
      rig.rewarded()->SetOnErrorCallback(onError);
      rig.rewarded()->Show(onReward, false);
    }
    // Long enough for the ad to end, the unit to reload and anything late to arrive.
    rig.world.StepSeconds(60);
    EXPECT_EQ(rewards, c.rewards);
    EXPECT_EQ(errors, c.errors);
    // The unit's own event follows the callback, once per answered show.
    EXPECT_EQ(announced, c.rewards);
  }
}

TEST(RewardedContract, ForcedShowWhoseWaitFailsCallsNothing) {
  sim::DeviceOptions options = ads_test::UnitOptions();
  options.mediation.defaultUnit.loadLatency = 200;
  AdsRig rig(kWithManager, options);
  ASSERT_TRUE(rig.RunUntil([&] { return rig.rewarded() && rig.rewarded()->loadStatus() == Status::loading; }));
  int calls = 0;
  rig.rewarded()->Show([&](bool) { ++calls; }, true);
  rig.world.StepSeconds(95);
  EXPECT_EQ(rig.CountAds("rewarded : Wait FAIL ("), 1u);
  EXPECT_EQ(calls, 0);
}

TEST(RewardedContract, RewardOfAnotherUnitDoesNotCount) {
  // A second rewarded unit whose id does not contain the first one's: its reward is its own.
  sim::DeviceOptions options = ads_test::UnitOptions();
  options.mediation.units["zz-other-rewarded"] = options.mediation.defaultUnit;
  options.mediation.units["zz-other-rewarded"].viewer = sim::ViewerBehaviour::WatchesToEnd;
  options.mediation.units[kRewarded] = options.mediation.defaultUnit;
  options.mediation.units[kRewarded].viewer = sim::ViewerBehaviour::ClosesEarly;
  AdsRig rig(kWithManager, options, [](AdNetworksManager& m) {
    AdNetworks::MaxAdsRewardedAdUnit other;
    other._name = "other";
    other.identifierAndroid = "zz-other-rewarded";
    m.settingsDefault._rewardedVideoUnits._adUnitsCustom.push_back(other);
  });
  ASSERT_TRUE(rig.RunUntilLoaded());
  ASSERT_TRUE(rig.RunUntil([&] { return rig.manager->GetRewardedVideo("other")->IsLoaded(); }));
  std::optional<bool> defaultResult;
  std::optional<bool> otherResult;
  rig.manager->ShowRewardedVideo([&](bool r) { otherResult = r; }, "other", false, "", {});
  rig.world.StepSeconds(15);
  rig.manager->ShowRewardedVideo([&](bool r) { defaultResult = r; }, "", false, "", {});
  rig.world.StepSeconds(15);
  EXPECT_EQ(otherResult, std::optional<bool>(true));
  EXPECT_EQ(defaultResult, std::optional<bool>(false));
}

TEST(RewardedContract, UnitWithoutIdentifierForwardsTheShowAndItsErrorCallback) {
  sim::DeviceOptions options = ads_test::UnitOptions();
  options.mediation.defaultUnit.viewer = sim::ViewerBehaviour::DisplayFails;
  AdsRig rig(kWithManager, options, [](AdNetworksManager& m) {
    AdNetworks::MaxAdsRewardedAdUnit noId;
    noId._name = "shop";
    m.settingsDefault._rewardedVideoUnits._adUnitsCustom.push_back(noId);
  });
  ASSERT_TRUE(rig.RunUntilLoaded());
  AdNetworks::MaxAdsRewardedAdUnit* shop = rig.manager->GetRewardedVideo("shop");
  ASSERT_NE(shop, rig.rewarded());
  EXPECT_TRUE(shop->IsLoaded()) << "answers for the default unit";
  int rewards = 0;
  int errors = 0;
  shop->SetOnErrorCallback([&] { ++errors; });
  shop->Show([&](bool) { ++rewards; }, false);
  rig.world.StepSeconds(10);
  EXPECT_EQ(rig.ShowsOf(kRewarded).size(), 1u);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(rewards, 0);
}

TEST(RewardedContract, RewardedShowProceedsWithAdsDisabledByThePlayer) {
  AdsRig rig(kWithManager);
  ASSERT_TRUE(rig.RunUntilLoaded());
  rig.manager->DisableAds();
  std::optional<bool> result;
  rig.manager->ShowRewardedVideo([&](bool r) { result = r; }, "", false, "", {});
  rig.world.StepSeconds(15);
  EXPECT_EQ(result, std::optional<bool>(true));
}

}  // namespace
