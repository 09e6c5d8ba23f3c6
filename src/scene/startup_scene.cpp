#include "scene/startup_scene.h"

#include <algorithm>
#include <memory>

#include "ad_presentation/ads_on_resume_controller.h"
#include "ad_presentation/banner_overlay.h"
#include "ad_presentation/early_inters.h"
#include "ad_presentation/loading_screen_popup_layout.h"
#include "ad_presentation/rewarded_video.h"
#include "ads/ad_networks_gdpr_initializer.h"
#include "ads/ad_networks_manager.h"
#include "ads/ad_networks_manager_cap.h"
#include "ads/ad_networks_manager_conts.h"
#include "ads/ad_networks_manager_vpn_initializer.h"
#include "ads/adnetworks_appdependent_initializer.h"
#include "ads/adnetworks_setting_container.h"
#include "ads/ads_events.h"
#include "ads/amazon_intergator.h"
#include "ads/fb_audience_initializer.h"
#include "consent_analytics/crashlytics_controller.h"
#include "consent_analytics/facebook_event_logger.h"
#include "consent_analytics/firebase_logger.h"
#include "consent_analytics/first_launch_logger_controller.h"
#include "consent_analytics/gdpr_consent.h"
#include "consent_analytics/gdpr_panel_layout.h"
#include "consent_analytics/network_stats_sender.h"
#include "consent_analytics/time_tracker.h"
#include "engagement/push_controller.h"
#include "engagement/rate_us_popup_controller.h"
#include "engine/camera.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "foundation/all_in_one_main_thread_dispatcher.h"
#include "foundation/log_sender_controller.h"
#include "game/input_controller.h"
#include "game/lamp_dialog_panel.h"
#include "game/one_more_chance_controller.h"
#include "game/one_more_chance_panel.h"
#include "game/pre_failed_popup.h"
#include "game/spend_life_controller.h"
#include "platform/game_template.h"
#include "platform/platform.h"
#include "remote_identity/firebase_initializer.h"
#include "remote_identity/firebase_remote_config_controller.h"
#include "remote_identity/gaid_getter.h"
#include "remote_identity/vpn_checker_controller.h"
#include "screen/game_canvas.h"
#include "screen/safe_zone_mover.h"
#include "screen/screen_scaler.h"
#include "screen/screen_types.h"

