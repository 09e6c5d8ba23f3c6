#pragma once
// The buttons that swap the current ball with the next one.
//
// ButtonMy sits on the swap button, an object with a BoxCollider2D. A press of the primary pointer
// button over its collider (cast from the main camera) that does not start over the user
// interface marks the press as the swap button's (InputController::isTouchedSwap); releasing
// it within clickDelay of game time, with the pointer still over this object, swaps, but only
// when the object is named "Change" and the game is being played. ButtonSwitch::Switch swaps
// without any check (for a button's click event). Main thread only.

#include "engine/component.h"

class ButtonMy : public engine::Component {
 public:
  float timeClick = 0;
  bool isPressed = false;

  // The pointer went down, or up, over this object's collider.
  void OnMouseDown();
  void OnMouseUp();

  // Delivers the pointer's presses and releases over the collider (as the engine's mouse events).
  void Update() override;

 private:
  bool UnderPointer() const;
  void Swap();
  bool _mouseDownHere = false;
};

class ButtonSwitch : public engine::Component {
 public:
  void Switch();
};
