#include "engine/camera.h"

#include "engine/world.h"

namespace engine {

Ray Camera::ScreenPointToRay(Vector2 screenPoint) const {
  const Screen& screen = world().screen();
  const float width = screen.width > 0 ? static_cast<float>(screen.width) : 1.0f;
  const float height = screen.height > 0 ? static_cast<float>(screen.height) : 1.0f;
  const float halfHeight = orthographicSize;
  const float halfWidth = orthographicSize * width / height;
  const Vector3 at = Transform::PositionOf(*gameObject());
  Ray ray;
  ray.origin = {at.x + (screenPoint.x / width * 2 - 1) * halfWidth,
                at.y + (screenPoint.y / height * 2 - 1) * halfHeight, at.z};
  return ray;
}

Camera* Camera::main(const World& world) {
  for (Camera* camera : world.FindObjectsOfType<Camera>()) {
    if (camera->isActiveAndEnabled() && camera->tag == "MainCamera") return camera;
  }
  return nullptr;
}

}  // namespace engine
