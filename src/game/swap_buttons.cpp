/*
 * Turns a press and release on one object into a ball swap. Update follows the pointer and calls
 * the two handlers; OnMouseDown arms isPressed and notes the time, and OnMouseUp swaps only while
 * armed.
 */
#include "game/swap_buttons.h"

#include <algorithm>

#include "engine/world.h"
#include "game/input_controller.h"
#include "platform/game_template.h"
#include "platform/platform.h"

bool ButtonMy::UnderPointer() const {
  const std::vector<engine::RaycastHit2D> hits = InputController::instance()->GetClickRaycast();
  return std::any_of(hits.begin(), hits.end(),
                     [this](const engine::RaycastHit2D& hit) { return hit.gameObject == gameObject(); });
}

void ButtonMy::Update() {
  const engine::Input& input = world().input();
  if (input.GetMouseButtonDown(0) && UnderPointer()) {
    _mouseDownHere = true;
    OnMouseDown();
  }
  // The release is delivered wherever the pointer is now, so a press that slid off still gets
  // disarmed.
  if (input.GetMouseButtonUp(0) && _mouseDownHere) {
    _mouseDownHere = false;
    OnMouseUp();
  }
}

void ButtonMy::OnMouseDown() {
  InputController* input = InputController::instance();
  // Leaving here keeps the press unarmed, so its release swaps nothing.
  if (input->isOverlapUI()) {
    world().log().Info("ButtonMy: the pointer is over the user interface");
    return;
  }
  input->isTouchedSwap = true;
  timeClick = static_cast<float>(world().time());
  isPressed = true;
}

void ButtonMy::OnMouseUp() {
  // A hold of exactly clickDelay is already too long.
  if (isPressed && world().time() - timeClick < InputController::instance()->clickDelay() && UnderPointer()) Swap();
  isPressed = false;
}

void ButtonMy::Swap() {
  platform::GameTemplate& game = world().platform().gameTemplate();
  if (gameObject()->name() == "Change" && game.gameStatus() == platform::GameStatus::Playing) game.SwapBalls();
}

void ButtonSwitch::Switch() { world().platform().gameTemplate().SwapBalls(); }
