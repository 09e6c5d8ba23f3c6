#pragma once
// 2D colliders and ray casts against them, in world units (x and y of the objects' Transform).
// Only axis-aligned boxes: rotations are not applied. Main thread only.

#include <limits>
#include <vector>

#include "engine/component.h"
#include "engine/transform.h"

namespace engine {

class World;

// A box centred on its object's position plus `offset`.
class BoxCollider2D : public Component {
 public:
  Vector2 offset;
  Vector2 size{1, 1};
};

struct RaycastHit2D {
  BoxCollider2D* collider = nullptr;
  GameObject* gameObject = nullptr;
  Vector2 point;       // where the ray enters the box (the origin when it starts inside)
  float distance = 0;  // from the origin, in world units along `direction`
};

namespace Physics2D {
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Every enabled collider on an active object that the ray from `origin` along `direction` meets
// within `distance`, nearest first (ties in scene order). A zero direction tests the origin point
// alone: every box that contains it, at distance 0.
std::vector<RaycastHit2D> RaycastAll(const World& world, Vector2 origin, Vector2 direction, float distance = kInfinity);
}  // namespace Physics2D

}  // namespace engine
