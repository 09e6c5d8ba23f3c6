#pragma once
// One leaderboard row on screen: the controls that show a LeadboardPlayerData. No behaviour.

#include "engine/component.h"
#include "engine/object.h"
#include "engine/ui.h"

class LeadboardObject : public engine::Component {
 public:
  engine::Ref<engine::Image> icon;
  engine::Ref<engine::Text> place;
  engine::Ref<engine::Text> playerName;
  engine::Ref<engine::Text> score;
};
