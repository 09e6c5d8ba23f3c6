/*
 * Turns mouse button 0, which touches also drive, into press flags that leave out presses begun
 * over the user interface. Update rebuilds the flags and LateUpdate drops the swap mark
 * afterwards, so code running in Update still sees the mark in the frame of the release.
 */
#include "game/input_controller.h"

#include "engine/camera.h"
#include "engine/event_system.h"

void InputController::Awake() { world().input().simulateMouseWithTouches = true; }

bool InputController::isOverlapUI() const {
  engine::World& w = world();
  if (engine::EventSystem::IsPointerOverGameObject(w)) return true;
  const engine::Input& input = w.input();
  if (input.touchCount() > 0) return engine::EventSystem::IsPointerOverGameObject(w, input.GetTouch(0).fingerId);
  return false;
}

std::vector<engine::RaycastHit2D> InputController::GetClickRaycast() const {
  engine::World& w = world();
  const engine::Camera* camera = engine::Camera::main(w);
  if (!camera) return {};
  const engine::Ray ray = camera->ScreenPointToRay(w.input().mousePosition);
  return engine::Physics2D::RaycastAll(w, {ray.origin.x, ray.origin.y}, {ray.direction.x, ray.direction.y});
}

void InputController::Update() {
  _isButtonDown = false;
  _isButtonUp = false;
  const engine::Input& input = world().input();
  if (input.GetMouseButtonDown(0) && !isOverlapUI()) {
    _isPressed = true;
    _isButtonDown = true;
  }
  if (input.GetMouseButtonUp(0)) {
    // Cleared even when the release is over the interface; otherwise a press dragged onto a button
    // would stay held.
    _isPressed = false;
    if (!isOverlapUI()) _isButtonUp = true;
  }
}

void InputController::LateUpdate() {
  if (!_isPressed) isTouchedSwap = false;
}
