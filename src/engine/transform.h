#pragma once
// Where a scene object is in the world: a position in world units and a rotation about the
// screen's axis. Plain data, added to the objects that need a place (cubs, colliders, cameras);
// an object without one sits at the origin.

#include "engine/component.h"
#include "engine/input.h"

namespace engine {

struct Vector3 {
  float x = 0;
  float y = 0;
  float z = 0;
  friend bool operator==(const Vector3&, const Vector3&) = default;
};

class Transform : public Component {
 public:
  Vector3 position;
  float rotationZ = 0;  // degrees
};

// The world position of `object`: its Transform's (the hierarchy does not offset it), or the
// origin.
Vector3 PositionOf(const GameObject& object);

}  // namespace engine

#include "engine/game_object.h"

namespace engine {
inline Vector3 PositionOf(const GameObject& object) {
  const Transform* t = object.GetComponent<Transform>();
  return t ? t->position : Vector3{};
}
}  // namespace engine
