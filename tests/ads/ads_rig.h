#pragma once
// A simulated phone for the manager's tests: every platform fake of the device (mediation,
// header bidding, analytics, dialogs, the game template), without the start scene, and an ad
// networks manager with one default unit per format that the test configures before it wakes.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ads/ad_networks_manager.h"
#include "engine/culture.h"
#include "engine/log.h"
#include "engine/world.h"
#include "sim/device.h"

namespace ads_test {

inline constexpr const char* kBannerId = "banner-1";
inline constexpr const char* kInterId = "inter-1";
inline constexpr const char* kRewardedId = "rewarded-1";

inline sim::DeviceOptions FastOptions() {
  sim::DeviceOptions o;
  o.mediation.startupLatency = 0.5;
  o.mediation.defaultUnit.loadLatency = 0.5;
  o.mediation.defaultUnit.watchSeconds = 5;
  o.mediation.defaultUnit.bannerRefreshSeconds = 1000;
  o.headerBidding.defaultSlot.latency = 0.2;
  return o;
}

class AdsRig {
 public:
  explicit AdsRig(sim::DeviceOptions options = FastOptions())
      : device(std::move(options)), world(device.world()), log(world.log()) {}

  // Adds the manager: default units kBannerId, kInterId, kRewardedId; `configure` runs before
  // it wakes.
  AdNetworksManager* AddManager(const std::function<void(AdNetworksManager&)>& configure = {}) {
    manager = world.CreateGameObject("AdNetworksManager")->AddComponent<AdNetworksManager>([&](AdNetworksManager& m) {
      m.settingsDefault._bannerUnits._adUnit.identifierAndroid = kBannerId;
      m.settingsDefault._interstitialUnits._adUnit.identifierAndroid = kInterId;
      m.settingsDefault._rewardedVideoUnits._adUnit.identifierAndroid = kRewardedId;
      if (configure) configure(m);
    });
    return manager;
  }

  // Starts the mediation service through the manager and runs until the units are initialised
  // and loaded.
  void StartAndLoad() {
    manager->InitializeMaxSdk();
    RunUntil([&] { return manager->IsInitialized() && AllLoaded(); }, 10);
  }

  bool AllLoaded() {
    using LS = AdNetworks::AdUnit::LoadStatus;
    return manager->GetBanner("")->loadStatus() == LS::loaded &&
           manager->GetInterstitial("")->loadStatus() == LS::loaded &&
           manager->GetRewardedVideo("")->loadStatus() == LS::loaded;
  }

  // Steps frames until `done` holds, at most `seconds` of simulated time; reports if it never does.
  void RunUntil(const std::function<bool()>& done, double seconds) {
    const double end = world.realtimeSinceStartup() + seconds;
    while (!done() && world.realtimeSinceStartup() < end) world.Step();
    if (!done()) ADD_FAILURE() << "condition not reached within " << seconds << " s";
  }

  // The "ad_impression" events logged so far.
  std::vector<sim::SimAnalyticsPlatform::LoggedEvent> Impressions() {
    std::vector<sim::SimAnalyticsPlatform::LoggedEvent> found;
    for (const auto& e : device.analytics().events()) {
      if (e.name == "ad_impression") found.push_back(e);
    }
    return found;
  }

  // Shows at the service for one ad-unit id.
  int ShowsAtService(const std::string& id) {
    int n = 0;
    for (const auto& s : device.mediation().shows()) n += s.adUnitId == id ? 1 : 0;
    return n;
  }

  sim::Device device;
  engine::World& world;
  engine::LogCapture log;
  AdNetworksManager* manager = nullptr;
};

// Settings with a second set of unit ids, for tests that swap the manager's settings.
inline AdNetworks::AdsSettings SecondSettings() {
  AdNetworks::AdsSettings chosen;
  chosen._bannerUnits._adUnit.identifierAndroid = "banner-2";
  chosen._interstitialUnits._adUnit.identifierAndroid = "inter-2";
  chosen._rewardedVideoUnits._adUnit.identifierAndroid = "rewarded-2";
  return chosen;
}

inline std::string TextOf(const platform::AnalyticsParameter& p) {
  if (const auto* s = std::get_if<std::string>(&p.value)) return *s;
  if (const auto* d = std::get_if<double>(&p.value)) return engine::FormatDouble(*d, engine::Culture{});
  return std::to_string(std::get<int64_t>(p.value));
}

// A manager that does nothing, registered as the current one by tests of wrapper managers and of
// code that asks the current manager; subclasses record what they need.
class InertManager : public engine::Component, public AdNetworks::IAdnetworksManager {
 public:
  engine::GameObject* gameObject() const override { return Component::gameObject(); }
  void HideBanner() override {}
  void ShowBanner(const std::string&, const std::string&, bool) override {}
  void ShowInterstitial(const std::string&) override {}
  void ShowInterstitial(std::function<void()>, const std::string&) override {}
  void ShowRewardedVideo(std::function<void(bool)>, const std::string&, bool, const std::string&,
                         std::function<void()>) override {}
  bool IsInterstitialLoaded(const std::string&) override { return false; }
  bool IsRewardedVideoReady(const std::string&) override { return false; }
  bool RewardedVideoLoaded(const std::string&) override { return false; }
  AdNetworks::MaxAdsBannerUnit* GetBanner(const std::string&) override { return nullptr; }
  AdNetworks::MaxAdsInterstitialAdUnit* GetInterstitial(const std::string&) override { return nullptr; }
  AdNetworks::MaxAdsRewardedAdUnit* GetRewardedVideo(const std::string&) override { return nullptr; }
};

}  // namespace ads_test
