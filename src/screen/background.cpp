/*
 * Turns the template's current level into an index into `pictures` each time the component is
 * enabled.
 */
#include "screen/background.h"

#include "engine/world.h"
#include "platform/game_template.h"
#include "platform/platform.h"

void Background::OnEnable() {
  const platform::Platform& p = world().platform();
  if (!p.hasGameTemplate()) return;
  // The board exists while a level is in progress.
  const int level = p.gameTemplate().currentLevel();
  if (level <= 0) return;
  // Subtracting 0.01 keeps a band's last level in it: 20 gives 0.99, so 0; 21 gives 1.04, so 1.
  const int i = static_cast<int>(static_cast<float>(level) / 20.0f - 0.01f);
  if (i >= static_cast<int>(pictures.size())) return;
  if (engine::Image* image = GetComponent<engine::Image>()) image->sprite = pictures[static_cast<size_t>(i)];
}
