#pragma once
// The placement text every show request carries to the mediation service (and that the service
// reports back with the impression's revenue): a base placement from remote configuration,
// followed by the custom placements game code registers. Process-wide state, kept in the
// current World. Main thread only.

#include <string>
#include <utility>
#include <vector>

#include "engine/event.h"
#include "engine/object.h"

class FirebaseRemoteConfigController;

class Placements {
 public:
  static constexpr const char* PLACEMENT_KEY_REMOTE = "max_placement";
  // What Get() gives before the base placement has been retrieved.
  static constexpr const char* PLACEMENT_INVALID = "max_placement_invalid";

  // Takes the base placement from remote configuration now when it has been fetched, otherwise
  // as soon as its update arrives.
  static void RetrievePlacements();
  static void Set(const std::string& plc);
  // "max_placement_invalid" before retrieval; afterwards the base placement, then, when custom
  // placements exist, "|" and their values in insertion order separated by single spaces.
  static std::string Get();
  // Registers or replaces (in place) the custom placement under `identifier`; the empty
  // identifier files it under "plc_" + the number of custom placements so far.
  static void AddPlacementCustom(const std::string& placement, const std::string& identifier);

  struct State {
    std::string _placementCurrent;
    bool _isRetrieved = false;
    // Identifier and placement, in insertion order.
    std::vector<std::pair<std::string, std::string>> _placementsCustom;
    engine::Ref<FirebaseRemoteConfigController> _subscribedTo;
    engine::Connection _update;
  };
  static State& state();

 private:
  static void OnFirebaseUpdate();
};
