/*
 * Checks how the placement text sent with a show is put together and where its base comes from.
 * The first two tests call the static Placements functions directly. The last one takes the base
 * from remote config through the manager and follows it into a show and its reported impression.
 */
#include "ads/placements.h"

#include <gtest/gtest.h>

#include <string>

#include "ads_rig.h"
#include "remote_identity/firebase_initializer.h"
#include "remote_identity/firebase_remote_config_controller.h"

namespace {

using ads_test::AdsRig;

TEST(Placements, BeforeRetrievalEveryShowCarriesTheInvalidPlacement) {
  engine::World world;
  // A custom placement alone does not show: without a base, the invalid marker is returned on its
  // own.
  Placements::AddPlacementCustom("a", "x");
  EXPECT_EQ(Placements::Get(), "max_placement_invalid");
}

TEST(Placements, TheBasePlacementIsFollowedByTheCustomOnesInInsertionOrder) {
  engine::World world;
  Placements::Set("lvl");
  EXPECT_EQ(Placements::Get(), "lvl") << "no custom part without custom placements";
  Placements::AddPlacementCustom("a", "x");
  Placements::AddPlacementCustom("b", "");  // filed under "plc_1"
  EXPECT_EQ(Placements::Get(), "lvl|a b");
  Placements::AddPlacementCustom("c", "");  // "plc_2"
  // Reusing a key overwrites its value in place: "B" replaces "b" under "plc_1" and "A" replaces
  // "a" under "x", so "a b c" reads "A B c".
  Placements::AddPlacementCustom("B", "plc_1");
  Placements::AddPlacementCustom("A", "x");
  EXPECT_EQ(Placements::Get(), "lvl|A B c") << "a replaced value keeps its place";
}

TEST(Placements, RetrievalWaitsForTheRemoteUpdateAndShowsCarryThePlacement) {
  sim::DeviceOptions o = ads_test::FastOptions();
  // Remote values belong to the device options, so they are set before the rig is built from them.
  o.analytics.remoteValues["max_placement"] = "remote_plc";
  AdsRig rig(o);
  rig.world.CreateGameObject("FirebaseInitializer")->AddComponent<FirebaseInitializer>();
  rig.world.CreateGameObject("FirebaseRemoteConfigController")->AddComponent<FirebaseRemoteConfigController>();
  rig.AddManager();
  rig.world.Step();  // the manager's first frame starts the retrieval
  EXPECT_EQ(Placements::Get(), "max_placement_invalid");

  ASSERT_TRUE(rig.RunUntil([] { return FirebaseRemoteConfigController::instance()->isUpdated(); }, 10));
  // One more frame after the update lets the waiting retrieval notice it and store the value.
  rig.world.Step();
  EXPECT_TRUE(rig.log.Contains("###Retrieved placement: remote_plc"));
  EXPECT_EQ(Placements::Get(), "remote_plc");

  ASSERT_TRUE(rig.StartAndLoad());
  rig.manager->ShowInterstitial();
  rig.world.StepSeconds(1);
  ASSERT_EQ(rig.device.mediation().shows().size(), 1u);
  EXPECT_EQ(rig.device.mediation().shows()[0].placement, "remote_plc");
  ASSERT_EQ(rig.Impressions().size(), 1u);
  // The index is zero-based and depends on the order of the impression's parameters; adding one
  // before the placement would shift it.
  EXPECT_EQ(ads_test::TextOf(rig.Impressions()[0].parameters[8]), "remote_plc");
}

}  // namespace
