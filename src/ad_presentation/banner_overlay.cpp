/*
 * Builds the strip once, then polls the ads manager to keep it matching the banner. Enabling the
 * component starts one coroutine, which waits for the manager, calls Create if there is no panel
 * yet, and then calls Synchronise after each fixed wait. _panel is the shared state: it marks the
 * build as done and is the object the polling switches.
 */
#include "ad_presentation/banner_overlay.h"

#include "ads/ad_networks_manager.h"
#include "ads/max_ads_banner_unit.h"
#include "engine/ui.h"
#include "engine/world.h"

float BannerOverlay::BannerHeight() {
  engine::World* world = engine::World::Current();
  // At 320 dpi this gives about 99.9 pixels; without a World the height is 0.
  return world ? world->screen().dpi / kDpiPerPixel : 0.0f;
}

void BannerOverlay::OnEnable() { StartCoroutine(Run()); }

engine::Task BannerOverlay::Run() {
  // On a later enable the panel exists, so the waits are skipped and polling starts at once.
  if (!_panel) {
    co_await engine::NextFrame();
    co_await engine::NextFrame();
    engine::WaitUntil initialized([] {
      AdNetworksManager* manager = AdNetworksManager::instance();
      return manager && manager->IsInitialized();
    });
    co_await initialized;
    // Checked again because Create is public and may have been called during the waits.
    if (!_panel) Create();
  }
  for (;;) {
    co_await engine::WaitForSeconds(kSyncSeconds);
    Synchronise();
  }
}

void BannerOverlay::Synchronise() {
  AdNetworksManager* manager = AdNetworksManager::instance();
  if (!_panel || !manager) return;
  if (manager->IsShowBannerOverlayAlways()) {
    if (!_panel->activeSelf()) _panel->SetActive(true);
  } else if (_panel->activeSelf() != manager->IsBannerShowing()) {
    _panel->SetActive(manager->IsBannerShowing());
  }
}

void BannerOverlay::Create() {
  bool bottom = true;
  if (AdNetworksManager* manager = AdNetworksManager::instance()) {
    if (AdNetworks::MaxAdsBannerUnit* banner = manager->GetBanner("")) {
      bottom = banner->adPosition == AdNetworks::BannerAdUnit::Position::Bottom;
    }
  }
  gameObject()->set_name(kObjectName);
  const engine::Screen& screen = world().screen();

  engine::GameObject* canvas = world().CreateGameObject(kCanvasName);
  canvas->SetParent(gameObject());
  canvas->AddComponent<engine::Canvas>([](engine::Canvas& c) {
    c.renderMode = engine::RenderMode::ScreenSpaceOverlay;
    c.sortingOrder = kSortingOrder;
  });
  canvas->AddComponent<engine::CanvasScaler>([&screen](engine::CanvasScaler& s) {
    s.uiScaleMode = engine::ScaleMode::ConstantPixelSize;
    s.referenceResolution = {static_cast<float>(screen.width), static_cast<float>(screen.height)};
    s.referencePixelsPerUnit = 100;
  });

  engine::GameObject* image = world().CreateGameObject(kImageName);
  image->SetParent(canvas);
  // Anchors and pivot share one edge, 0 for bottom and 1 for top, so the strip grows inward from
  // it. The anchors span 0 to 1 in x, which makes a zero width delta mean full width.
  const float edge = bottom ? 0.0f : 1.0f;
  image->AddComponent<engine::RectTransform>([edge](engine::RectTransform& t) {
    t.localScale = {1, 1};
    t.anchorMin = {0, edge};
    t.anchorMax = {1, edge};
    t.pivot = {0.5f, edge};
    t.sizeDelta = {0, BannerHeight()};
    t.anchoredPosition = {0, 0};
  });
  image->AddComponent<engine::Image>([](engine::Image& i) { i.color = {0, 0, 0, kAlpha}; });
  _panel = canvas;
}
