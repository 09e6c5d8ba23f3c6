/*
 * Converts screen pixels to world points for a flat projection. Size, aspect and position are
 * worked out on each call from the World's screen and the object, so nothing needs refreshing when
 * they change.
 */
#include "engine/camera.h"

#include <algorithm>
#include <cmath>

#include "engine/world.h"

namespace engine {

int Camera::pixelWidth() const {
  // At least one pixel, so the divisions by width and height elsewhere never meet zero.
  return std::max(1, static_cast<int>(std::lround(rect.width * static_cast<float>(world().screen().width))));
}

int Camera::pixelHeight() const {
  return std::max(1, static_cast<int>(std::lround(rect.height * static_cast<float>(world().screen().height))));
}

float Camera::aspect() const { return static_cast<float>(pixelWidth()) / static_cast<float>(pixelHeight()); }

Vector3 Camera::ScreenToWorldPoint(Vector3 screenPoint) const {
  const Screen& screen = world().screen();
  const float left = rect.x * static_cast<float>(screen.width);
  const float bottom = rect.y * static_cast<float>(screen.height);
  // Runs from -0.5 at the left edge to 0.5 at the right; with size 5 and aspect 0.5, the right
  // edge lies 2.5 units from the centre.
  const float u = (screenPoint.x - left) / static_cast<float>(pixelWidth()) - 0.5f;
  const float v = (screenPoint.y - bottom) / static_cast<float>(pixelHeight()) - 0.5f;
  const Vector3 at = PositionOf(*gameObject());
  return {at.x + u * 2 * orthographicSize * aspect(), at.y + v * 2 * orthographicSize, at.z + screenPoint.z};
}

Ray Camera::ScreenPointToRay(Vector2 screenPoint) const {
  Ray ray;
  ray.origin = ScreenToWorldPoint({screenPoint.x, screenPoint.y, 0});
  return ray;
}

Camera* Camera::main(const World& world) {
  for (Camera* camera : world.FindObjectsOfType<Camera>()) {
    if (camera->isMainCamera && camera->enabled()) return camera;
  }
  return nullptr;
}

}  // namespace engine
