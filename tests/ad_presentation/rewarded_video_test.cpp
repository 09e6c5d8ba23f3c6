// The reward offers of the template's menus on the simulated phone with the whole start-up scene:
// an offer without a ready video hides itself, a watched video grants its reward through the
// template (the continue offer raises the level's limit by the configured extra moves, sets the
// wait-after-close status and closes its panel), and a skipped video changes nothing.

#include "ad_presentation/rewarded_video.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "ad_presentation/ads_controller.h"
#include "ads/ad_networks_manager.h"
#include "engine/ui.h"
#include "scene/startup_scene.h"
#include "sim/device.h"

namespace {

using platform::GameStatus;

// Boots a simulated phone with the start-up scene and plays the part of the player: open a menu,
// press the offer, wait for the video's result. An offer checks for a ready video as its menu
// opens, so the tests wait for a loaded video before they open one. The viewer's behaviour, fixed
// when the rig is made, decides whether the video is watched or skipped. The tests then compare
// the template's moves, lives, gems and status with their values before the press. The last test
// asks for a video through the controller instead of an offer.
struct OfferRig {
  explicit OfferRig(sim::ViewerBehaviour viewer = sim::ViewerBehaviour::WatchesToEnd, double rewardedLoadLatency = 1.0)
      : device(Options(viewer, rewardedLoadLatency)), world(device.world()) {
    device.Boot();
    world.StepSeconds(0.1);
  }
  // Static because it runs in the constructor's initialiser list, where it supplies the options
  // the device is built from.
  static sim::DeviceOptions Options(sim::ViewerBehaviour viewer, double rewardedLoadLatency) {
    sim::DeviceOptions o;
    o.mediation.defaultUnit.viewer = viewer;
    o.mediation.defaultUnit.watchSeconds = 5;
    // Two seconds is short of the five needed to watch to the end, so a viewer who closes early
    // earns no reward.
    o.mediation.defaultUnit.closeEarlySeconds = 2;
    o.mediation.defaultUnit.loadLatency = rewardedLoadLatency;
    o.gameTemplate.rewardedGems = 30;
    o.gameTemplate.rewardedExtraMoves = 5;
    return o;
  }

  // Inactive objects are searched too, because an offer sits in a closed menu or may have hidden
  // itself. The result is null when no offer has the name.
  RewardedVideo* Offer(const char* button) {
    for (RewardedVideo* v : world.FindObjectsOfType<RewardedVideo>(true)) {
      if (v->gameObject()->name() == button) return v;
    }
    return nullptr;
  }
  // The player opens the offer's menu afresh; true when the offer shows.
  bool Open(RewardedVideo* offer) {
    // The offer is switched on while its menu is off, so it becomes active only with the menu and
    // makes its check at that moment. Without this an offer that had hidden itself would stay
    // hidden when the menu opens again.
    engine::GameObject* menu = offer->gameObject()->parent();
    menu->SetActive(false);
    offer->gameObject()->SetActive(true);
    menu->SetActive(true);
    return offer->gameObject()->activeInHierarchy();
  }
  // Opens the menu, presses the offer and waits for its video's result.
  std::optional<bool> Press(RewardedVideo* offer) {
    // An empty result means that the offer did not show or that no result came within 30 s, which
    // keeps both apart from false, a video that ended without a reward.
    if (!Open(offer)) return std::nullopt;
    std::optional<bool> result;
    // Subscribed before the click so that the result cannot come too early to be seen.
    engine::Connection c = offer->onVideoResult.Subscribe([&](RewardedVideo::Offer, bool r) { result = r; });
    offer->gameObject()->GetComponent<engine::Button>()->Click();
    RunUntil([&] { return result.has_value(); }, 30);
    return result;
  }
  bool RunUntil(const std::function<bool()>& done, double seconds) {
    const double end = world.realtimeSinceStartup() + seconds;
    while (!done() && world.realtimeSinceStartup() < end) world.Step();
    // The condition is asked once more after the loop, so success in the very last frame still
    // counts.
    return done();
  }
  bool RewardedReady() {
    // The manager can be missing, and that counts as no video ready.
    AdNetworksManager* m = AdNetworksManager::instance();
    return m && m->RewardedVideoLoaded("");
  }

