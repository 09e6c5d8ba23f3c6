/*
 * Hands a menu's close to the World's game template; without a template or object nothing happens.
 */
#include "platform/game_template.h"

#include "engine/world.h"
#include "platform/platform.h"

namespace platform {

void MenuAnimationController::CloseMenu() {
  Platform& p = world().platform();
  if (p.hasGameTemplate() && gameObject()) p.gameTemplate().CloseMenu(*gameObject());
}

}  // namespace platform
