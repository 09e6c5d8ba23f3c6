/*
 * Keeps the shown flag in the statics of the current World, so that all IntervalsSettings objects
 * in it read and write the same one.
 */
#include "ads/intervals_settings.h"

#include <stdexcept>

#include "ads/ad_networks_manager.h"
#include "engine/world.h"

namespace AdNetworks {

namespace {
IntervalsSettings::State& SharedState() {
  engine::World* world = engine::World::Current();
  // The flag has no other home, so both reading and setting it throw without a World.
  if (!world) throw std::logic_error("IntervalsSettings used on a thread without a current World");
  return world->Statics<IntervalsSettings::State>();
}
}  // namespace

void IntervalsSettings::SetAdsShowed() {
  AdNetworksManager::Log("###### SET ADS SHOWED");
  set_isShowedOnce(true);
}

bool IntervalsSettings::isShowedOnce() { return SharedState().isShowedOnce; }

void IntervalsSettings::set_isShowedOnce(bool value) { SharedState().isShowedOnce = value; }

}  // namespace AdNetworks
