#pragma once
// An orthographic camera: it looks along +z from its object's Transform and sees
// `orthographicSize` world units above and below its centre, as wide as the screen's aspect
// allows. Main thread only.

#include <string>

#include "engine/component.h"
#include "engine/transform.h"

namespace engine {

class World;

struct Ray {
  Vector3 origin;
  Vector3 direction{0, 0, 1};
};

class Camera : public Component {
 public:
  float orthographicSize = 5;
  // The main camera is the first enabled one on an active object with this tag.
  std::string tag = "MainCamera";

  // The ray through a point of the screen (pixels from the bottom-left corner): it starts on the
  // camera's plane, under that point, and runs along the camera's view.
  Ray ScreenPointToRay(Vector2 screenPoint) const;

  // The main camera of `world`, or null.
  static Camera* main(const World& world);
};

}  // namespace engine
