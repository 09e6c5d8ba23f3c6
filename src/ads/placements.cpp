/*
 * Holds the placement text for show requests. RetrievePlacements either stores the remote value at
 * once through Set or leaves one subscription to onUpdated, whose handler clears itself and runs
 * the retrieval again. Get joins the base and the custom values afresh on each call, so a
 * placement added later shows in the next result.
 */
#include "ads/placements.h"

#include "engine/world.h"
#include "foundation/qz_logger.h"
#include "remote_identity/firebase_remote_config_controller.h"

Placements::State& Placements::state() { return engine::World::Current()->Statics<State>(); }

void Placements::RetrievePlacements() {
  FirebaseRemoteConfigController* remote = FirebaseRemoteConfigController::instance();
  if (!remote) return;
  if (remote->isUpdated()) {
    Set(remote->GetValue<std::string>(PLACEMENT_KEY_REMOTE, std::string()));
    return;
  }
  State& s = state();
  if (s._subscribedTo.get() == remote && s._update.connected()) return;  // already waiting for the update
  s._subscribedTo = remote;
  s._update = remote->onUpdated.Subscribe([] { OnFirebaseUpdate(); });
}

void Placements::OnFirebaseUpdate() {
  State& s = state();
  // Dropped before the retry: with a live connection to the same controller, RetrievePlacements
  // would return early if the values still did not count as updated.
  s._update.Disconnect();
  s._subscribedTo.reset();
  RetrievePlacements();
}

void Placements::Set(const std::string& plc) {
  State& s = state();
  s._isRetrieved = true;
  s._placementCurrent = plc;
  QzKit::QzDebug::Log("Retrieved placement: " + plc);
}

std::string Placements::Get() {
  const State& s = state();
  if (!s._isRetrieved) return PLACEMENT_INVALID;
  std::string custom;
  for (const auto& entry : s._placementsCustom) {
    // Base "a" with custom "x" and "y" gives "a|x y".
    custom += custom.empty() ? "|" : " ";
    custom += entry.second;
  }
  QzKit::QzDebug::Log("Placement custom: " + custom);
  return s._placementCurrent + custom;
}

void Placements::AddPlacementCustom(const std::string& placement, const std::string& identifier) {
  State& s = state();
  // With two entries stored, an empty identifier becomes "plc_2".
  const std::string id = identifier.empty() ? "plc_" + std::to_string(s._placementsCustom.size()) : identifier;
  for (auto& entry : s._placementsCustom) {
    if (entry.first == id) {
      entry.second = placement;
      return;
    }
  }
  s._placementsCustom.emplace_back(id, placement);
}
