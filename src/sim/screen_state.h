#pragma once
// What the screen adaptation has made of the scene, as the session summary shows it: the main
// camera's size, the game canvas's match, and the rectangles the safe-area movers have moved.

#include <string>
#include <vector>

#include "engine/screen.h"

namespace engine {
class World;
}

namespace sim {

struct SafeAreaMove {
  std::string object;
  float down = 0;  // canvas units a top-anchored rectangle moved down (0 for a full alignment)
};

struct ScreenState {
  engine::Screen screen;
  float cameraSize = 0;  // the main camera's orthographic size; 0 without a main camera
  bool hasCamera = false;
  // The match of the first canvas scaler of the active scene that scales with the screen size.
  float canvasMatch = 0;
  bool hasCanvas = false;
  // Rectangles moved off their start: top-anchored ones moved down, others laid over the safe
  // area when it is not the whole canvas.
  std::vector<SafeAreaMove> moves;
};

// Reads the World's scene now. Main thread.
ScreenState ReadScreenState(engine::World& world);

const char* OrientationName(engine::ScreenOrientation orientation);

}  // namespace sim
