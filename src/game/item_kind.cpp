/*
 * Names power-ups and turns the template's ball records into ItemKind values, including the ball
 * that follows a destroyed one.
 */
#include "game/item_kind.h"

#include <iterator>

#include "engine/world.h"
#include "platform/game_template.h"
#include "platform/platform.h"

std::string PowerupName(Powerups powerup) {
  // Indexed by the enumeration's value, so the order here must match Powerups; a value of 7 gives
  // "7".
  static constexpr const char* kNames[] = {"NONE", "FIRE", "GROW", "WATER", "TRIPLE"};
  const int i = static_cast<int>(powerup);
  if (i >= 0 && i < static_cast<int>(std::size(kNames))) return kNames[i];
  return std::to_string(i);
}

// The casts are unchecked: a number outside an enumeration is carried through as it is.
ItemKind::ItemKind(const platform::BallKind& kind)
    : sprite(kind.sprite),
      color(static_cast<ItemColor>(kind.color)),
      itemType(static_cast<ItemTypes>(kind.itemType)),
      powerUp(static_cast<Powerups>(kind.powerUp)),
      prefab(kind.prefab),
      applyingPrefab(static_cast<ApplyingPrefabTypes>(kind.applyingPrefab)),
      onDestroyEffect(kind.onDestroyEffect),
      appearBallAfterDestroyNum(kind.appearBallAfterDestroyNum),
      score(kind.score) {}

ItemKind ItemKind::GetNextBallAfterDestroy() const {
  engine::World& world = *engine::World::Current();
  const std::vector<platform::BallKind>& kinds = world.platform().gameTemplate().ballKinds();
  // With 5 kinds, index 4 is the last accepted one. An index left at its default of 0 gives the
  // first kind, or the error when the list is empty.
  if (appearBallAfterDestroyNum < 0 || static_cast<size_t>(appearBallAfterDestroyNum) >= kinds.size()) {
    world.log().Error("ItemKind: no ball kind " + std::to_string(appearBallAfterDestroyNum) + " in the level's " +
                      std::to_string(kinds.size()));
    return {};
  }
  return ItemKind(kinds[static_cast<size_t>(appearBallAfterDestroyNum)]);
}
