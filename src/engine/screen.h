#pragma once
// The device's screen as the host reports it.

#include "engine/ui.h"

namespace engine {

enum class ScreenOrientation : unsigned char { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight };

struct Screen {
  int width = 1080;   // pixels
  int height = 1920;  // pixels
  float dpi = 420;
  // The part of the screen, in pixels from the bottom-left corner, that is fully visible.
  Rect safeArea{0, 0, 1080, 1920};
  ScreenOrientation orientation = ScreenOrientation::Portrait;
};

}  // namespace engine
