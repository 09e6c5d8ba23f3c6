/*
 * Converts the screen's safe area from pixels to canvas units and moves or resizes the rectangle
 * to fit it. Awake must run first: it finds the rectangle and the scaled canvas and records the
 * starting position that Align compares against. The size and offset getters share screenToRect
 * for the conversion and GetOffsetEstimated for screens that report no unsafe band.
 */
#include "screen/safe_zone_mover.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/world.h"
#include "foundation/coroutines.h"

namespace {

using engine::ScreenOrientation;

bool IsPortrait(ScreenOrientation o) {
  return o == ScreenOrientation::Portrait || o == ScreenOrientation::PortraitUpsideDown;
}
bool IsLandscape(ScreenOrientation o) {
  return o == ScreenOrientation::LandscapeLeft || o == ScreenOrientation::LandscapeRight;
}

}  // namespace

void SafeZoneMover::Awake() {
  r = GetComponent<engine::RectTransform>();
  for (engine::GameObject* go = gameObject(); go; go = go->parent()) {
    if (go->GetComponent<engine::CanvasScaler>()) {
      canv = go->GetComponent<engine::RectTransform>();
      break;
    }
  }
  if (r) startOffsetTop = r->anchoredPosition.y;
  world().log().Info("SafeZoneMover: startOffsetTop " + std::to_string(startOffsetTop));
}

void SafeZoneMover::Start() {
  Align();
  for (const float delay : {1.0f, 3.0f}) {
    // The reference is tested when the call comes, because the component may be gone before the
    // delay ends.
    Coroutines::ActionDelayed(
        [self = engine::Ref<SafeZoneMover>(this)] {
          if (self) self->Align();
        },
        delay);
  }
}

float SafeZoneMover::GetOffsetEstimated() const {
  const engine::Screen& s = world().screen();
  const int longSide = std::max(s.width, s.height);
  const int shortSide = std::max(1, std::min(s.width, s.height));
  // This is an integer division: 2400 / 1080 gives 2 and gets a band of about 84 pixels, while
  // 1920 / 1080 gives 1 and gets none.
  if (longSide / shortSide < 2) return 0;
  return 0.0352f * static_cast<float>(longSide);
}

float SafeZoneMover::screenToRect() const {
  const engine::Screen& s = world().screen();
  // A canvas 1920 units high on a screen of 2400 pixels gives 0.8; without a canvas the result is
  // 0.
  return canv ? canv->sizeDelta.y / static_cast<float>(s.height) : 0;
}

float SafeZoneMover::height() const {
  const engine::Screen& s = world().screen();
  const float k = screenToRect();
  float h = s.safeArea.height * k;
  // A safe height equal to the screen's means that no band was reported, so in portrait the
  // estimate is taken off instead.
  if (std::abs(s.safeArea.height - static_cast<float>(s.height)) < 1e-5f && IsPortrait(s.orientation)) {
    h -= GetOffsetEstimated() * k;
  }
  return h;
}

float SafeZoneMover::width() const {
  const engine::Screen& s = world().screen();
  const float k = screenToRect();
  float w = (s.safeArea.x + s.safeArea.width) * k;
  if (std::abs(s.safeArea.width - static_cast<float>(s.width)) < 1e-5f && IsLandscape(s.orientation)) {
    w -= GetOffsetEstimated() * k;
  }
  return w;
}

float SafeZoneMover::offsetBot() const {
  return CheckOffset(world().screen().safeArea.y * screenToRect(), ScreenOrientation::PortraitUpsideDown);
}

float SafeZoneMover::offsetLeft() const {
  return CheckOffset(world().screen().safeArea.x * screenToRect(), ScreenOrientation::LandscapeLeft);
}

float SafeZoneMover::offsetTop() const {
  const float canvasHeight = canv ? canv->sizeDelta.y : 0;
  // The top band is what the safe height and the bottom band leave of the canvas: 1920 - 1800 - 40
  // gives 80.
  return CheckOffset(canvasHeight - height() - offsetBot(), ScreenOrientation::Portrait);
}

float SafeZoneMover::CheckOffset(float offset, engine::ScreenOrientation orientation) const {
  if (std::abs(offset) >= 1e-8f) return offset;
  return world().screen().orientation == orientation ? GetOffsetEstimated() : 0;
}

void SafeZoneMover::Align() {
  if (!r) return;
  engine::RectTransform& rect = *r;
  if (rect.anchorMin.y == 1 && rect.anchorMax.y == 1) {
    // Moved at most once: a rectangle already off its start is left alone.
    if (std::abs(rect.anchoredPosition.y - startOffsetTop) < 1e-4f) {
      // A run that finds no band leaves the rectangle at its start, so a later run can still apply
      // a band reported late.
      rect.anchoredPosition.y = startOffsetTop - offsetTop();
    }
    return;
  }
  // Anchors and pivot go to the bottom-left corner, so that the offsets and size below are
  // measured from there.
  rect.anchorMin = {0, 0};
  rect.anchorMax = {0, 0};
  rect.pivot = {0, 0};
  rect.anchoredPosition = {offsetLeft(), offsetBot()};
  rect.sizeDelta = {width(), height()};
}
