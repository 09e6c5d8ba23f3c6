/*
 * Hit-tests a screen point against the Images of a World. A pointer id is first resolved to a
 * position from the current input; the candidate Images are then tried in turn, and the first one
 * whose rectangle contains the point ends the search. Each rectangle is worked out by recursing up
 * to the root canvas and applying the anchors on the way back down. Nothing is cached between
 * calls, so the answer follows the hierarchy and screen size of the moment.
 */
#include "engine/event_system.h"

#include <cmath>

#include "engine/ui.h"
#include "engine/world.h"

namespace engine::EventSystem {

namespace {

// A canvas's units per screen pixel.
float ScaleFactor(World& world, const GameObject& canvas) {
  const CanvasScaler* scaler = canvas.GetComponent<CanvasScaler>();
  if (!scaler || scaler->uiScaleMode != ScaleMode::ScaleWithScreenSize) return 1;
  const float w = static_cast<float>(world.screen().width);
  const float h = static_cast<float>(world.screen().height);
  // The logarithms below need positive ratios, so an empty screen or reference size falls back to
  // 1 instead of producing infinities or NaN.
  if (w <= 0 || h <= 0 || scaler->referenceResolution.x <= 0 || scaler->referenceResolution.y <= 0) return 1;
  const float m = scaler->matchWidthOrHeight;
  const float logW = std::log2(w / scaler->referenceResolution.x);
  const float logH = std::log2(h / scaler->referenceResolution.y);
  // Blends the two ratios in log space, so that opposite ratios cancel. With a width ratio of 2, a
  // height ratio of 0.5 and m = 0.5, the logs are 1 and -1, their midpoint is 0 and the scale is
  // 1.
  return std::exp2(logW + (logH - logW) * m);
}

// The screen rectangle of `go`, in pixels; false when it is not under a screen-space canvas or a
// canvas group on the way up does not block raycasts. `scale` receives the root canvas's units.
bool ScreenRect(World& world, const GameObject& go, Rect& out, float& scale) {
  // Tested before the recursion, so one non-blocking group rejects everything beneath it.
  if (const CanvasGroup* group = go.GetComponent<CanvasGroup>(); group && !group->blocksRaycasts) return false;
  if (!go.parent()) {
    const Canvas* canvas = go.GetComponent<Canvas>();
    if (!canvas || canvas->renderMode == RenderMode::WorldSpace) return false;
    out = {0, 0, static_cast<float>(world.screen().width), static_cast<float>(world.screen().height)};
    scale = ScaleFactor(world, go);
    return true;
  }
  Rect parent;
  if (!ScreenRect(world, *go.parent(), parent, scale)) return false;
  const RectTransform* rt = go.GetComponent<RectTransform>();
  if (!rt) {
    out = parent;
    return true;
  }
  const float minX = parent.x + parent.width * rt->anchorMin.x;
  const float maxX = parent.x + parent.width * rt->anchorMax.x;
  const float minY = parent.y + parent.height * rt->anchorMin.y;
  const float maxY = parent.y + parent.height * rt->anchorMax.y;
  // For a parent spanning 0 to 800, both x anchors and the pivot at 0.5, sizeDelta.x 100,
  // anchoredPosition.x 10, canvas scale 2 and localScale.x 1: width is 200, pivotX is 420, and the
  // left edge lands at 320.
  const float width = (maxX - minX + rt->sizeDelta.x * scale) * rt->localScale.x;
  const float height = (maxY - minY + rt->sizeDelta.y * scale) * rt->localScale.y;
  const float pivotX = minX + (maxX - minX) * rt->pivot.x + rt->anchoredPosition.x * scale;
  const float pivotY = minY + (maxY - minY) * rt->pivot.y + rt->anchoredPosition.y * scale;
  out = {pivotX - width * rt->pivot.x, pivotY - height * rt->pivot.y, width, height};
  return true;
}

}  // namespace

bool IsOverElement(World& world, Vector2 p) {
  for (const Image* image : world.FindObjectsOfType<Image>()) {
    if (!image->raycastTarget || !image->isActiveAndEnabled()) continue;
    Rect r;
    float scale = 1;
    if (!ScreenRect(world, *image->gameObject(), r, scale)) continue;
    // A negative localScale can make width or height negative, so the edges are sorted before the
    // inclusive test.
    const float x0 = std::min(r.x, r.x + r.width), x1 = std::max(r.x, r.x + r.width);
    const float y0 = std::min(r.y, r.y + r.height), y1 = std::max(r.y, r.y + r.height);
    if (p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1) return true;
  }
  return false;
}

bool IsPointerOverGameObject(World& world, int pointerId) {
  const Input& input = world.input();
  if (pointerId == kMousePointer) return IsOverElement(world, input.mousePosition);
  for (const Touch& touch : input.touches) {
    if (touch.fingerId == pointerId) return IsOverElement(world, touch.position);
  }
  return false;
}

}  // namespace engine::EventSystem
