#pragma once
// A simulated phone for the tests of the ads: every platform fake of the device (mediation,
// header bidding, analytics, dialogs, the game template), without the start scene, and an ad
// networks manager with one default unit per format that the test configures before it wakes.
// The manager's tests add it themselves (AddManager); the units' tests take a rig made with
// kWithManager, whose manager is added and has started the mediation service. Tests step
// simulated time only.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ads/ad_networks_manager.h"
#include "ads/max_ads_banner_unit.h"
#include "ads/max_ads_interstitial_ad_unit.h"
#include "ads/max_ads_rewarded_ad_unit.h"
#include "engine/culture.h"
#include "engine/log.h"
#include "engine/world.h"
#include "sim/device.h"

namespace ads_test {

inline constexpr const char* kBanner = "banner-1";
inline constexpr const char* kInter = "inter-1";
inline constexpr const char* kRewarded = "rewarded-1";
inline constexpr const char* kAdsLogPrefix = "### [ADS]: ";

using Status = AdNetworks::AdUnit::LoadStatus;

// The manager's tests: quick start-up and loads, banners that do not refresh on their own.
inline sim::DeviceOptions FastOptions() {
  sim::DeviceOptions o;
  o.mediation.startupLatency = 0.5;
  o.mediation.defaultUnit.loadLatency = 0.5;
  o.mediation.defaultUnit.watchSeconds = 5;
  o.mediation.defaultUnit.bannerRefreshSeconds = 1000;
  o.headerBidding.defaultSlot.latency = 0.2;
  return o;
}

// The units' tests: a viewer who watches for 10 s or closes early after 3 s.
inline sim::DeviceOptions UnitOptions() {
  sim::DeviceOptions o;
  o.mediation.startupLatency = 0.1;
  o.mediation.defaultUnit.loadLatency = 0.5;
  o.mediation.defaultUnit.watchSeconds = 10.0;
  o.mediation.defaultUnit.closeEarlySeconds = 3.0;
  return o;
}

struct WithManager {};
inline constexpr WithManager kWithManager{};

class AdsRig {
 public:
  using Configure = std::function<void(AdNetworksManager&)>;

  explicit AdsRig(sim::DeviceOptions options = FastOptions())
      : device(std::move(options)), world(device.world()), log(world.log()) {}
  // With the manager added (`configure` runs before it wakes) and its mediation service started.
  explicit AdsRig(WithManager, sim::DeviceOptions options = UnitOptions(), const Configure& configure = {})
      : AdsRig(std::move(options)) {
    AddManager(configure);
    manager->InitializeMaxSdk();
  }

  // Adds the manager: default units kBanner, kInter, kRewarded; `configure` runs before it wakes.
  AdNetworksManager* AddManager(const Configure& configure = {}) {
    manager = world.CreateGameObject("AdNetworksManager")->AddComponent<AdNetworksManager>([&](AdNetworksManager& m) {
      m.settingsDefault._bannerUnits._adUnit.identifierAndroid = kBanner;
      m.settingsDefault._interstitialUnits._adUnit.identifierAndroid = kInter;
      m.settingsDefault._rewardedVideoUnits._adUnit.identifierAndroid = kRewarded;
      if (configure) configure(m);
    });
    return manager;
  }

  // Starts the mediation service through the manager and runs until the units are initialised
  // and loaded.
  [[nodiscard]] testing::AssertionResult StartAndLoad() {
    manager->InitializeMaxSdk();
    return RunUntilLoaded(10);
  }

  // Runs until the manager has its units and every default unit is loaded.
  [[nodiscard]] testing::AssertionResult RunUntilLoaded(double seconds = 30.0) {
    return RunUntil([&] { return manager->IsInitialized() && AllLoaded(); }, seconds);
  }

  bool AllLoaded() {
    return banner()->loadStatus() == Status::loaded && inter()->loadStatus() == Status::loaded &&
           rewarded()->loadStatus() == Status::loaded;
  }

