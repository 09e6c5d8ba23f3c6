/*
 * Casts a ray by testing each active box in turn, with no spatial index. Clip narrows one range of
 * ray distances first by the box's x extent, then by its y extent; what is left starts at the
 * entry point. The direction is normalised first, so those distances are world units.
 */
#include "engine/physics2d.h"

#include <algorithm>
#include <cmath>

#include "engine/world.h"

namespace engine::Physics2D {

namespace {

// The ray's entry into the slab [lo, hi] along one axis, intersected with [tMin, tMax]; false
// when the ray misses the slab within that range.
bool Clip(float origin, float direction, float lo, float hi, float& tMin, float& tMax) {
  // A ray parallel to the slab would divide by zero; it passes when the origin lies between the
  // faces, edges included, and leaves the range alone.
  if (direction == 0) return origin >= lo && origin <= hi;
  float t0 = (lo - origin) / direction;
  float t1 = (hi - origin) / direction;
  if (t0 > t1) std::swap(t0, t1);
  tMin = std::max(tMin, t0);
  tMax = std::min(tMax, t1);
  return tMin <= tMax;
}

}  // namespace

std::vector<RaycastHit2D> RaycastAll(const World& world, Vector2 origin, Vector2 direction, float distance) {
  const float length = std::hypot(direction.x, direction.y);
  // {3, 4} has length 5 and becomes {0.6, 0.8}.
  const Vector2 unit = length > 0 ? Vector2{direction.x / length, direction.y / length} : Vector2{};
  const float reach = length > 0 ? std::max(0.0f, distance) : 0.0f;
  std::vector<RaycastHit2D> hits;
  for (BoxCollider2D* box : world.FindObjectsOfType<BoxCollider2D>()) {
    if (!box->isActiveAndEnabled()) continue;
    const Vector3 at = PositionOf(*box->gameObject());
    const float cx = at.x + box->offset.x;
    const float cy = at.y + box->offset.y;
    const float hx = std::abs(box->size.x) / 2;
    const float hy = std::abs(box->size.y) / 2;
    // Starting at 0 rejects boxes behind the origin.
    float tMin = 0;
    float tMax = reach;
    // From (0, 0) along (2, 0), a 1x1 box centred at (5, 0) narrows the range to 4.5..5.5, giving
    // a hit at distance 4.5.
    if (!Clip(origin.x, unit.x, cx - hx, cx + hx, tMin, tMax)) continue;
    if (!Clip(origin.y, unit.y, cy - hy, cy + hy, tMin, tMax)) continue;
    hits.push_back({box, box->gameObject(), {origin.x + unit.x * tMin, origin.y + unit.y * tMin}, tMin});
  }
  std::stable_sort(hits.begin(), hits.end(),
                   [](const RaycastHit2D& a, const RaycastHit2D& b) { return a.distance < b.distance; });
  return hits;
}

}  // namespace engine::Physics2D
