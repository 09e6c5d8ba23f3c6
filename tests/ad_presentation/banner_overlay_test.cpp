// The strip behind the banner, made by the manager's overlay object: its height from the screen's
// dpi and its edge from the banner's position, always on, or following the banner within a
// quarter second of game time and standing still while the game is frozen.

#include "ad_presentation/banner_overlay.h"

#include <gtest/gtest.h>

#include "ads/ads_rig.h"
#include "engine/ui.h"

namespace {

using ads_test::AdsRig;

// Exact comparison works because the expected values 0, 0.5 and 1 have exact float forms; the
// strip's height does not and is checked with a tolerance.
bool Is(engine::Vector2 v, float x, float y) { return v.x == x && v.y == y; }

// The dpi is set before the manager exists, and the overlay settings go in through AddManager's
// callback, so the strip is built from them.
struct OverlayRig : AdsRig {
  explicit OverlayRig(bool always = true,
                      AdNetworks::BannerAdUnit::Position position = AdNetworks::BannerAdUnit::Position::Bottom) {
    world.screen().dpi = 480;
    AddManager([&](AdNetworksManager& m) {
      m.isShowBannerOverlayAlways = always;
      m.settingsDefault._bannerUnits._adUnit.adPosition = position;
      m.bannerOverlayBuilder = [](engine::GameObject& o) { o.AddComponent<BannerOverlay>(); };
    });
  }
  // The lookups start from the manager on each call and give null at the first missing link, so a
  // test may use them before the strip is built.
  BannerOverlay* overlay() const {
    engine::GameObject* object = manager->bannerOverlay();
    return object ? object->GetComponent<BannerOverlay>() : nullptr;
  }
  engine::GameObject* strip() const { return overlay() ? overlay()->_panel.get() : nullptr; }
  bool StripOn() const { return strip() && strip()->activeInHierarchy(); }
  engine::RectTransform* image() const {
    engine::GameObject* i = strip() ? strip()->FindChild(BannerOverlay::kImageName) : nullptr;
    return i ? i->GetComponent<engine::RectTransform>() : nullptr;
  }
};

TEST(BannerOverlay, AlwaysOnStripShowsOnceTheManagerIsUpBeforeAnyBannerAndStays) {
  OverlayRig rig;
  ASSERT_NE(rig.overlay(), nullptr);
  EXPECT_EQ(rig.strip(), nullptr) << "built only once the manager is initialised";
  rig.manager->InitializeMaxSdk();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.StripOn(); }, 10));
  // No banner has been shown yet, so the strip is on by its own setting.
  EXPECT_FALSE(rig.manager->IsBannerShowing());
  EXPECT_EQ(rig.manager->bannerOverlay()->name(), BannerOverlay::kObjectName);
  const engine::Canvas* canvas = rig.strip()->GetComponent<engine::Canvas>();
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->sortingOrder, 125);
  const engine::CanvasScaler* scaler = rig.strip()->GetComponent<engine::CanvasScaler>();
  ASSERT_NE(scaler, nullptr);
  EXPECT_EQ(scaler->uiScaleMode, engine::ScaleMode::ConstantPixelSize);
  EXPECT_EQ(scaler->referenceResolution.x, 1080);
  EXPECT_EQ(scaler->referenceResolution.y, 1920);
  const engine::Image* image = rig.image()->gameObject()->GetComponent<engine::Image>();
  EXPECT_EQ(image->color, (engine::Color{0, 0, 0, 0.7f}));

  // Showing and hiding a banner must not take the strip along. Two seconds each is eight of the
  // quarter-second periods within which a following strip would react.
  rig.manager->ShowBanner("", "", false);
  rig.world.StepSeconds(2);
  rig.manager->HideBanner();
  rig.world.StepSeconds(2);
  EXPECT_TRUE(rig.StripOn());
}

// 480 dpi / 3.2026143 is about 149.9 pixels, along the banner's edge and into the screen.
TEST(BannerOverlay, StripHeightFromDpiAtTheBannersEdge) {
  using Position = AdNetworks::BannerAdUnit::Position;
  // Edge is the vertical anchor and pivot: at 0 the strip grows upwards from the bottom, at 1
  // downwards from the top.
  for (const auto& [position, edge] : {std::pair{Position::Bottom, 0.0f}, std::pair{Position::Top, 1.0f}}) {
    SCOPED_TRACE(edge);
    OverlayRig rig(true, position);
    rig.manager->InitializeMaxSdk();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.StripOn(); }, 10));
    const engine::RectTransform* t = rig.image();
    ASSERT_NE(t, nullptr);
    EXPECT_NEAR(t->sizeDelta.y, 149.88, 0.01);
    // With the anchors at x 0 and 1, a width delta of 0 makes the strip exactly as wide as its
    // parent.
    EXPECT_EQ(t->sizeDelta.x, 0);
    EXPECT_TRUE(Is(t->anchorMin, 0, edge));
    EXPECT_TRUE(Is(t->anchorMax, 1, edge));
    EXPECT_TRUE(Is(t->pivot, 0.5f, edge));
    EXPECT_TRUE(Is(t->anchoredPosition, 0, 0));
  }
}

TEST(BannerOverlay, FollowingStripTracksTheBannerWithinAQuarterSecondButNotWhileFrozen) {
  OverlayRig rig(false);
  ASSERT_TRUE(rig.StartAndLoad());
  rig.manager->ShowBanner("", "", false);
  ASSERT_TRUE(rig.manager->IsBannerShowing());
  ASSERT_TRUE(rig.RunUntil([&] { return rig.StripOn(); }, 1));

  // The banner goes down without the manager switching the overlay object off.
  rig.banner()->Hide();
  ASSERT_FALSE(rig.manager->IsBannerShowing());
  // The limit of 0.3 s leaves 0.05 s for frame steps beyond the quarter second.
  ASSERT_TRUE(rig.RunUntil([&] { return !rig.StripOn(); }, 0.3));

  rig.world.set_timeScale(0);
  rig.banner()->Show(false);
  // The banner must really be back, or a strip that is off would prove nothing.
  ASSERT_TRUE(rig.RunUntil([&] { return rig.manager->IsBannerShowing(); }, 5));
  // A strip that followed in real time would have had twelve quarter-second periods to come on.
  rig.world.StepSeconds(3);
  EXPECT_FALSE(rig.StripOn()) << "frozen game time: the strip does not follow";
  // Once game time runs again, the strip catches up within the usual period.
  rig.world.set_timeScale(1);
  EXPECT_TRUE(rig.RunUntil([&] { return rig.StripOn(); }, 0.3));
}

}  // namespace
