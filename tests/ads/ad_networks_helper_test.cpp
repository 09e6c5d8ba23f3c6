/*
 * Drives the helper's timing, connectivity, clock and lookup functions on a simulated world whose
 * time moves only when a test steps it. Each test builds its own rig, takes the helper from a
 * manager, and records callback runs in local variables that it checks between steps. Most tests
 * keep the manager from starting itself; the service-delay test initializes it explicitly, because
 * that delay depends on the start.
 */
#include "ads/ad_networks_helper.h"

#include <gtest/gtest.h>

#include <vector>

#include "ads/ad_networks_manager.h"
#include "ads_rig.h"

namespace {

using ads_test::AdsRig;

AdNetworksManager* IdleManager(AdsRig& rig) {
  return rig.AddManager([](AdNetworksManager& m) { m.autoInitialize = false; });
}

TEST(AdNetworksHelper, ActionDelayedWaitsInRealTimeAndNeverRunsInTheCallingFrame) {
  AdsRig rig;
  AdNetworksHelper& helper = IdleManager(rig)->helper();
  std::vector<double> ran;
  // With game time frozen, the 2 s action can come due only if the delay is counted in real time.
  rig.world.set_timeScale(0);
  const int64_t frame = rig.world.frameCount();
  // Stores a frame difference, so a zero delay must give 1: the next frame, not the calling one.
  helper.ActionDelayed([&] { ran.push_back(static_cast<double>(rig.world.frameCount() - frame)); }, 0);
  helper.ActionDelayed([&] { ran.push_back(rig.world.realtimeSinceStartup()); }, 2);
  helper.ActionDelayed({}, 1);  // an empty action is skipped
  EXPECT_TRUE(ran.empty());
  rig.world.Step();
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0], 1);
  rig.world.StepSeconds(2.1);
  ASSERT_EQ(ran.size(), 2u) << "the frozen game does not hold it";
  EXPECT_NEAR(ran[1], 2.0, 0.02);
}

TEST(AdNetworksHelper, WaitInternetConnectionRunsOnceTheNetworkIsBack) {
  AdsRig rig;
  AdNetworksHelper& helper = IdleManager(rig)->helper();
  int now = 0;
  helper.WaitInternetConnection([&] { ++now; });
  EXPECT_EQ(now, 1) << "reachable: before the call returns";

  auto& reachability = rig.world.application().internetReachability;
  reachability = engine::NetworkReachability::NotReachable;
  int later = 0;
  helper.WaitInternetConnection([&] { ++later; });
  rig.world.StepSeconds(12);
  EXPECT_EQ(later, 0);
  reachability = engine::NetworkReachability::ReachableViaCarrierDataNetwork;
  // The wait may notice the network only at a periodic check, so the step allows just over 5 s for
  // it.
  rig.world.StepSeconds(5.05);
  EXPECT_EQ(later, 1);
  rig.world.StepSeconds(20);
  EXPECT_EQ(later, 1);
}

TEST(AdNetworksHelper, ActionDelayedMaxDependsGivesTheServiceASecondAfterTheStart) {
  AdsRig rig;
  AdNetworksManager* manager = rig.AddManager();
  manager->InitializeMaxSdk();
  ASSERT_TRUE(rig.RunUntil([&] { return manager->IsInitialized(); }, 5));
  rig.world.StepSeconds(0.5);
  double start = rig.world.realtimeSinceStartup();
  // -1 means the callback has not run, so a missing call fails the range check.
  double ranAfter = -1;
  manager->helper().ActionDelayedMaxDepends([&] { ranAfter = rig.world.realtimeSinceStartup() - start; });
  rig.world.StepSeconds(1.5);
  EXPECT_NEAR(ranAfter, 1.0, 0.02);

  // By now about 0.5 + 1.5 + 8 = 10 s have passed since initialization, so the extra second no
  // longer applies and the action runs on the next 1/60 s frame.
  rig.world.StepSeconds(8);
  start = rig.world.realtimeSinceStartup();
  ranAfter = -1;
  manager->helper().ActionDelayedMaxDepends([&] { ranAfter = rig.world.realtimeSinceStartup() - start; });
  rig.world.Step();
  EXPECT_NEAR(ranAfter, 1.0 / 60, 0.001);
}

TEST(AdNetworksHelper, CurrentTimeCountsWholeSecondsSince2017) {
  sim::DeviceOptions o = ads_test::FastOptions();
  // 00:01:40 on 1 January 2017 is 60 + 40 = 100 s after the epoch.
  o.clockStart = engine::DateTime::FromCivil(2017, 1, 1, 0, 1, 40);
  AdsRig rig(o);
  AdNetworksHelper& helper = IdleManager(rig)->helper();
  EXPECT_EQ(helper.CurrentTime(), 100);
  // At about 100.9 s, rounding would give 101.
  rig.world.StepSeconds(0.9);
  EXPECT_EQ(helper.CurrentTime(), 100) << "truncated";
}

TEST(AdNetworksHelper, FindsObjectsByQualifiedTypeNameAndKeepsTheCallbackObjectWithTheManager) {
  AdsRig rig;
  AdNetworksManager* manager = IdleManager(rig);
  EXPECT_EQ(AdNetworksHelper::FindGameObjectOfType("AdNetworksManager"), manager->gameObject());
  EXPECT_EQ(AdNetworksHelper::FindGameObjectOfType("NoSuchType"), nullptr);
  EXPECT_EQ(AdNetworksHelper::FindGameObjectOfType(""), nullptr);

  engine::GameObject* callbacks = rig.world.CreateGameObject("MaxSdkCallbacks");
  manager->helper().FindAndProtectMaxSdkCallbacks(*manager);
  EXPECT_EQ(callbacks->parent(), manager->gameObject());
}

}  // namespace
