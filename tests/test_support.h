#pragma once
// Shared fixtures: a component that records its hook calls into a journal, a way to raise a
// platform service's events as its implementation would, and a preference store that outlives
// the Worlds opening it.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/world.h"
#include "platform/mediation_service.h"
#include "sim/phone_prefs.h"

namespace testing_support {

// A preference store that outlives the World, so that a second World over it is a relaunch.
using SharedPrefs = sim::SharedMemoryPrefs;

// Each hook appends "<label>.<Hook>" to the journal it was given.
class Recorder : public engine::Component {
 public:
  std::vector<std::string>* journal = nullptr;
  std::string label = "r";

  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void FixedUpdate() override { Note("FixedUpdate"); }
  void Update() override { Note("Update"); }
  void LateUpdate() override { Note("LateUpdate"); }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }
  void OnApplicationPause(bool paused) override { Note(paused ? "Pause(true)" : "Pause(false)"); }
  void OnApplicationFocus(bool focused) override { Note(focused ? "Focus(true)" : "Focus(false)"); }
  void OnApplicationQuit() override { Note("Quit"); }

 private:
  void Note(const char* hook) {
    if (journal) journal->push_back(label + "." + hook);
  }
};

// MediationEvents::Raise(service.interstitialEvents.onAdLoaded, id) raises the event on the
// calling thread, as the service would; never instantiated.
struct MediationEvents : platform::MediationService {
  using platform::MediationService::Raise;
};

}  // namespace testing_support
