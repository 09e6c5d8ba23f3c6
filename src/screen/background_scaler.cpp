/*
 * Waits out the delay in a coroutine, then measures the align object against the main camera's
 * view and sizes the image in canvas units.
 */
#include "screen/background_scaler.h"

#include <algorithm>

#include "engine/camera.h"
#include "engine/world.h"

void BackgroundScaler::Start() { StartCoroutine(AlignLater(delay)); }

engine::Task BackgroundScaler::AlignLater(float seconds) {
  co_await engine::WaitForSeconds(seconds);
  Align();
}

void BackgroundScaler::Align() {
  // What the layout is made of; a missing piece is a fault of the scene, reported and skipped.
  const engine::Camera* camera = engine::Camera::main(world());
  engine::Image* image = GetComponent<engine::Image>();
  engine::RectTransform* rect = GetComponent<engine::RectTransform>();
  const engine::RectTransform* canvas = nullptr;
  // The search starts at the parent, so a canvas on this object itself does not count.
  for (const engine::GameObject* go = gameObject()->parent(); go && !canvas; go = go->parent()) {
    if (go->GetComponent<engine::Canvas>()) canvas = go->GetComponent<engine::RectTransform>();
  }
  if (!camera || !image || !image->sprite || !rect || !canvas || !_alignObj) {
    world().log().Error("BackgroundScaler on " + name() +
                        ": needs a main camera, an image with a sprite, a parent canvas and the align object");
    return;
  }
  const float top =
      camera
          ->ScreenToWorldPoint({static_cast<float>(camera->pixelWidth()), static_cast<float>(camera->pixelHeight()), 0})
          .y;
  const float bottom = camera->ScreenToWorldPoint({0, 0, 0}).y;
  const float y = engine::PositionOf(*_alignObj).y;
  const float W = canvas->sizeDelta.x;
  const float H = canvas->sizeDelta.y;
  float a = static_cast<float>(image->sprite->width) / static_cast<float>(image->sprite->height);
  // The object's height as a fraction of the view, divided by `pos`, gives the image's share of
  // the canvas: 0.25 with `pos` 0.5 makes it half as high as the canvas.
  const float h = ((y - bottom) / (top - bottom)) / pos * H;
  // With W 1080, the width `h * a` ends up between 540 and 1620.
  a = std::min(a, 1.5f * W / h);
  a = std::max(a, 0.5f * W / h);  // the lower bound wins when both apply
  rect->sizeDelta = {h * a, h};
}
