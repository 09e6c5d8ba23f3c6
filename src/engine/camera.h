#pragma once
// Object positions in the world and orthographic cameras. A camera sees the whole screen unless
// its `rect` says otherwise; its aspect follows the screen the World holds, so a change of screen
// (World::SetScreen) reaches every camera at once. Main thread only.

#include "engine/component.h"
#include "engine/ui.h"

namespace engine {

struct Vector3 {
  float x = 0;
  float y = 0;
  float z = 0;
  friend bool operator==(const Vector3&, const Vector3&) = default;
};

// Where an object is in the world (world coordinates; the hierarchy does not offset it). An
// object without one is at the origin.
class Transform : public Component {
 public:
  Vector3 position;
};

// The world position of `object`: its Transform's, or the origin.
Vector3 PositionOf(const GameObject& object);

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

  static Camera* main(const World& world);
};

}  // namespace engine
