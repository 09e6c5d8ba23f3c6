#pragma once
// A simulated device with the ad networks manager in its scene: one default unit per format,
// the mediation service started by the manager, and a capture of the log. Tests step simulated
// time only.

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ads/ad_networks_manager.h"
#include "ads/max_ads_banner_unit.h"
#include "ads/max_ads_interstitial_ad_unit.h"
#include "ads/max_ads_rewarded_ad_unit.h"
#include "engine/world.h"
#include "sim/device.h"

namespace ads_units_rig {

inline constexpr const char* kBanner = "banner-unit-1";
inline constexpr const char* kInter = "inter-unit-1";
inline constexpr const char* kRewarded = "rewarded-unit-1";
inline constexpr const char* kPrefix = "### [ADS]: ";

using Status = AdNetworks::AdUnit::LoadStatus;

inline sim::DeviceOptions Options() {
  sim::DeviceOptions options;
  options.mediation.startupLatency = 0.1;
  options.mediation.defaultUnit.loadLatency = 0.5;
  options.mediation.defaultUnit.watchSeconds = 10.0;
  options.mediation.defaultUnit.closeEarlySeconds = 3.0;
  return options;
}

struct Rig {
  using Configure = std::function<void(AdNetworksManager&)>;

  explicit Rig(sim::DeviceOptions options = Options(), const Configure& configure = {})
      : device(std::move(options)), world(device.world()), log(world.log()) {
    manager = world.CreateGameObject("AdNetworksManager")->AddComponent<AdNetworksManager>([&](AdNetworksManager& m) {
      m.settingsDefault._bannerUnits._adUnit.identifierAndroid = kBanner;
      m.settingsDefault._interstitialUnits._adUnit.identifierAndroid = kInter;
      m.settingsDefault._rewardedVideoUnits._adUnit.identifierAndroid = kRewarded;
      if (configure) configure(m);
    });
    manager->InitializeMaxSdk();
  }

  // Steps frames until `done` holds; false if it does not within `seconds` of real time.
  bool RunUntil(const std::function<bool()>& done, double seconds = 30.0) {
    const double end = world.realtimeSinceStartup() + seconds;
    while (!done()) {
      if (world.realtimeSinceStartup() >= end) return false;
      world.Step();
    }
    return true;
  }

  // Runs until the manager has its units and every default unit is loaded.
  bool RunUntilLoaded(double seconds = 30.0) {
    return RunUntil(
        [&] {
          return manager->IsInitialized() && banner()->loadStatus() == Status::loaded &&
                 inter()->loadStatus() == Status::loaded && rewarded()->loadStatus() == Status::loaded;
        },
        seconds);
  }

  AdNetworks::MaxAdsBannerUnit* banner() { return manager->GetBanner(""); }
  AdNetworks::MaxAdsInterstitialAdUnit* inter() { return manager->GetInterstitial(""); }
  AdNetworks::MaxAdsRewardedAdUnit* rewarded() { return manager->GetRewardedVideo(""); }

  sim::SimMediationService& service() { return device.mediation(); }
  double now() const { return world.realtimeSinceStartup(); }

  void SetOnline(bool online) {
    world.application().internetReachability = online ? engine::NetworkReachability::ReachableViaLocalAreaNetwork
                                                       : engine::NetworkReachability::NotReachable;
  }

  // Loads the service was asked for, for one ad unit (banner creations and refreshes included).
  std::vector<sim::SimLoadRecord> LoadsOf(const std::string& id) {
    std::vector<sim::SimLoadRecord> out;
    for (const auto& l : device.mediation().loads()) {
      if (l.adUnitId == id) out.push_back(l);
    }
    return out;
  }
  std::vector<sim::SimShowRecord> ShowsOf(const std::string& id) {
    std::vector<sim::SimShowRecord> out;
    for (const auto& s : device.mediation().shows()) {
      if (s.adUnitId == id) out.push_back(s);
    }
    return out;
  }

  // The log lines of the manager and its units, without their prefix.
  std::vector<std::string> AdsLines() const {
    std::vector<std::string> out;
    for (const std::string& text : log.texts()) {
      if (text.rfind(kPrefix, 0) == 0) out.push_back(text.substr(std::string(kPrefix).size()));
    }
    return out;
  }
  size_t CountAds(const std::string& fragment) const {
    size_t n = 0;
    for (const std::string& line : AdsLines()) {
      if (line.find(fragment) != std::string::npos) ++n;
    }
    return n;
  }

  sim::Device device;
  engine::World& world;
  engine::LogCapture log;
  AdNetworksManager* manager = nullptr;
  const std::thread::id mainThread = std::this_thread::get_id();
};

}  // namespace ads_units_rig
