#include "sim/device.h"

#include "ad_presentation/loading_screen_popup_layout.h"
#include "ads/ad_networks_gdpr_initializer.h"
#include "ads/ad_networks_manager.h"
#include "ads/ad_networks_manager_cap.h"
#include "ads/ad_networks_manager_conts.h"
#include "ads/ad_networks_manager_vpn_initializer.h"
#include "ads/adnetworks_appdependent_initializer.h"
#include "ads/adnetworks_setting_container.h"
#include "ads/ads_diagnostics.h"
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
#include "sim/sim_services_pump.h"

namespace sim {

namespace {

// The ad setup of the simulated game: one default unit per format, with the ids the simulated
// mediation service serves.
void SetIntervals(AdNetworks::AdsSettings& settings, const SceneOptions& scene) {
  AdNetworks::IntervalsSetting& rule = settings._interstitialUnits._adUnit.intervals.intervals;
  rule.delayBetweenAds = scene.interstitialDelayBetween;
  rule.delayFirst = scene.interstitialDelayFirst;
  settings._interstitialUnits._adUnit._isShowAdsBreakPopup = scene.interstitialAdBreak;
}

void ConfigureAds(AdNetworksManager& m, bool verbose, const SceneOptions& scene) {
  m._isLog = verbose;
  m.settingsDefault._bannerUnits._adUnit.identifierAndroid = "sim-banner";
  m.settingsDefault._interstitialUnits._adUnit.identifierAndroid = "sim-interstitial";
  m.settingsDefault._rewardedVideoUnits._adUnit.identifierAndroid = "sim-rewarded";
  SetIntervals(m.settingsDefault, scene);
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

void AddSiblingSettingsAssets(engine::Resources& resources, const SceneOptions& scene) {
  for (const SiblingSettings& s : kSiblingSettings) {
    if (resources.Load<AdnetworksSettingContainer>(s.assetName)) continue;
    auto asset = std::make_shared<AdnetworksSettingContainer>();
    const std::string word = s.unitWord;
    asset->settings._bannerUnits._adUnit.identifierAndroid = "sim-" + word + "-banner";
    asset->settings._interstitialUnits._adUnit.identifierAndroid = "sim-" + word + "-interstitial";
    asset->settings._rewardedVideoUnits._adUnit.identifierAndroid = "sim-" + word + "-rewarded";
    SetIntervals(asset->settings, scene);
    resources.Add(s.assetName, std::move(asset));
  }
}

const char* BoolText(bool value) { return value ? "true" : "false"; }

// Waits at the end of each frame for the callbacks the device's delivery threads took during it.
class DeliverySettler final : public engine::Component {
 public:
  Device* device = nullptr;
  void LateUpdate() override { device->QuiesceDeliveries(); }
};

}  // namespace

Device::Device(DeviceOptions options) : options_(std::move(options)) {
  events_.SetClock([this](SessionEvent& e) {
    if (!world_) return;
    if (engine::World::Current() == world_.get()) {
      e.time = world_->realtimeSinceStartup();
      e.frame = world_->frameCount();
    } else {
      // A delivery thread: the World is the main thread's; its time as the frame's pumps began.
      e.time = pumpTime_.load(std::memory_order_relaxed);
      e.frame = pumpFrame_.load(std::memory_order_relaxed);
    }
  });
  mediation_.SetSessionEvents(&events_);
  http_.SetSessionEvents(&events_);
  nativeDialogs_.SetSessionEvents(&events_);
  analytics_.SetSessionEvents(&events_);
  if (!options_.keepRecords) {
    mediation_.SetRecording(false);
    makersServers_.SetRecording(false);
    analytics_.SetRecording(false);
  }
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
  gameTemplate_.SetEvents(&events_);
  // The template's own calls into the ad code: its menu asks for the banner, its rewarded
  // buttons and its pre-failed popup's revive offer for a rewarded video.
  connections_.push_back(gameTemplate_.onMenuManagerStarted.Subscribe([] {
    if (AdNetworksManager* m = AdNetworksManager::instance()) m->ShowBanner("", "", true);
  }));
  connections_.push_back(gameTemplate_.onRewardedAdsButton.Subscribe([this] {
    RequestRewarded([](bool watched) {
      engine::Debug::Log(std::string("Rewarded video watched: ") + (watched ? "True" : "False"));
    });
  }));
  connections_.push_back(gameTemplate_.onReviveVideoRequested.Subscribe(
      [this](const std::function<void(bool)>& onRew) { RequestRewarded(onRew); }));
  platform_.set_http(&http_);
  makersServers_.AddVpnValidationRoute();
  for (const auto& [endpoint, answers] : options_.serverAnswers) makersServers_.SetAnswers(endpoint, answers);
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
  world_->screen() = options_.screen;
  world_->culture() = options_.culture;
  // The fakes' pump object is made first, so it runs before the scene's objects every frame. Its
  // first pump notes the frame's time for the delivery threads.
  SimServicesPump::Of(*world_).Add([this] {
    pumpTime_.store(world_->realtimeSinceStartup(), std::memory_order_relaxed);
    pumpFrame_.store(world_->frameCount(), std::memory_order_relaxed);
  });
  if (options_.concurrentDelivery) {
    mediation_.SetConcurrentDelivery(true);
    analytics_.SetConcurrentDelivery(true);
    http_.SetConcurrentDelivery(true);
    if (options_.settleDeliveriesEachFrame) {
      engine::GameObject* settler = world_->CreateGameObject("SimDeliverySettler");
      world_->DontDestroyOnLoad(settler);
      settler->AddComponent<DeliverySettler>([this](DeliverySettler& d) { d.device = this; });
    }
  }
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

void Device::QuiesceDeliveries() {
  mediation_.Quiesce();
  analytics_.Quiesce();
  http_.Quiesce();
}

void Device::BuildStartScene(engine::World& world) {
  const SceneOptions& scene = options_.scene;
  const bool verbose = options_.verbose;
  world.CreateGameObject("AllInOneMainThreadDispatcher")->AddComponent<AllInOneMainThreadDispatcher>();
  if (scene.logSender) {
    world.CreateGameObject("LogSenderController")->AddComponent<LogSenderController>([verbose](LogSenderController& c) {
      c._isLog = verbose;
    });
  }
  if (scene.remoteConfig) {
    world.CreateGameObject("FirebaseInitializer")->AddComponent<FirebaseInitializer>();
    world.CreateGameObject("FirebaseRemoteConfigController")
        ->AddComponent<FirebaseRemoteConfigController>([verbose](FirebaseRemoteConfigController& c) { c._isLog = verbose; });
  }
  if (scene.headerBidding) {
    world.CreateGameObject("AmazonIntergator")->AddComponent<AmazonIntergator>([](AmazonIntergator& a) {
      a.amazonAppId = "sim-amazon-app";
      a.amazonBannerSlotId = "sim-amazon-banner-slot";
      a.amzonInterstitialSlotId = "sim-amazon-interstitial-slot";
      a.amazonRewardedVideoSlotId = "sim-amazon-rewarded-slot";
    });
  }
  if (scene.audienceNetwork) world.CreateGameObject("FbAudienceInitializer")->AddComponent<FbAudienceInitializer>();
  world.CreateGameObject("AdNetworksManager")->AddComponent<AdNetworksManager>([verbose, &scene](AdNetworksManager& m) {
    ConfigureAds(m, verbose, scene);
  });
  if (scene.adsEvents) world.CreateGameObject("AdsEvents")->AddComponent<AdsEvents>();
  // The screen every interstitial and rewarded video passes through.
  if (scene.loadingScreen) BuildLoadingScreenPopup(world);
  // The consent flow (with its panel) and the advertising identifier, released under consent.
  if (scene.consent) {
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
  }
  if (scene.gaidGetter) {
    world.CreateGameObject("GAIDGetter")->AddComponent<GAIDGetter>([verbose](GAIDGetter& g) { g.isLog = verbose; });
  }
  // The VPN check, against the simulated statistics forwarding server.
  if (scene.vpnChecker) {
    world.CreateGameObject("VpnCheckerController")
        ->AddComponent<VpnCheckerController>([verbose, base = options_.makersServers.statsServerBase](VpnCheckerController& v) {
          v.isLog = verbose;
          v.statsServerBase = base;
        });
  }
  // The initializer chain, last link first so that each link finds the next one when it wakes:
  // VPN test passed -> consent known -> settings by the installed sibling apps -> the manager.
  if (scene.chain) {
    AddSiblingSettingsAssets(world.resources(), scene);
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
  }
  if (scene.showCaps) {
    world.CreateGameObject("AdNetworksManagerCap")->AddComponent<AdNetworks::AdNetworksManagerCap>(
        [verbose](AdNetworks::AdNetworksManagerCap& c) {
          c.isLog = verbose;
          c.isMainAdsController = true;  // the game's requests go through the caps
        });
  }
  if (scene.contsRewarded) {
    world.CreateGameObject("AdNetworksManagerConts")->AddComponent<AdNetworksManagerConts>([&scene](AdNetworksManagerConts& c) {
      c.isShowBannerOnStart = scene.showBannerOnStart;
    });
  }
  ConnectSessionEvents(world);
}

void Device::RequestRewarded(std::function<void(bool)> onRew) {
  const int show = ++rewardedRequests_;
  auto reported = [events = &events_, show, onRew = std::move(onRew)](bool rewarded) {
    events->Report(ev::kAds, "reward_callback", {{"show", std::to_string(show)}, {"rewarded", BoolText(rewarded)}});
    if (onRew) onRew(rewarded);
  };
  // Looked up, not made: a scene without the entry point asks the manager directly.
  if (auto* conts = world_->FindObjectOfType<AdNetworksManagerConts>()) {
    conts->ShowRewardedVideo(std::move(reported));
  } else if (AdNetworks::IAdnetworksManager* m = AdNetworksManager::Current()) {
    m->ShowRewardedVideo(std::move(reported), "", false, "", {});
  }
}

void Device::ConnectSessionEvents(engine::World& world) {
  SessionEvents* events = &events_;
  events->Report(ev::kApp, "boot");
  connections_.push_back(
      AdNetworks::AdsDiagnostics::onNote().Subscribe([events](const AdNetworks::AdRequestNote& note) {
        const char* format = AdNetworks::AdRequestFormatName(note.format);
        if (note.stage == AdNetworks::AdRequestNote::Stage::asked) {
          std::vector<std::pair<std::string, std::string>> fields{{"format", format}, {"entry", note.entry}};
          if (note.format == AdNetworks::AdRequestFormat::interstitial) {
            fields.emplace_back("timers", note.skipTimers ? "skipped" : "checked");
          }
          events->Report(ev::kAds, "asked", std::move(fields));
        } else {
          events->Report(ev::kAds, "refused", {{"format", format}, {"reason", note.reason}});
        }
      }));
  if (GDPRConsent* consent = world.FindObjectOfType<GDPRConsent>(true)) {
    connections_.push_back(consent->OnAdsConsent.Subscribe([events](bool value) {
      events->Report(ev::kConsent, "decision", {{"kind", "ads"}, {"value", BoolText(value)}});
    }));
    connections_.push_back(consent->OnAnalyticsConsent.Subscribe([events](bool value) {
      events->Report(ev::kConsent, "decision", {{"kind", "analytics"}, {"value", BoolText(value)}});
    }));
  }
  if (VpnCheckerController* vpn = world.FindObjectOfType<VpnCheckerController>(true)) {
    connections_.push_back(vpn->onTestPassedChanged.Subscribe([events](bool passed) {
      events->Report(ev::kVpn, "test", {{"passed", BoolText(passed)}});
    }));
  }
  if (FirebaseRemoteConfigController* remote = world.FindObjectOfType<FirebaseRemoteConfigController>(true)) {
    connections_.push_back(remote->onUpdated.Subscribe([events] { events->Report(ev::kRemote, "updated"); }));
  }
  if (world.FindObjectOfType<GAIDGetter>(true)) {
    GAIDGetter::ExecuteOnAdvertisingId([events](const std::string& gaid) {
      events->Report(ev::kIdentity, "gaid", {{"sendable", BoolText(!gaid.empty())}});
    });
  }
}

}  // namespace sim