  // Steps frames until `done` holds, at most `seconds` of simulated time. A failure says how long
  // it waited and where the ads stood then (the assertion around the call shows the condition).
  [[nodiscard]] testing::AssertionResult RunUntil(const std::function<bool()>& done, double seconds = 30.0) {
    const double start = world.realtimeSinceStartup();
    const double end = start + seconds;
    while (!done()) {
      if (world.realtimeSinceStartup() >= end) {
        return testing::AssertionFailure() << "not reached within " << seconds << " s of simulated time (t=" << start
                                           << " to " << world.realtimeSinceStartup() << "); " << State();
      }
      world.Step();
    }
    return testing::AssertionSuccess();
  }

  // Where the ads stand: the manager, each default unit's load status, the service's calls.
  std::string State() {
    if (!manager) return "no manager";
    std::string text = std::string("manager ") + (manager->IsInitialized() ? "initialised" : "not initialised");
    const std::pair<const char*, AdNetworks::AdUnit*> units[] = {{"banner", banner()},
                                                                 {"interstitial", inter()},
                                                                 {"rewarded", rewarded()}};
    for (const auto& [name, unit] : units) {
      text += std::string(", ") + name + " " + (unit ? StatusText(unit->loadStatus()) : "absent");
    }
    return text + "; service: " + std::to_string(service().loads().size()) + " loads, " +
           std::to_string(service().shows().size()) + " shows";
  }

  AdNetworks::MaxAdsBannerUnit* banner() { return manager->GetBanner(""); }
  AdNetworks::MaxAdsInterstitialAdUnit* inter() { return manager->GetInterstitial(""); }
  AdNetworks::MaxAdsRewardedAdUnit* rewarded() { return manager->GetRewardedVideo(""); }

  sim::SimMediationService& service() { return device.mediation(); }
  double now() const { return world.realtimeSinceStartup(); }

  void SetOnline(bool online) {
    world.application().internetReachability =
        online ? engine::NetworkReachability::ReachableViaLocalAreaNetwork : engine::NetworkReachability::NotReachable;
  }

  // The "ad_impression" events logged so far.
  std::vector<sim::SimAnalyticsPlatform::LoggedEvent> Impressions() {
    std::vector<sim::SimAnalyticsPlatform::LoggedEvent> found;
    for (const auto& e : device.analytics().events()) {
      if (e.name == "ad_impression") found.push_back(e);
    }
    return found;
  }

  // Loads the service was asked for, for one ad unit (banner creations and refreshes included).
  std::vector<sim::SimLoadRecord> LoadsOf(const std::string& id) {
    std::vector<sim::SimLoadRecord> out;
    for (const auto& l : device.mediation().loads()) {
      if (l.adUnitId == id) out.push_back(l);
    }
    return out;
  }
  // Shows at the service for one ad unit.
  std::vector<sim::SimShowRecord> ShowsOf(const std::string& id) {
    std::vector<sim::SimShowRecord> out;
    for (const auto& s : device.mediation().shows()) {
      if (s.adUnitId == id) out.push_back(s);
    }
    return out;
  }
  int ShowsAtService(const std::string& id) { return static_cast<int>(ShowsOf(id).size()); }

  // The log lines of the manager and its units, without their prefix.
  std::vector<std::string> AdsLines() const {
    std::vector<std::string> out;
    for (const std::string& text : log.texts()) {
      if (text.rfind(kAdsLogPrefix, 0) == 0) out.push_back(text.substr(std::string(kAdsLogPrefix).size()));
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

 private:
  static const char* StatusText(Status status) {
    switch (status) {
      case Status::none: return "not loaded";
      case Status::loading: return "loading";
      case Status::loaded: return "loaded";
      case Status::showing: return "showing";
      case Status::failed: return "failed";
    }
    return "?";
  }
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
