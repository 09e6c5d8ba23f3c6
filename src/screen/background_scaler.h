#pragma once
// Sizes the menu's background image so that a reference object (`_alignObj`) sits at the
// fraction `pos` of the image's height, keeping the sprite's proportions within a clamp of the
// canvas width. Runs once, `delay` seconds of game time after it starts. Main thread only.

#include "engine/object.h"
#include "engine/task.h"
#include "engine/ui.h"

class BackgroundScaler : public engine::Component {
 public:
  engine::Ref<engine::GameObject> _alignObj;
  float pos = 0.17947923f;
  float delay = 0.1f;

  void Start() override;
  void Align();

 private:
  engine::Task AlignLater(float seconds);
};
