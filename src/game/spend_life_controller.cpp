/*
 * Carries one flag across the end of the process: a pause writes it, a resume clears it, and Start
 * turns a flag still set into one spent life.
 */
#include "game/spend_life_controller.h"

#include "engine/log.h"
#include "platform/platform.h"

bool SpendLifeController::isSpendLife() const { return world().prefs().GetInt(KEY, VALUE_KEEP) == VALUE_SPEND; }

void SpendLifeController::set_isSpendLife(bool value) { world().prefs().SetInt(KEY, value ? VALUE_SPEND : VALUE_KEEP); }

bool SpendLifeController::IsLifeAtStake(platform::GameStatus status) {
  constexpr unsigned kNothingAtStake = 0x847;  // loading, map, play menu, game over, win menu
  const int s = static_cast<int>(status);
  // Bits 0, 1, 2, 6 and 11 are set. Status 3 gives 0x847 >> 3 = 0x108, whose low bit is 0, so a
  // life is at stake; a status outside the range, such as 13, counts as at stake too.
  if (s >= 0 && s <= 11) return ((kNothingAtStake >> s) & 1u) == 0;
  return true;
}

void SpendLifeController::Start() {
  platform::Platform& p = world().platform();
  if (!p.hasGameTemplate() || !isSpendLife()) return;
  engine::Debug::Log("#L: Spend life");
  p.gameTemplate().SpendLives(1);
  // Cleared so that the next start does not charge again.
  set_isSpendLife(false);
}

void SpendLifeController::OnApplicationPause(bool paused) {
  if (!paused) {
    engine::Debug::Log("#L: Restore - NOT spend life");
    set_isSpendLife(false);
    return;
  }
  platform::Platform& p = world().platform();
  if (!p.hasGameTemplate()) return;
  if (IsLifeAtStake(p.gameTemplate().gameStatus())) {
    set_isSpendLife(true);
    engine::Debug::Log("#L: Quit - must spend life");
  } else {
    set_isSpendLife(false);
    engine::Debug::Log("#L: Quit - NOT spend life");
  }
}
