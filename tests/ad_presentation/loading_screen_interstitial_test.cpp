// An interstitial shown behind the loading screen on the simulated device: the manager prepares
// the screen from the unit, the unit hands over to it, and the advert's close hides it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ad_presentation/loading_screen_popup.h"
#include "ad_presentation/loading_screen_popup_layout.h"
#include "ads/ads_rig.h"
#include "engine/ui.h"

namespace {

using ads_test::AdsRig;
using ads_test::kInter;
using ads_test::kWithManager;
using ads_test::Status;

// Follows one interstitial from the request to its close, with the loading screen between the
// manager and the unit. The request puts the screen's panel up first, and the service's show comes
// only after the screen hands over. The panel then stays up behind the advert until the close
// takes it down. Each case sets the ad-break switch and the delay expected from it, and a separate
// test covers a request made while the unit is still loading.
struct Case {
  const char* name;
  bool adBreak;
  double handOverAfter;  // seconds of real time from the request to the service's show
};

class LoadingScreenInterstitial : public testing::TestWithParam<Case> {};

TEST_P(LoadingScreenInterstitial, ShowsTheAdvertBehindTheScreenAndHidesItOnClose) {
  const Case& c = GetParam();
  sim::DeviceOptions options = ads_test::UnitOptions();
  options.mediation.defaultUnit.viewer = sim::ViewerBehaviour::ClosesEarly;  // closes after 3 s
  // The switch is set in the setup callback, on the settings the manager will use, so that the
  // later request picks the screen's mode from it.
  AdsRig rig(kWithManager, options, [&](AdNetworksManager& m) {
    m.settingsDefault._interstitialUnits._adUnit._isShowAdsBreakPopup = c.adBreak;
  });
  // A screen has to be registered before the request, because without one the units show their
  // adverts by another path.
  LoadingScreenPopup* screen = BuildLoadingScreenPopup(rig.world);
  ASSERT_EQ(LoadingScreenPopup::instance(), screen);
  ASSERT_TRUE(rig.RunUntilLoaded());
  engine::GameObject* panel = screen->_panel.get();
  engine::Text* countdown = screen->_textCountdown.get();

  int closed = 0;
  const double requested = rig.now();
  rig.manager->ShowInterstitial([&] { ++closed; });
  EXPECT_EQ(screen->isAdsBreak(), c.adBreak);
  EXPECT_TRUE(panel->activeSelf());
  EXPECT_EQ(rig.CountAds("interstitial : Show with spinner..."), 1u);
  EXPECT_TRUE(rig.ShowsOf(kInter).empty()) << "the screen decides when the advert shows";

  ASSERT_TRUE(rig.RunUntil([&] { return !rig.ShowsOf(kInter).empty(); }, 10));
  // The tolerance is one and a half frames at 60 frames per second. A plain advert is expected
  // about 0.033 s after the request and an ad break about 2.517 s after it.
  EXPECT_NEAR(rig.now() - requested, c.handOverAfter, 1.5 / 60);
  // The ad break has counted down to its last number by now, while the plain mode leaves the text
  // empty.
  EXPECT_EQ(countdown->text, c.adBreak ? "0" : "");
  EXPECT_EQ(rig.inter()->loadStatus(), Status::showing);
  EXPECT_EQ(rig.CountAds("interstitial : SHOW AFTER spinner"), 1u);
  EXPECT_TRUE(panel->activeSelf()) << "the panel stays up behind the advert";

  ASSERT_TRUE(rig.RunUntil([&] { return closed > 0; }, 10));
  EXPECT_FALSE(panel->activeSelf());
  EXPECT_FALSE(screen->isShowing());
  EXPECT_EQ(closed, 1);
  const std::vector<std::string> texts = rig.log.texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "###Spinner: Show Action!"), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "##### HIDE"), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "###Spinner: FAIL Action!"), 0);
  EXPECT_EQ(rig.inter()->onStatusChanged.size(), 0u) << "the screen no longer listens to the unit";
  EXPECT_EQ(rig.CountAds("interstitial : Can't show AFTER spinner"), 0u);
}

INSTANTIATE_TEST_SUITE_P(LoadingScreenPopup, LoadingScreenInterstitial,
                         testing::Values(Case{"PlainInterstitial", false, 2.0 / 60},
                                         Case{"AdBreak", true, 2.5 + 1.0 / 60}),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// The request has to fall while the unit is loading, so the run stops at the first frame where the
// manager is initialised and the status is still loading. The refusal must leave the panel down.
TEST(LoadingScreenInterstitialRefusal, AnUnloadedUnforcedInterstitialIsRefusedWithoutTheScreen) {
  AdsRig rig(kWithManager);
  LoadingScreenPopup* screen = BuildLoadingScreenPopup(rig.world);
  rig.world.Step();
  ASSERT_TRUE(
      rig.RunUntil([&] { return rig.manager->IsInitialized() && rig.inter()->loadStatus() == Status::loading; }));
  rig.manager->ShowInterstitial();
  EXPECT_EQ(rig.CountAds("interstitial : Can't show with spinner (not loaded)"), 1u);
  EXPECT_FALSE(screen->_panel.get()->activeSelf());
  EXPECT_FALSE(screen->isShowing());
}

}  // namespace
