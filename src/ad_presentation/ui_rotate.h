#pragma once
// Spins its own rectangle about the axis pointing into the screen, `speed` degrees per second of
// game time: it stands still while the game is frozen. Negative speeds turn clockwise.

#include "engine/component.h"
#include "engine/object.h"
#include "engine/ui.h"

class UIRotate : public engine::Component {
 public:
  // --- Settings ---
  float speed = -20.0f;

  // Taken when the component is created.
  engine::Ref<engine::RectTransform> rect;

  void Awake() override;
  void Update() override;
};
