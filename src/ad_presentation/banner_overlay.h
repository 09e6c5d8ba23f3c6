#pragma once
// The dark, semi-transparent strip behind the banner: a full-width strip of the banner's expected
// height at the default banner's edge (bottom or top), kept in step with the banner every quarter
// second of game time: always on when the manager's isShowBannerOverlayAlways is set, else on
// exactly while a banner shows. The strip stands still while the game is frozen (time scale 0).
//
// The ad networks manager owns the overlay object (a child of its own) and adds this component
// to it when it first makes it; it switches the whole object on and off besides. The strip is
// built once, two frames after the component is first enabled and once the manager is
// initialised; nothing rebuilds it when the banner's position or the screen changes later.
//
// Main thread only. The build and the synchronisation are a task of this component: it stops
// while the manager has the object switched off and starts again when it is switched on.

#include "engine/component.h"
#include "engine/object.h"

class BannerOverlay final : public engine::Component {
 public:
  static constexpr const char* kObjectName = "[_] BannerOverlay";
  static constexpr const char* kCanvasName = "BannerOverlayCanvas";
  static constexpr const char* kImageName = "ImageBannerOverlay";
  static constexpr int kSortingOrder = 125;
  static constexpr float kAlpha = 0.7f;
  static constexpr float kSyncSeconds = 0.25f;
  static constexpr float kDpiPerPixel = 3.2026143f;

  BannerOverlay() = default;
  // The strip belongs to the original's object: a copy builds its own.
  BannerOverlay(const BannerOverlay& other) : Component(other) {}

  // The banner's expected height in pixels on the current World's screen: dpi / 3.2026143.
  static float BannerHeight();

  // The strip's canvas object once built.
  engine::Ref<engine::GameObject> _panel;

  void OnEnable() override;
  // Builds the strip from the manager's default banner position.
  void Create();

 private:
  engine::Task Run();
  void Synchronise();
};
