/*
 * Takes a one-off snapshot of the loaded scene by reading its camera, canvas scalers and mover
 * components, and changes none of them; a part the scene lacks keeps the defaults of ScreenState.
 */
#include "sim/screen_state.h"

#include <cmath>

#include "engine/camera.h"
#include "engine/world.h"
#include "screen/safe_zone_mover.h"

namespace sim {

ScreenState ReadScreenState(engine::World& world) {
  ScreenState s;
  s.screen = world.screen();
  if (const engine::Camera* camera = engine::Camera::main(world)) {
    s.hasCamera = true;
    s.cameraSize = camera->orthographicSize;
  }
  for (engine::GameObject* root : world.ActiveSceneRoots()) {
    for (const engine::CanvasScaler* scaler : root->GetComponentsInChildren<engine::CanvasScaler>(true)) {
      // The first scaler that qualifies wins, so the order of the scene roots decides between
      // several; later ones are still visited but change nothing.
      if (s.hasCanvas || scaler->uiScaleMode != engine::ScaleMode::ScaleWithScreenSize) continue;
      s.hasCanvas = true;
      s.canvasMatch = scaler->matchWidthOrHeight;
    }
  }
  for (const SafeZoneMover* mover : world.FindObjectsOfType<SafeZoneMover>(true)) {
    const engine::RectTransform* r = mover->r.get();
    const engine::RectTransform* canvas = mover->canv.get();
    if (!r) continue;
    if (r->anchorMin.y == 1 && r->anchorMax.y == 1) {
      // Positions fall as a rectangle goes down: a start of -20 and a present -64 give 44. Shifts
      // under 1e-4 are float noise and are left out.
      const float down = mover->startOffsetTop - r->anchoredPosition.y;
      if (std::abs(down) >= 1e-4f) s.moves.push_back({mover->name(), down});
      continue;
    }
    // Without a canvas this is false, so the mover is listed with 0.
    const bool whole = canvas && std::abs(r->anchoredPosition.x) < 1e-4f && std::abs(r->anchoredPosition.y) < 1e-4f &&
                       std::abs(r->sizeDelta.x - canvas->sizeDelta.x) < 1e-3f &&
                       std::abs(r->sizeDelta.y - canvas->sizeDelta.y) < 1e-3f;
    if (!whole) s.moves.push_back({mover->name(), 0});
  }
  return s;
}

const char* OrientationName(engine::ScreenOrientation orientation) {
  switch (orientation) {
    case engine::ScreenOrientation::Portrait: return "portrait";
    case engine::ScreenOrientation::PortraitUpsideDown: return "portrait_upside_down";
    case engine::ScreenOrientation::LandscapeLeft: return "landscape_left";
    case engine::ScreenOrientation::LandscapeRight: return "landscape_right";
  }
  return "portrait";
}

}  // namespace sim