namespace scene {

namespace {

using Settings = StartupSceneSettings;

// The main camera's orthographic size on a 9:16 portrait screen.
constexpr float kCameraSize = 5;

void SetUnits(AdNetworks::AdsSettings& ads, const AdUnitIds& ids, const Settings& s) {
  ads._bannerUnits._adUnit.identifierAndroid = ids.banner;
  ads._interstitialUnits._adUnit.identifierAndroid = ids.interstitial;
  ads._rewardedVideoUnits._adUnit.identifierAndroid = ids.rewarded;
  AdNetworks::IntervalsSetting& rule = ads._interstitialUnits._adUnit.intervals.intervals;
  rule.delayBetweenAds = s.interstitialDelayBetween;
  rule.delayFirst = s.interstitialDelayFirst;
  ads._interstitialUnits._adUnit._isShowAdsBreakPopup = s.interstitialAdBreak;
}

// The settings assets the app-dependent link chooses between, by the sibling apps installed. An
// asset the host has already put into the resources is kept.
struct SiblingAsset {
  const char* name;
  AdUnitIds Settings::*units;
};
constexpr SiblingAsset kSiblingAssets[] = {{"AdnetworksSettingsNone", &Settings::siblingNone},
                                           {"AdnetworksSettingsDravenly", &Settings::siblingDravenly},
                                           {"AdnetworksSettingsFennory", &Settings::siblingFennory},
                                           {"AdnetworksSettingsBoth", &Settings::siblingBoth}};

void AddSiblingAssets(engine::Resources& resources, const Settings& s) {
  for (const SiblingAsset& a : kSiblingAssets) {
    if (resources.Load<AdnetworksSettingContainer>(a.name)) continue;
    auto asset = std::make_shared<AdnetworksSettingContainer>();
    SetUnits(asset->settings, s.*a.units, s);
    resources.Add(a.name, std::move(asset));
  }
}

// --- The entries' builders, in scene order ---------------------------------------------------

void Dispatcher(engine::World& world, const Settings&) {
  world.CreateGameObject("AllInOneMainThreadDispatcher")->AddComponent<AllInOneMainThreadDispatcher>();
}

void LogSender(engine::World& world, const Settings& s) {
  world.CreateGameObject("LogSenderController")->AddComponent<LogSenderController>([&s](LogSenderController& c) {
    c._isLog = s.verbose;
  });
}

// The analytics platform's start-up and the remote configuration.
void RemoteConfig(engine::World& world, const Settings& s) {
  world.CreateGameObject("FirebaseInitializer")->AddComponent<FirebaseInitializer>();
  world.CreateGameObject("FirebaseRemoteConfigController")
      ->AddComponent<FirebaseRemoteConfigController>([&s](FirebaseRemoteConfigController& c) { c._isLog = s.verbose; });
}

void HeaderBidding(engine::World& world, const Settings& s) {
  world.CreateGameObject("AmazonIntergator")->AddComponent<AmazonIntergator>([&s](AmazonIntergator& a) {
    a.amazonAppId = s.amazonAppId;
    a.amazonBannerSlotId = s.amazonBannerSlotId;
    a.amzonInterstitialSlotId = s.amazonInterstitialSlotId;
    a.amazonRewardedVideoSlotId = s.amazonRewardedVideoSlotId;
  });
}

void AudienceNetwork(engine::World& world, const Settings&) {
  world.CreateGameObject("FbAudienceInitializer")->AddComponent<FbAudienceInitializer>();
}

void Manager(engine::World& world, const Settings& s) {
  world.CreateGameObject("AdNetworksManager")->AddComponent<AdNetworksManager>([&s](AdNetworksManager& m) {
    m._isLog = s.verbose;
    SetUnits(m.settingsDefault, s.defaultUnits, s);
    m.bannerOverlayBuilder = [](engine::GameObject& overlay) { overlay.AddComponent<BannerOverlay>(); };
  });
}

// The template's ad-event records.
void AdsEventsEntry(engine::World& world, const Settings&) {
  world.CreateGameObject("AdsEvents")->AddComponent<AdsEvents>();
}

// The screen every interstitial and rewarded video passes through.
void LoadingScreen(engine::World& world, const Settings&) { BuildLoadingScreenPopup(world); }

// The consent flow, with its panel.
void Consent(engine::World& world, const Settings& s) {
  engine::GameObject* consent = world.CreateGameObject("GDPRConsent");
  BuildGdprPanel(*consent);
  consent->AddComponent<GDPRConsent>([&s](GDPRConsent& c) {
    c.isLog = s.verbose;
    c.settings = s.consent;
  });
}

// The advertising identifier, released under consent.
void Gaid(engine::World& world, const Settings& s) {
  world.CreateGameObject("GAIDGetter")->AddComponent<GAIDGetter>([&s](GAIDGetter& g) { g.isLog = s.verbose; });
}

void VpnChecker(engine::World& world, const Settings& s) {
  world.CreateGameObject("VpnCheckerController")->AddComponent<VpnCheckerController>([&s](VpnCheckerController& v) {
    v.isLog = s.verbose;
    v.statsServerBase = s.statsServerBase;
  });
}

// The initializer chain, last link first so that each link finds the next one when it wakes:
// VPN test passed -> consent known -> settings by the installed sibling apps -> the manager.
// Without it the manager stays on its default settings.
void InitializerChain(engine::World& world, const Settings& s) {
  AddSiblingAssets(world.resources(), s);
  world.CreateGameObject("AdnetworksAppdependentInitializer")
      ->AddComponent<AdnetworksAppdependentInitializer>([&s, &world](AdnetworksAppdependentInitializer& a) {
        a.isLog = s.verbose;
        a.LoadAssets(world.resources(), kSiblingAssets[0].name, kSiblingAssets[1].name, kSiblingAssets[2].name,
                     kSiblingAssets[3].name);
      });
  world.CreateGameObject("AdNetworksGDPRInitializer")
      ->AddComponent<AdNetworksGDPRInitializer>([&s](AdNetworksGDPRInitializer& g) { g.isLog = s.verbose; });
  world.CreateGameObject("AdNetworksManagerVpnInitializer")
      ->AddComponent<AdNetworks::AdNetworksManagerVpnInitializer>([&s](AdNetworks::AdNetworksManagerVpnInitializer& v) {
        v.isLog = s.verbose;
        // Nothing else sends the chain its request: the VPN link starts it once the test passes.
        v.isAutoInitOnConditions = true;
      });
}

// The daily show caps in front of the manager (their caps are remote values "adShowCap_" + id).
void ShowCaps(engine::World& world, const Settings& s) {
  world.CreateGameObject("AdNetworksManagerCap")
      ->AddComponent<AdNetworks::AdNetworksManagerCap>([&s](AdNetworks::AdNetworksManagerCap& c) {
        c.isLog = s.verbose;
        c.isMainAdsController = true;  // the game's requests go through the caps
      });
}

// The rewarded entry point and the first banner.
void Conts(engine::World& world, const Settings& s) {
  world.CreateGameObject("AdNetworksManagerConts")
      ->AddComponent<AdNetworksManagerConts>(
          [&s](AdNetworksManagerConts& c) { c.isShowBannerOnStart = s.showBannerOnStart; });
}

// The chance budget of the revive offer, with its countdown panel (hidden until Activate, which
// nothing in the scene calls: the template's pre-failed popup is the offer).
void OneMoreChance(engine::World& world, const Settings& s) {
  engine::GameObject* go = world.CreateGameObject("OneMoreChanceController");
  engine::GameObject* panel = world.CreateGameObject("OneMoreChancePanel");
  panel->SetParent(go);
  auto* group = panel->AddComponent<engine::CanvasGroup>();
  engine::GameObject* content = world.CreateGameObject("Content");
  content->SetParent(panel);
  auto* internal = content->AddComponent<engine::CanvasGroup>();
  auto* counter = content->AddComponent<engine::Image>();
  auto* text = content->AddComponent<engine::Text>();
  panel->AddComponent<OneMoreChancePanel>([&](OneMoreChancePanel& p) {
    p._panelGroup = group;
    p._panelInternalGroup = internal;
    p._imageCounter = counter;
    p._textCounter = text;
  });
  go->AddComponent<OneMoreChanceController>([&s](OneMoreChanceController& c) { c.isLog = s.verbose; });
}

// The system's component on the template's pre-failed popup, wired to the popup's buttons.
void PreFailed(engine::World& world, const Settings&) {
  platform::Platform& p = world.platform();
  if (!p.hasGameTemplate()) return;
  if (engine::GameObject* popup = p.gameTemplate().preFailedPopup()) PreFailedPopup::AttachTo(*popup);
}

// Takes the life of a level left in the background and ended there.
void SpendLife(engine::World& world, const Settings&) {
  world.CreateGameObject("SpendLifeController")->AddComponent<SpendLifeController>();
}

// One interstitial early in the run when the maker's server says so.
void Early(engine::World& world, const Settings& s) {
  world.CreateGameObject("EarlyInters")->AddComponent<EarlyInters>([&s](EarlyInters& e) {
    e.isLog = s.verbose;
    e.serverBase = s.earlyInterstitial.serverBase;
    e.credentials = s.earlyInterstitial.credentials;
    e.isShowByTimer = s.earlyInterstitial.showByTimer;
    e.timeDefault = s.earlyInterstitial.timeDefault;
    e.interNameToShow = s.earlyInterstitial.interName;
  });
}

void AdsOnResume(engine::World& world, const Settings&) {
  world.CreateGameObject("AdsOnResumeController")->AddComponent<AdsOnResumeController>();
}

// The reward offers of the template's menus, each a closed panel holding its offer button: the
// currency shop's gems, the life shop's life, the pre-failure screen's extra moves. Opening a
// panel enables its button, which hides itself while no rewarded video is ready.
struct OfferEntry {
  const char* panel;
  const char* button;
  void (RewardedVideo::*show)();
  bool closesPanel;
};
constexpr OfferEntry kOffers[] = {
    {"CurrencyShopPanel", kRewardedOfferGems, &RewardedVideo::ShowRewardedAds, false},
    {"LifeShopPanel", kRewardedOfferLife, &RewardedVideo::ShowRewardedAdsHealth, true},
    {"PreFailedPanel", kRewardedOfferContinue, &RewardedVideo::ShowRewardedAdsContinue, true},
};

void RewardedOffers(engine::World& world, const Settings&) {
  for (const OfferEntry& o : kOffers) {
    engine::GameObject* panel = world.CreateGameObject(o.panel);
    world.DontDestroyOnLoad(panel);
    panel->SetActive(false);
    engine::GameObject* button = world.CreateGameObject(o.button);
    button->SetParent(panel);
    RewardedVideo* video = button->AddComponent<RewardedVideo>([&](RewardedVideo& v) {
      if (o.closesPanel) v._parentPanel = panel;
    });
    engine::Button* press = button->AddComponent<engine::Button>();
    video->pressBinding = press->onClick.Subscribe([video, show = o.show] { (video->*show)(); });
  }
}

// When to ask for a store review (at won levels), through the in-app review flow.
void RateUs(engine::World& world, const Settings& s) {
  world.CreateGameObject("RateUsPopupController")->AddComponent<RateUsPopupController>([&s](RateUsPopupController& c) {
    c._isLog = s.verbose;
  });
}

// The reminder notifications of an absence.
void Push(engine::World& world, const Settings& s) {
  world.CreateGameObject("PushController")->AddComponent<PushController>([&s](PushController& c) {
    c.isLog = s.verbose;
  });
}

// The pointer's press state that the template's ball and aiming code read.
void Input(engine::World& world, const Settings&) {
  world.CreateGameObject("InputController")->AddComponent<InputController>();
}

// The power-up hint panel beside the template's lamps, hidden until a lamp's first tap.
void LampHints(engine::World& world, const Settings&) {
  engine::GameObject* panel = world.CreateGameObject("LampDialogPanel");
  panel->SetActive(false);
  engine::GameObject* header = world.CreateGameObject("Header");
  header->SetParent(panel);
  engine::GameObject* info = world.CreateGameObject("Info");
  info->SetParent(panel);
  engine::Text* headerText = header->AddComponent<engine::Text>();
  engine::Text* infoText = info->AddComponent<engine::Text>();
  panel->AddComponent<LampDialogPanel>([&](LampDialogPanel& p) {
    p._textHeader = headerText;
    p._textInfo = infoText;
    p.powerupDescriptions = {
        {Powerups::FIRE, "Fire ball", "Burns every bubble on its way."},
        {Powerups::GROW, "Big ball", "Pops the bubbles around where it lands."},
        {Powerups::WATER, "Water ball", "Washes away the bubbles of one colour."},
        {Powerups::TRIPLE, "Triple shot", "Three balls in one shot."},
    };
  });
}

// The scene's orthographic camera, laid out for a 9:16 portrait screen.
void MainCamera(engine::World& world, const Settings&) {
  engine::GameObject* go = world.CreateGameObject("Main Camera");
  go->AddComponent<engine::Transform>([](engine::Transform& t) { t.position = {0, 0, -10}; });
  go->AddComponent<engine::Camera>([](engine::Camera& c) {
    c.orthographicSize = kCameraSize;
    c.isMainCamera = true;
  });
}

// The game's top bar on its canvas (laid out for 1080 x 1920, matching the height), kept below
// the screen's unsafe band at the top.
void SafeArea(engine::World& world, const Settings&) {
  engine::GameObject* canvas = MakeGameCanvas(world, "HudCanvas");
  engine::GameObject* bar = world.CreateGameObject("TopBar");
  bar->SetParent(canvas);
  bar->AddComponent<engine::RectTransform>([](engine::RectTransform& r) {
    r.anchorMin = {0, 1};
    r.anchorMax = {1, 1};
    r.pivot = {0.5f, 1};
    r.anchoredPosition = {0, 0};
    r.sizeDelta = {0, 160};
  });
  bar->AddComponent<SafeZoneMover>();
}

// Camera and canvas scaling for screens narrower than 9:16, in this scene and every later one.
void Scaler(engine::World& world, const Settings& s) {
  RegisterScreenTypes(TypeRegistry::Of(world));
  world.CreateGameObject("ScreenScaler")->AddComponent<ScreenScaler>([&s](ScreenScaler& c) { c._isLog = s.verbose; });
}

// The analytics platform's event channel.
void FirebaseLoggerEntry(engine::World& world, const Settings& s) {
  world.CreateGameObject("FirebaseLogger")->AddComponent<FirebaseLogger>([&s](FirebaseLogger& f) {
    f._isLog = s.verbose;
    f.isIgnoreConsent = s.analyticsIgnoreConsent;
    f.isDependencyResolve = s.firebaseDependencyResolve;
  });
}

// The Facebook event channel (it queues and never delivers).
void FacebookLoggerEntry(engine::World& world, const Settings& s) {
  world.CreateGameObject("FacebookEventLogger")->AddComponent<FacebookEventLogger>([&s](FacebookEventLogger& f) {
    f._isLog = s.verbose;
    f.isIgnoreConsent = s.analyticsIgnoreConsent;
  });
}

// The progress reports to the statistics forwarding server (the win menu's score).
void StatsSender(engine::World& world, const Settings& s) {
  world.CreateGameObject("NetworkStatsSender")->AddComponent<NetworkStatsSender>([&s](NetworkStatsSender& n) {
    n._isLog = s.verbose;
    n.isIgnoreConsent = s.analyticsIgnoreConsent;
    if (!s.statsServerBase.empty()) n.statsServerBase = s.statsServerBase;
    n._cooldown = s.statsCooldown;
    n._isIgnoreOnCooldown = s.statsIgnoreOnCooldown;
    n.throttleTime = s.statsThrottleTime;
  });
}

// The first launch, reported once to the Facebook channel.
void FirstLaunch(engine::World& world, const Settings& s) {
  world.CreateGameObject("FirstLaunchLoggerController")
      ->AddComponent<FirstLaunchLoggerController>(
          [&s](FirstLaunchLoggerController& f) { f._keyToCheck = s.firstLaunchKeyToCheck; });
}

// A level's play time, started and stopped by the template.
void TimeTrackerEntry(engine::World& world, const Settings&) {
  world.CreateGameObject("TimeTracker")->AddComponent<TimeTracker>();
}

// The crash reports' user tag and the crash reporter's readiness flag.
void Crashlytics(engine::World& world, const Settings&) {
  engine::GameObject* crashlytics = world.CreateGameObject("Crashlytics");
  crashlytics->AddComponent<CrashlyticsController>();
  crashlytics->AddComponent<FirebaseCrashlytics>();
}

// The start-up scene. A new component is one more line here.
constexpr StartupSceneEntry kEntries[] = {
    {"AllInOneMainThreadDispatcher", false, true, Dispatcher},
    {"LogSenderController", true, true, LogSender},
    {"FirebaseRemoteConfigController", true, true, RemoteConfig},
    {"AmazonIntergator", true, true, HeaderBidding},
    {"FbAudienceInitializer", true, true, AudienceNetwork},
    {"AdNetworksManager", false, true, Manager},
    {"AdsEvents", true, true, AdsEventsEntry},
    {"LoadingScreenPopup", true, true, LoadingScreen},
    {"GDPRConsent", true, true, Consent},
    {"GAIDGetter", true, true, Gaid},
    {"VpnCheckerController", true, true, VpnChecker},
    {"InitializerChain", true, true, InitializerChain},
    {"AdNetworksManagerCap", true, false, ShowCaps},
    {"AdNetworksManagerConts", true, true, Conts},
    {"OneMoreChanceController", true, true, OneMoreChance},
    {"PreFailedPopup", true, true, PreFailed},
    {"SpendLifeController", true, true, SpendLife},
    {"EarlyInters", true, true, Early},
    {"AdsOnResumeController", true, true, AdsOnResume},
    {"RewardedOffers", true, true, RewardedOffers},
    {"RateUsPopupController", true, true, RateUs},
    {"PushController", true, true, Push},
    {"InputController", true, true, Input},
    {"LampDialogPanel", true, true, LampHints},
    {"MainCamera", true, true, MainCamera},
    {"SafeZoneMover", true, true, SafeArea},
    {"ScreenScaler", true, true, Scaler},
    {"FirebaseLogger", true, true, FirebaseLoggerEntry},
    {"FacebookEventLogger", true, true, FacebookLoggerEntry},
    {"NetworkStatsSender", true, true, StatsSender},
    {"FirstLaunchLoggerController", true, true, FirstLaunch},
    {"TimeTracker", true, true, TimeTrackerEntry},
    {"Crashlytics", true, true, Crashlytics},
};

}  // namespace

bool StartupSceneSettings::Has(std::string_view name) const {
  const auto entry = std::find_if(std::begin(kEntries), std::end(kEntries),
                                  [name](const StartupSceneEntry& e) { return name == e.name; });
  if (entry == std::end(kEntries)) return false;
  if (!entry->switchable) return true;
  const auto chosen = components.find(name);
  return chosen != components.end() ? chosen->second : entry->byDefault;
}

std::span<const StartupSceneEntry> StartupSceneEntries() { return kEntries; }

void BuildStartupScene(engine::World& world, const StartupSceneSettings& settings) {
  for (const StartupSceneEntry& entry : kEntries) {
    if (settings.Has(entry.name)) entry.build(world, settings);
  }
}

}  // namespace scene
