/*
 * Gives out the social events by reference. Each accessor goes through Events(), which finds the
 * current World and takes that World's PellithEvents, so the same call made under another World
 * reaches another set. The signals leave as engine::Event references.
 */
#include "social/network_manager_pellith.h"

#include <stdexcept>

#include "engine/world.h"

namespace {

// Raised by nobody: the hub keeps the raising side to itself.
struct PellithEvents {
  engine::Signal<> OnLoginEvent;
  engine::Signal<> OnLogoutEvent;
  engine::Signal<> OnFriendsOnMapLoaded;
  engine::Signal<> OnPlayerPictureLoaded;
  engine::Signal<> OnLevelLeadboardLoaded;
};

PellithEvents& Events() {
  engine::World* world = engine::World::Current();
  // A thread without a current World gets this exception instead of a reference.
  if (!world) throw std::logic_error("NetworkManagerPellith: no current World on this thread");
  return world->Statics<PellithEvents>();
}

}  // namespace

engine::Event<>& NetworkManagerPellith::OnLoginEvent() { return Events().OnLoginEvent; }
engine::Event<>& NetworkManagerPellith::OnLogoutEvent() { return Events().OnLogoutEvent; }
engine::Event<>& NetworkManagerPellith::OnFriendsOnMapLoaded() { return Events().OnFriendsOnMapLoaded; }
engine::Event<>& NetworkManagerPellith::OnPlayerPictureLoaded() { return Events().OnPlayerPictureLoaded; }
engine::Event<>& NetworkManagerPellith::OnLevelLeadboardLoaded() { return Events().OnLevelLeadboardLoaded; }
