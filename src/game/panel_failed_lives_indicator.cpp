/*
 * Shows one heart per remaining life each time the panel is enabled, filling from the end of the
 * list.
 */
#include "game/panel_failed_lives_indicator.h"

#include "engine/game_object.h"
#include "engine/world.h"
#include "platform/game_template.h"
#include "platform/platform.h"

void PanelFailedLivesIndicator::OnEnable() {
  platform::Platform& p = world().platform();
  if (!p.hasGameTemplate()) return;
  const long long lives = p.gameTemplate().lives();
  const long long count = static_cast<long long>(hearts.size());
  for (long long i = 0; i < count; ++i) {
    engine::Image* heart = hearts[static_cast<size_t>(i)].get();
    // With 5 hearts and 2 lives, hearts 3 and 4 pass (2 >= 2, 2 >= 1) and hearts 0 to 2 are
    // hidden.
    if (heart && heart->gameObject()) heart->gameObject()->SetActive(lives >= count - i);
  }
}
