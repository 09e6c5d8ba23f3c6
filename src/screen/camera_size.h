#pragma once
// Sets the frame rate of the map and game scenes: 60 frames per second when it wakes in the scene
// named "map" or "game", nothing elsewhere.

#include "engine/component.h"

class CameraSize : public engine::Component {
 public:
  float mapAspect = 0;  // a scene setting that nothing reads

  void Awake() override;
};
