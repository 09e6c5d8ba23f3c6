/*
 * Start turns the current level into an index into the scene's texts and pictures, or starts play
 * at once when the level has none.
 */
#include "game/tutorial.h"

#include "engine/world.h"
#include "platform/game_template.h"
#include "platform/platform.h"

std::optional<size_t> Tutorial::SlotOf(int level) {
  // Levels 1 to 8 take slots 0 to 7 and the later ones go on from 8 without gaps, so 13 entries
  // serve them all.
  if (level >= 1 && level <= 8) return static_cast<size_t>(level - 1);
  switch (level) {
    case 11: return 8;
    case 15: return 9;
    case 17: return 10;
    case 26: return 11;
    case 41: return 12;
    default: return std::nullopt;
  }
}

void Tutorial::Start() {
  platform::GameTemplate& game = world().platform().gameTemplate();
  const int level = game.currentLevel();
  const std::optional<size_t> slot = SlotOf(level);
  if (!slot) {
    game.SetGameStatus(platform::GameStatus::Playing);
    gameObject()->SetActive(false);
    return;
  }
  // Scene data short of the slot leaves that part as it is.
  if (*slot < labels.size()) {
    if (label) label->text = labels[*slot];
  } else {
    world().log().Error("Tutorial: no text for level " + std::to_string(level) + " (slot " + std::to_string(*slot) +
                        ")");
  }
  // Checked apart from the text: with 13 labels but 10 pictures, level 17 (slot 10) still gets its
  // text.
  if (*slot < pictures.size()) {
    if (picture) picture->sprite = pictures[*slot];
  } else {
    world().log().Error("Tutorial: no picture for level " + std::to_string(level) + " (slot " + std::to_string(*slot) +
                        ")");
  }
}