  // The device is declared before the world because the world is a reference taken from it.
  sim::Device device;
  engine::World& world;
};

TEST(RewardedVideo, AnOfferWithoutAReadyVideoHidesItselfUntilTheMenuOpensAgain) {
  OfferRig rig;
  RewardedVideo* gems = rig.Offer(scene::kRewardedOfferGems);
  ASSERT_NE(gems, nullptr);
  // The rig has run for only 0.1 s and a load takes one second, so no video can be ready yet.
  ASSERT_FALSE(rig.RewardedReady());
  EXPECT_FALSE(rig.Open(gems));
  EXPECT_FALSE(gems->gameObject()->activeSelf());
  ASSERT_TRUE(rig.RunUntil([&] { return rig.RewardedReady(); }, 30));
  EXPECT_FALSE(gems->gameObject()->activeSelf()) << "hidden until the scene enables it again";
  EXPECT_TRUE(rig.Open(gems));
}

TEST(RewardedVideo, WatchedContinueOfferRaisesTheLimitSetsTheStatusAndClosesThePanel) {
  OfferRig rig;
  sim::SimGameTemplate& game = rig.device.gameTemplate();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.RewardedReady(); }, 30));
  // The level is given 120 s, so it is still being played when the five-second video ends.
  ASSERT_TRUE(game.PlayLevel({.level = 1, .outcome = sim::SimLevelOutcome::Win, .playSeconds = 120}));
  ASSERT_TRUE(rig.RunUntil([&] { return game.gameStatus() == GameStatus::Playing; }, 10));
  ASSERT_EQ(game.movesLimit(), 20);
  RewardedVideo* offer = rig.Offer(scene::kRewardedOfferContinue);
  // A result of true means the video was watched to its end. The five extra moves from the rig's
  // options then raise the limit from 20 to 25.
  ASSERT_EQ(rig.Press(offer), std::optional<bool>(true));
  EXPECT_EQ(game.movesLimit(), 25);
  EXPECT_EQ(game.gameStatus(), GameStatus::WaitingAfterPopupClosed);
  EXPECT_FALSE(offer->gameObject()->parent()->activeSelf());
}

TEST(RewardedVideo, WatchedGemsAndLifeOffersGrantThroughTheTemplate) {
  OfferRig rig;
  sim::SimGameTemplate& game = rig.device.gameTemplate();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.RewardedReady(); }, 30));
  const int gems = game.gems();
  ASSERT_EQ(rig.Press(rig.Offer(scene::kRewardedOfferGems)), std::optional<bool>(true));
  EXPECT_EQ(game.gems(), gems + 30);

  // Two lives are spent and one must come back, which tells a grant of one life from a refill.
  game.SpendLives(2);
  const int lives = game.lives();
  // The gems offer has used up the loaded video, so the life offer has to wait for the next one.
  ASSERT_TRUE(rig.RunUntil([&] { return rig.RewardedReady(); }, 30));
  RewardedVideo* life = rig.Offer(scene::kRewardedOfferLife);
  ASSERT_EQ(rig.Press(life), std::optional<bool>(true));
  EXPECT_EQ(game.lives(), lives + 1);
  EXPECT_EQ(game.gameStatus(), GameStatus::WaitingAfterPopupClosed);
  EXPECT_FALSE(life->gameObject()->parent()->activeSelf());
}

TEST(RewardedVideo, SkippedVideoChangesNothing) {
  for (const char* button : {scene::kRewardedOfferContinue, scene::kRewardedOfferLife, scene::kRewardedOfferGems}) {
    SCOPED_TRACE(button);
    // Each offer gets a new device, so nothing left by one offer can hide a change made by the
    // next.
    OfferRig rig(sim::ViewerBehaviour::ClosesEarly);
    sim::SimGameTemplate& game = rig.device.gameTemplate();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.RewardedReady(); }, 30));
    ASSERT_TRUE(game.PlayLevel({.level = 1, .outcome = sim::SimLevelOutcome::Win, .playSeconds = 120}));
    ASSERT_TRUE(rig.RunUntil([&] { return game.gameStatus() == GameStatus::Playing; }, 10));
    // With one life spent, a life granted by mistake would raise the count and be noticed.
    game.SpendLives(1);
    const int gems = game.gems();
    const int lives = game.lives();
    RewardedVideo* offer = rig.Offer(button);
    // Comparing with false also proves that the offer was shown and its video ended, since an
    // offer that did not open gives an empty result.
    ASSERT_EQ(rig.Press(offer), std::optional<bool>(false));
    EXPECT_EQ(game.movesLimit(), 20);
    EXPECT_EQ(game.gameStatus(), GameStatus::Playing);
    EXPECT_EQ(game.gems(), gems);
    EXPECT_EQ(game.lives(), lives);
    EXPECT_TRUE(offer->gameObject()->parent()->activeSelf()) << "the panel stays open";
  }
}

TEST(AdsController, ShowsARewardedVideoOnlyWhenOneIsLoaded) {
  OfferRig rig;
  AdsController* controller = rig.world.CreateGameObject("AdsController")->AddComponent<AdsController>();
  EXPECT_FALSE(AdsController::THIS());
  // No video has loaded at this point, and the second that follows gives an unwanted message time
  // to appear.
  controller->ShowRewardedAds();
  rig.world.StepSeconds(1);
  EXPECT_EQ(rig.device.nativeDialogs().records().size(), 0u) << "nothing, not the not-ready message";
  ASSERT_TRUE(rig.RunUntil([&] { return rig.RewardedReady(); }, 30));
  controller->ShowRewardedAds();
  EXPECT_TRUE(rig.RunUntil([&] { return rig.device.mediation().fullscreenShowing(); }, 10));
}

}  // namespace
