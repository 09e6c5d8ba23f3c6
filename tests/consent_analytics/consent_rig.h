#pragma once
// One launch of the game on the simulated phone with the consent flow in its scene: the ad
// networks manager (which starts the mediation service when the consent flow asks) and a
// GDPRConsent object carrying the game's consent panel. The maker's servers answer from the
// route table through the simulated HTTP client. Preferences live in a file, so that a second
// launch sees what the first stored.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ads/ad_networks_manager.h"
#include "consent_analytics/gdpr_consent.h"
#include "consent_analytics/gdpr_panel_layout.h"
#include "engine/log.h"
#include "engine/world.h"
#include "sim/device.h"
#include "temp_dir.h"

namespace consent_test {

inline const char* BoolText(bool v) { return v ? "true" : "false"; }

// A folder for the preference file of one install, removed with it.
class Install {
 public:
  std::string prefsPath() const { return dir_.File("prefs.sqlite"); }

 private:
  testing_support::TempDir dir_{"bubble_consent"};
};

struct LaunchSetup {
  platform::ConsentDialogState state = platform::ConsentDialogState::Applies;
  std::string companyName = "Example Games";
  bool online = true;
  bool backgroundDelivery = false;
  GdprPanelLayout panel;
  // Answers of the consent-data route, in turn; empty: the default document.
  std::vector<sim::RouteAnswer> dataAnswers;
  // Raw preference values written before the scene wakes.
  std::map<std::string, int> prefs;
};

class ConsentRig {
 public:
  static sim::DeviceOptions Options(const LaunchSetup& setup, const std::string& prefsPath) {
    sim::DeviceOptions o;
    o.prefsPath = prefsPath;
    o.mediation.startupLatency = 0.5;
    o.mediation.consentDialogState = setup.state;
    o.mediation.backgroundDelivery = setup.backgroundDelivery;
    // Off the main thread, the events really overlap the frames.
    o.concurrentDelivery = o.settleDeliveriesEachFrame = setup.backgroundDelivery;
    return o;
  }

  ConsentRig(const LaunchSetup& setup, const std::string& prefsPath)
      : device(Options(setup, prefsPath)), world(device.world()), log(world.log()) {
    world.application().companyName = setup.companyName;
    world.application().internetReachability = setup.online ? engine::NetworkReachability::ReachableViaLocalAreaNetwork
                                                            : engine::NetworkReachability::NotReachable;
    if (!setup.dataAnswers.empty())
      device.makersServers().SetAnswers(sim::MakersServers::kConsentData, setup.dataAnswers);
    for (const auto& [key, value] : setup.prefs) world.prefs().SetInt(key, value);

    world.CreateGameObject("AdNetworksManager")->AddComponent<AdNetworksManager>([](AdNetworksManager& m) {
      m.autoInitialize = false;
      m.isShowBannerOverlay = false;
    });
    engine::GameObject* object = world.CreateGameObject("GDPRConsent");
    panel = BuildGdprPanel(*object, setup.panel);
    consent = object->AddComponent<GDPRConsent>();
    connections.push_back(consent->OnAnalyticsConsent.Subscribe(
        [this](bool v) { announced.push_back(std::string("analytics:") + BoolText(v)); }));
    connections.push_back(
        consent->OnAdsConsent.Subscribe([this](bool v) { announced.push_back(std::string("ads:") + BoolText(v)); }));
  }

  bool panelActive() const { return panel->gameObject()->activeSelf(); }

  // Steps frames for `seconds` of simulated time, calling `each` after every frame.
  void Run(double seconds, const std::function<void()>& each = {}) {
    const double end = world.realtimeSinceStartup() + seconds;
    while (world.realtimeSinceStartup() < end) {
      world.Step();
      if (each) each();
    }
  }

  // Steps until `done` holds; false when it does not within `seconds`.
  bool RunUntil(const std::function<bool()>& done, double seconds) {
    const double end = world.realtimeSinceStartup() + seconds;
    while (!done() && world.realtimeSinceStartup() < end) world.Step();
    return done();
  }

  // Taps the panel's confirm button.
  void Confirm() { panel->_buttonAccept->Click(); }

  std::optional<int> Stored(const std::string& key) const {
    if (!world.prefs().HasKey(key)) return std::nullopt;
    return world.prefs().GetInt(key, -1);
  }

  sim::Device device;
  engine::World& world;
  engine::LogCapture log;
  GDPRPanel* panel = nullptr;
  GDPRConsent* consent = nullptr;
  std::vector<std::string> announced;
  std::vector<engine::Connection> connections;
};

}  // namespace consent_test
