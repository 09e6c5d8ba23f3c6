#pragma once
// The plain records of the social layer: a friend, one leaderboard row and a key-value pair.
// Nothing in the system fills them yet; the service contracts (social_contracts.h) deliver them.

#include <memory>
#include <optional>
#include <string>

#include "engine/game_object.h"
#include "engine/object.h"
#include "engine/ui.h"

struct FriendData {
  std::string userID;  // the friend's id in the game's player service
  std::string FacebookID;
  std::shared_ptr<const engine::Sprite> picture;
  int level = 0;                           // the friend's highest level
  engine::Ref<engine::GameObject> avatar;  // placed on the map
};

struct LeadboardPlayerData {
  std::string Name;
  std::string userID;
  int position = 0;  // rank on the board
  int score = 0;     // on the level
  std::shared_ptr<const engine::Sprite> picture;
  std::optional<FriendData> friendData;  // when the player is a friend
};

struct MyHashObject {
  MyHashObject(std::string key, std::string value) : Key(std::move(key)), Value(std::move(value)) {}

  std::string Key;
  std::string Value;
};
