/*
 * Fits a canvas to the screen: Refresh takes pixels per canvas unit from ScaleFor, then sets the
 * root's size and scale so that their product is the screen in pixels.
 */
#include "engine/ui.h"

#include <algorithm>
#include <cmath>

#include "engine/world.h"

namespace engine {

namespace {
// Dots per inch at which one canvas unit is one pixel (ConstantPhysicalSize).
constexpr float kReferenceDpi = 96;
}  // namespace

float CanvasScaler::ScaleFor(float width, float height, float dpi) const {
  switch (uiScaleMode) {
    case ScaleMode::ConstantPixelSize: return scaleFactor > 0 ? scaleFactor : 1;
    case ScaleMode::ConstantPhysicalSize: return dpi > 0 ? dpi / kReferenceDpi : 1;
    case ScaleMode::ScaleWithScreenSize: break;
  }
  if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || width <= 0 || height <= 0) return 1;
  // Blending logarithms lets opposite ratios cancel: width ratio 2 and height ratio 0.5 at match
  // 0.5 give 2^0 = 1, where a plain average gives 1.25.
  const float byWidth = std::log2(width / referenceResolution.x);
  const float byHeight = std::log2(height / referenceResolution.y);
  const float match = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
  return std::exp2(byWidth + (byHeight - byWidth) * match);
}

void CanvasScaler::Refresh() {
  RectTransform* root = GetComponent<RectTransform>();
  if (!root || !GetComponent<Canvas>()) return;
  const Screen& screen = world().screen();
  const float w = static_cast<float>(screen.width);
  const float h = static_cast<float>(screen.height);
  const float scale = ScaleFor(w, h, screen.dpi);
  // At scale 2, a 1080 by 1920 screen gives a 540 by 960 canvas.
  root->sizeDelta = {w / scale, h / scale};
  root->localScale = {scale, scale};
}

}  // namespace engine
