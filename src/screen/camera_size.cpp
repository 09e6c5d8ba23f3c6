/*
 * Compares the active scene's name once, on waking, to choose the frame rate.
 */
#include "screen/camera_size.h"

#include "engine/world.h"

void CameraSize::Awake() {
  const std::string& scene = world().activeSceneName();
  if (scene == "map" || scene == "game") world().set_targetFrameRate(60);
}
