#pragma once
// The pointer's press state of the frame, ignoring presses on user-interface elements, so that a
// tap on a button never fires a ball. The template's ball and aiming code read the flags and
// isOverlapUI() every frame.
//
// Update clears the frame's down and up flags, then: the primary button went down off the user
// interface -> isPressed, isButtonDown; it went up -> isPressed cleared, and isButtonUp when not
// over the user interface. LateUpdate clears isTouchedSwap once no press is held.
//
// A scene singleton whose creation hook only switches on the mouse simulated from touches: the
// instance is found by the singleton's lookup on first use. Main thread only.

#include <vector>

#include "engine/physics2d.h"
#include "foundation/singleton_mono.h"

class InputController : public SingletonMono<InputController> {
 public:
  bool isButtonDown() const { return _isButtonDown; }
  bool isButtonUp() const { return _isButtonUp; }
  bool isPressed() const { return _isPressed; }
  float clickDelay() const { return _clickDelay; }

  // The current press started on the swap button (ButtonMy sets it).
  bool isTouchedSwap = false;

  // The pointer (else the first touch's finger) is over a user-interface element.
  bool isOverlapUI() const;
  // Every 2D collider under the pointer, cast from the main camera (none without one).
  std::vector<engine::RaycastHit2D> GetClickRaycast() const;

  void Awake() override;
  void Update() override;
  void LateUpdate() override;

 private:
  bool _isButtonDown = false;
  bool _isButtonUp = false;
  bool _isPressed = false;
  // Longest press that still counts as a tap on the swap button, in seconds.
  float _clickDelay = 0.2f;
};
