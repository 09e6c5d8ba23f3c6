#pragma once
// The event hub of the social layer: login, logout, friends placed on the map, the player's
// picture loaded, a level's leaderboard loaded. No service raises them yet, and nothing in the
// system subscribes.
//
// The events are process-wide: one set per World, reached through the current World on its own
// thread. The Event a call returns may then be subscribed and its connections ended from any
// thread while the World lives (engine/event.h: copy-on-write list, swapped under a short lock);
// a connection that outlives the World is harmless.

#include "engine/component.h"
#include "engine/event.h"

class NetworkManagerPellith : public engine::Component {
 public:
  // The callback type of the hub's events.
  using NetworkEvents = engine::Event<>::Handler;

  static engine::Event<>& OnLoginEvent();
  static engine::Event<>& OnLogoutEvent();
  static engine::Event<>& OnFriendsOnMapLoaded();
  static engine::Event<>& OnPlayerPictureLoaded();
  static engine::Event<>& OnLevelLeadboardLoaded();
};
