#pragma once
// Orthographic cameras. A camera sees the whole screen unless
// its `rect` says otherwise; its aspect follows the screen the World holds, so a change of screen
// (World::SetScreen) reaches every camera at once. Main thread only.

#include "engine/component.h"
#include "engine/transform.h"
#include "engine/ui.h"

namespace engine {

struct Ray {
  Vector3 origin;
  Vector3 direction{0, 0, 1};
};

// An orthographic camera looking along +z from its object's position.
class Camera : public Component {
 public:
  // Half the visible height, in world units.
  float orthographicSize = 5;
  // The part of the screen it draws into, in fractions of the screen (x, y from the bottom-left).
  Rect rect{0, 0, 1, 1};
  // The main camera is the first camera with this flag that is enabled on an active object.
  bool isMainCamera = false;

  int pixelWidth() const;
  int pixelHeight() const;
  // Width divided by height of what it draws into.
  float aspect() const;
  // The world point under a screen point (pixels from the bottom-left corner); z is kept as the
  // distance from the camera.
  Vector3 ScreenToWorldPoint(Vector3 screenPoint) const;
  // The ray through a screen point: it starts on the camera's plane under that point and runs
  // along the camera's view.
  Ray ScreenPointToRay(Vector2 screenPoint) const;

  static Camera* main(const World& world);
};

}  // namespace engine
