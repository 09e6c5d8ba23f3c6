#pragma once
// The records and enumerations through which the game template describes its levels, balls and
// boosts. The numbers are the template's: keep them.

#include <memory>
#include <string>

#include "engine/ui.h"

namespace platform {
struct BallKind;
}

enum class TargetType : int { Top = 0, Round = 1, RescuePets = 2 };
enum class ItemTypes : int { Simple = 0, Rotation = 1, Cub = 2, Extra = 3, Breakable = 4 };
enum class ApplyingPrefabTypes : int { Replace = 0, Apply = 1, Behind = 2 };
enum class Powerups : int { NONE = 0, FIRE = 1, GROW = 2, WATER = 3, TRIPLE = 4 };
// No colour has the value 0.
enum class ItemColor : int {
  BLUE = 1,
  GREEN = 2,
  RED = 3,
  VIOLET = 4,
  YELLOW = 5,
  ORANGE = 6,
  random = 7,
  Unbreakable = 8
};
enum class BoostType : int { ExtraSwitchBallsBoost = 0, ColorBallBoost = 1, AimBoost = 2 };
enum class LIMIT : int { MOVES = 0 };

// "NONE", "FIRE", ...; a value outside the list gives its number.
std::string PowerupName(Powerups powerup);

// One kind of ball in the level settings.
struct ItemKind {
  ItemKind() = default;
  ItemKind(std::shared_ptr<const engine::Sprite> spr, ItemColor col, ItemTypes type)
      : sprite(std::move(spr)), color(col), itemType(type) {}
  // The kind as the template's level settings hold it.
  explicit ItemKind(const platform::BallKind& kind);

  std::shared_ptr<const engine::Sprite> sprite;
  ItemColor color = static_cast<ItemColor>(0);
  ItemTypes itemType = ItemTypes::Simple;
  Powerups powerUp = Powerups::NONE;
  const engine::GameObject* prefab = nullptr;  // an object template
  ApplyingPrefabTypes applyingPrefab = ApplyingPrefabTypes::Replace;
  const engine::GameObject* onDestroyEffect = nullptr;
  // Index, in the level settings' list of kinds, of the ball that appears when this one is
  // destroyed (breakable balls).
  int appearBallAfterDestroyNum = 0;
  int score = 10;

  // The kind at `appearBallAfterDestroyNum` of the current World's template's list. An index
  // outside the list is bad level data: logged as an error, and a default kind comes back.
  ItemKind GetNextBallAfterDestroy() const;
};

// The header of a tile-map file. Nothing in the system creates or reads it.
struct map {
  std::string version;
  std::string orientation;
  std::string width;
  std::string height;
  std::string tilewidth;
  std::string tileheight;
};
