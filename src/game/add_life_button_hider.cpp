/*
 * While enabled, shows the add-life button when lives are below the maximum and hides it
 * otherwise, in a coroutine that repeats every CHECK_SECONDS.
 */
#include "game/add_life_button_hider.h"

#include "engine/game_object.h"
#include "engine/world.h"
#include "platform/game_template.h"
#include "platform/platform.h"

void AddLifeButtonHider::OnEnable() {
  isCheck = true;
  // A check left from an earlier enable would run beside the new one.
  StopCoroutine(_check);
  _check = StartCoroutine(Check());
}

void AddLifeButtonHider::OnDisable() { isCheck = false; }

engine::Task AddLifeButtonHider::Check() {
  co_await engine::NextFrame();
  for (;;) {
    platform::Platform& p = world().platform();
    if (buttonAddLife && p.hasGameTemplate()) {
      platform::GameTemplate& game = p.gameTemplate();
      buttonAddLife->SetActive(game.lives() < game.maxLives());
    }
    // Tested after the update, so a loop still running after OnDisable updates the button once
    // more before ending.
    if (!isCheck) co_return;
    co_await engine::WaitForSeconds(CHECK_SECONDS);
  }
}
