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

  // The position of `go`'s Transform, or the origin.
  static Vector3 PositionOf(const GameObject& go);
};

}  // namespace engine

#include "engine/game_object.h"

namespace engine {
inline Vector3 Transform::PositionOf(const GameObject& go) {
  const Transform* t = go.GetComponent<Transform>();
  return t ? t->position : Vector3{};
}
}  // namespace engine
