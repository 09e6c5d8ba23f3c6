/*
 * Looks up the main camera's current size in the stored list and applies the position found.
 */
#include "screen/resolution_adjuster.h"

#include "engine/world.h"

void ResolutionAdjuster::Start() {
  const engine::Camera* camera = engine::Camera::main(world());
  if (!camera) return;
  for (const RatioPosElement& e : ratioList) {
    // The comparison is exact, so a size that ScreenScaler has already changed no longer matches
    // an entry stored for the unscaled one.
    if (e.cameraSize != camera->orthographicSize) continue;
    engine::Transform* t = GetComponent<engine::Transform>();
    if (!t) t = gameObject()->AddComponent<engine::Transform>();
    t->position = e.pos;
    return;
  }
}
