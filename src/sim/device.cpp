#include "sim/device.h"

#include "ads/ad_networks_gdpr_initializer.h"
#include "ads/ad_networks_manager.h"
#include "ads/ad_networks_manager_conts.h"
#include "ads/ad_networks_manager_vpn_initializer.h"
#include "ads/adnetworks_appdependent_initializer.h"
#include "ads/adnetworks_setting_container.h"
#include "ads/ads_events.h"
#include "ads/amazon_intergator.h"
#include "ads/fb_audience_initializer.h"
#include "consent_analytics/gdpr_consent.h"
#include "consent_analytics/gdpr_panel_layout.h"
#include "foundation/all_in_one_main_thread_dispatcher.h"
#include "foundation/log_sender_controller.h"
#include "foundation/qz_logger.h"
#include "remote_identity/firebase_initializer.h"
#include "remote_identity/firebase_remote_config_controller.h"
#include "remote_identity/gaid_getter.h"
#include "remote_identity/vpn_checker_controller.h"

namespace sim {

namespace {

// The ad setup of the simulated game: one default unit per format, with the ids the simulated
// mediation service serves.
void ConfigureAds(AdNetworksManager& m, bool verbose) {
  m._isLog = verbose;
  m.settingsDefault._bannerUnits._adUnit.identifierAndroid = "sim-banner";
  m.settingsDefault._interstitialUnits._adUnit.identifierAndroid = "sim-interstitial";
  m.settingsDefault._rewardedVideoUnits._adUnit.identifierAndroid = "sim-rewarded";
}

// The settings assets the app-dependent initializer chooses between, by the sibling apps
// installed: asset name and the word in its unit ids ("sim-none-banner", ...).
struct SiblingSettings {
  const char* assetName;
  const char* unitWord;
};
constexpr SiblingSettings kSiblingSettings[] = {{"AdnetworksSettingsNone", "none"},
                                                {"AdnetworksSettingsDravenly", "dravenly"},
                                                {"AdnetworksSettingsFennory", "fennory"},
                                                {"AdnetworksSettingsBoth", "both"}};

void AddSiblingSettingsAssets(engine::Resources& resources) {
  for (const SiblingSettings& s : kSiblingSettings) {
    if (resources.Load<AdnetworksSettingContainer>(s.assetName)) continue;
    auto asset = std::make_shared<AdnetworksSettingContainer>();
    const std::string word = s.unitWord;
    asset->settings._bannerUnits._adUnit.identifierAndroid = "sim-" + word + "-banner";
    asset->settings._interstitialUnits._adUnit.identifierAndroid = "sim-" + word + "-interstitial";
    asset->settings._rewardedVideoUnits._adUnit.identifierAndroid = "sim-" + word + "-rewarded";
    resources.Add(s.assetName, std::move(asset));
  }
}

}  // namespace

Device::Device(DeviceOptions options) : options_(std::move(options)) {
  platform_.set_android(&android_);
  for (const SimAndroidBridge::InstalledPackage& p : options_.installedPackages) {
    android_.InstallPackage(p.packageId, p.hasLauncherActivity);
  }
  mediation_.options() = options_.mediation;
  headerBidding_.options() = options_.headerBidding;
  platform_.set_mediation(&mediation_);
  platform_.set_headerBidding(&headerBidding_);
  platform_.set_audienceNetwork(&audienceNetwork_);
  analytics_.Configure(options_.analytics);
  platform_.set_analytics(&analytics_);
  gameTemplate_.options() = options_.gameTemplate;
  platform_.set_gameTemplate(&gameTemplate_);
  // The template's own calls into the ad code: its menu asks for the banner, its rewarded
  // buttons for a rewarded video.
  gameTemplate_.onMenuManagerStarted.Add([] {
    if (AdNetworksManager* m = AdNetworksManager::instance()) m->ShowBanner("", "", true);
  });
  gameTemplate_.onRewardedAdsButton.Add([] {
    if (AdNetworks::IAdnetworksManager* m = AdNetworksManager::Current()) {
      m->ShowRewardedVideo(
          [](bool watched) { engine::Debug::Log(std::string("Rewarded video watched: ") + (watched ? "True" : "False")); },
          "", false, "", {});
    }
  });
  platform_.set_http(&http_);
  makersServers_.AddVpnValidationRoute();
  platform_.set_networkInterfaces(&networkInterfaces_);
  gaidPlugin_.Install(android_);
  if (options_.logCapturePlugin) {
    for (const char* method : {"startLogService", "stopLogService", "interceptLogs"}) {
      android_.DefineStatic(LogSenderController::kPluginClass, method,
                            [](std::span<const platform::JavaValue>) { return platform::JavaValue{}; });
    }
  }
  engine::WorldOptions w;
  if (!options_.prefsPath.empty()) w.prefs = engine::OpenSqlitePrefs(options_.prefsPath);
  w.clockStart = options_.clockStart;
  w.localOffsetSeconds = options_.localOffsetSeconds;
  w.platform = &platform_;
  w.seed = options_.seed;
  world_ = std::make_unique<engine::World>(std::move(w));
  // The fakes' pump object is made first, so it runs before the scene's objects every frame.
  mediation_.Attach(*world_);
  headerBidding_.Attach(*world_);
  analytics_.Attach(*world_);
  gameTemplate_.Attach(*world_);
  http_.Attach(*world_);
  gaidPlugin_.Attach(*world_);

  auto settings = std::make_shared<QzKit::QzLoggerSettings>();
  settings->isLog = options_.verbose;
  world_->resources().Add(QzKit::QzLoggerSettings::kAssetName, settings);
  world_->RegisterScene(kStartScene, [this](engine::World& world) { BuildStartScene(world); });
}

Device::~Device() = default;

void Device::Boot() { world_->LoadScene(kStartScene); }

void Device::BuildStartScene(engine::World& world) {
  world.CreateGameObject("AllInOneMainThreadDispatcher")->AddComponent<AllInOneMainThreadDispatcher>();
  const bool verbose = options_.verbose;
  world.CreateGameObject("LogSenderController")->AddComponent<LogSenderController>([verbose](LogSenderController& c) {
    c._isLog = verbose;
  });
  world.CreateGameObject("FirebaseInitializer")->AddComponent<FirebaseInitializer>();
  world.CreateGameObject("FirebaseRemoteConfigController")
      ->AddComponent<FirebaseRemoteConfigController>([verbose](FirebaseRemoteConfigController& c) { c._isLog = verbose; });
  world.CreateGameObject("AmazonIntergator")->AddComponent<AmazonIntergator>([](AmazonIntergator& a) {
    a.amazonAppId = "sim-amazon-app";
    a.amazonBannerSlotId = "sim-amazon-banner-slot";
    a.amzonInterstitialSlotId = "sim-amazon-interstitial-slot";
    a.amazonRewardedVideoSlotId = "sim-amazon-rewarded-slot";
  });
  world.CreateGameObject("FbAudienceInitializer")->AddComponent<FbAudienceInitializer>();
  world.CreateGameObject("AdNetworksManager")->AddComponent<AdNetworksManager>([verbose](AdNetworksManager& m) {
    ConfigureAds(m, verbose);
  });
  world.CreateGameObject("AdsEvents")->AddComponent<AdsEvents>();
  // The consent flow (with its panel) and the advertising identifier, released under consent.
  engine::GameObject* consent = world.CreateGameObject("GDPRConsent");
  BuildGdprPanel(*consent);
  const MakersServersSettings& servers = options_.makersServers;
  consent->AddComponent<GDPRConsent>([verbose, &servers](GDPRConsent& c) {
    c.isLog = verbose;
    c.settings.consentDataBase = servers.consentDataBase;
    c.settings.consentFallbackBase = servers.consentFallbackBase;
    c.settings.privacyEmail = servers.privacyEmail;
    c.settings.engineAdNetwork = servers.engineAdNetwork;
  });
  world.CreateGameObject("GAIDGetter")->AddComponent<GAIDGetter>([verbose](GAIDGetter& g) { g.isLog = verbose; });
  // The VPN check, against the simulated statistics forwarding server.
  world.CreateGameObject("VpnCheckerController")
      ->AddComponent<VpnCheckerController>([verbose, base = options_.makersServers.statsServerBase](VpnCheckerController& v) {
        v.isLog = verbose;
        v.statsServerBase = base;
      });
  // The initializer chain, last link first so that each link finds the next one when it wakes:
  // VPN test passed -> consent known -> settings by the installed sibling apps -> the manager.
  AddSiblingSettingsAssets(world.resources());
  world.CreateGameObject("AdnetworksAppdependentInitializer")
      ->AddComponent<AdnetworksAppdependentInitializer>([verbose, &world](AdnetworksAppdependentInitializer& a) {
        a.isLog = verbose;
        a.LoadAssets(world.resources(), kSiblingSettings[0].assetName, kSiblingSettings[1].assetName,
                     kSiblingSettings[2].assetName, kSiblingSettings[3].assetName);
      });
  world.CreateGameObject("AdNetworksGDPRInitializer")
      ->AddComponent<AdNetworksGDPRInitializer>([verbose](AdNetworksGDPRInitializer& g) { g.isLog = verbose; });
  world.CreateGameObject("AdNetworksManagerVpnInitializer")
      ->AddComponent<AdNetworks::AdNetworksManagerVpnInitializer>([verbose](AdNetworks::AdNetworksManagerVpnInitializer& v) {
        v.isLog = verbose;
        // Nothing else sends the chain its request: the VPN link starts it once the test passes.
        v.isAutoInitOnConditions = true;
      });
  world.CreateGameObject("AdNetworksManagerConts")->AddComponent<AdNetworksManagerConts>([](AdNetworksManagerConts& c) {
    c.isShowBannerOnStart = true;
  });
}

}  // namespace sim
