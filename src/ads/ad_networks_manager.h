#pragma once
// The one scene object through which the game shows adverts. It starts the mediation service,
// hands the player's consent to it, owns the ad settings in use (and through them every unit),
// initialises the units once the service is up, and offers banner, interstitial and rewarded
// operations by unit name, the player's ads-enabled switch, allow-checks registered by other
// parts, the banner overlay switch, and one "ad_impression" analytics event per paid impression.
//
// A scene singleton, outside the namespace AdNetworks; it is both a manager and the last link of
// the initializer chain. Main thread only, except where a member says otherwise: the service's
// revenue and initialised events may arrive on a background thread and are handed to the
// main thread through the World's queue from there.
//
// Log lines go through `Log` ("### [ADS]: " + message) while logging is on.

#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ads/ad_networks_helper.h"
#include "ads/ads_settings.h"
#include "ads/i_adnetworks_manager.h"
#include "engine/event.h"
#include "foundation/singleton_mono.h"
#include "platform/mediation_service.h"

class AdNetworksManager final : public SingletonMono<AdNetworksManager>,
                                public AdNetworks::IAdnetworksManager,
                                public AdNetworks::IAdnetworksInitializer {
 public:
  using Action = std::function<void()>;
  using BoolDelegate = std::function<bool()>;
  using AdUnitType = AdNetworks::AdUnit::AdUnitType;

  static constexpr const char* MESSAGE_ADS_NOT_READY = "Ads are not ready. Please wait and try again.";
  // Name of the banner overlay's scene object, a child of the manager's object.
  static constexpr const char* BANNER_OVERLAY_OBJECT = "BannerOverlay";

  AdNetworksManager();
  // Copies the settings; the copy has its own helper and starts uninitialised.
  AdNetworksManager(const AdNetworksManager& other);
  ~AdNetworksManager() override;

  // --- Settings (filled by the scene before the object wakes) ---------------------------------
  std::string googleAppId;
  std::string googleAppIdiOS;
  std::string maxSdkKey = "Xq3Lr_8TwVzB0kHc7NpYmE-aJd2FsGu9RiOt4WxKl6QeZb1CvMn5Ty-UhAo8Pg3DsJk_7LfRz2NcVw0XqYe4Bm";
  AdNetworks::AdsSettings settingsDefault;
  bool autoInitialize = true;
  std::string adsEnabledPlayerPrefString = "ALLINONE_ADS_ENABLED";
  bool isShowBannerOverlay = true;
  bool isShowBannerOverlayAlways = true;
  // Adds the overlay's behaviour to the overlay object when it is made (the scene names it); none:
  // the object alone tells whether the overlay is on.
  std::function<void(engine::GameObject& overlay)> bannerOverlayBuilder;
  bool isSendImpressionEvent = true;
  bool _isLog = true;
  bool isMaxDebugging = false;
  bool _isNotReadyDebug = false;

  // --- Initialisation and state ---------------------------------------------------------------
  // Starts the mediation service: three frames later the SDK key is set and the service asked to
  // start; the task then waits, frame by frame, until the service reports itself up.
  void InitializeMaxSdk();
  void Initialize(bool GDPRConsent) override;
  // Retries every 0.3 s of game time, without limit, while the service is not up; then replaces
  // the settings in use by `settings` (none: settingsDefault) and initialises their units.
  void Initialize(AdNetworks::AdsSettings* settings, bool GDPRConsent) override;
  // Hides the banners, disposes the settings in use and forgets them. IsInitialized stays set.
  void Reset();

  bool IsInitialized() const { return _isInitialized; }
  // Raised each time the manager has initialised the units of the settings in use (IsInitialized
  // holds from the first time on). Main thread.
  engine::OwnedEvent<AdNetworksManager> onInitialized;
  // Game time since the units were initialised.
  float secondsAfterInit() const;
  AdNetworks::AdsSettings* adUnitsCurrent() const { return _adsSettingsToUse; }
  AdNetworks::AdsSettings& SettingsDefault() { return settingsDefault; }
  AdNetworksHelper& helper() { return _helper; }
  bool isLog() const { return _isLog; }
  bool IsShowBannerOverlayAlways() const { return isShowBannerOverlayAlways; }

  // The player's switch: enabled when the preference is absent or 1.
  bool AdsEnabled() const;
  void SetAdsEnabled(bool enabled);
  void DisableAds();

  bool isBlockLoading() const { return _isNotReadyDebug; }
  // Also sets isNotReadyDebug of the settings in use and of all their units.
  void SetBlockLoading(bool value);

  // True when no check is registered; otherwise every check runs and the last one registered
  // gives the answer.
  void AddAdsAllowChecker(BoolDelegate act);
  bool IsAdsAllowed() const;

  // Raised right before an interstitial or rewarded ad is shown.
  engine::OwnedEvent<AdNetworksManager> onPauseForAds;
  void TriggerPauseForAds();

  // Switches the banner overlay object on or off (making it on first need) when
  // isShowBannerOverlay is set.
  void SetBannerOverlay(bool isBannerShowing);
  // The overlay object, or null before it was first needed.
  engine::GameObject* bannerOverlay() const { return _bannerOverlay.get(); }

  // A "CalledFrom" message for the next impression of that type; each message is sent once.
  void SetMessageImpression(AdUnitType type, const std::string& message);

  // "### [ADS]: " + msg to the engine log while logging is on. A thread without a current World
  // writes nothing.
  static void Log(const std::string& msg);

  // The manager game code should use: the registered wrapper, else this singleton.
  static AdNetworks::IAdnetworksManager* Current();
  // Registers `manager` once; a second registration is refused with an error log.
  static void SetCurrent(AdNetworks::IAdnetworksManager* manager);

  // --- Units by name (the empty name selects the default unit) --------------------------------
  engine::GameObject* gameObject() const override { return Component::gameObject(); }
  AdNetworks::MaxAdsBannerUnit* GetBanner(const std::string& name) override;
  AdNetworks::MaxAdsInterstitialAdUnit* GetInterstitial(const std::string& name) override;
  AdNetworks::MaxAdsRewardedAdUnit* GetRewardedVideo(const std::string& name) override;
  AdNetworks::MaxAdsBannerUnit* banner() { return GetBanner(""); }
  AdNetworks::MaxAdsInterstitialAdUnit* interstitial() { return GetInterstitial(""); }
  AdNetworks::MaxAdsRewardedAdUnit* rewardedVideo() { return GetRewardedVideo(""); }

  // --- Banners --------------------------------------------------------------------------------
  // Before initialisation, waits (checking every frame) and shows once the units exist.
  void ShowBanner(const std::string& unitName, const std::string& placement, bool isForced) override;
  void HideBanner() override;
  bool IsBannerShowing() const;

  // --- Interstitials (refusals are logged; the close callback is then never called) -----------
  void ShowInterstitial() { _ShowInterstitial({}, "", false, false); }
  void ShowInterstitial(const std::string& identifier) override { _ShowInterstitial({}, identifier, false, false); }
  void ShowInterstitial(Action onAdClosed) { _ShowInterstitial(std::move(onAdClosed), "", false, false); }
  void ShowInterstitial(Action onAdClosed, const std::string& identifier) override {
    _ShowInterstitial(std::move(onAdClosed), identifier, false, false);
  }
  // The forced forms take a bool and nothing that converts to one, so that a lambda always picks
  // the close-callback forms.
  template <std::same_as<bool> B>
  void ShowInterstitial(B isForced, const std::string& identifier) {
    _ShowInterstitial({}, identifier, isForced, false);
  }
  template <std::same_as<bool> B>
  void ShowInterstitial(B isForced, Action onAdClosed) {
    _ShowInterstitial(std::move(onAdClosed), "", isForced, false);
  }
  void ShowInterstitialNoTimers(const std::string& identifier) { _ShowInterstitial({}, identifier, false, true); }
  bool IsShowingInterstitial() const;
  // Loaded, regardless of the intervals.
  bool IsInterstitialLoaded(const std::string& identifier) override;

  // --- Rewarded videos ------------------------------------------------------------------------
  // Not initialised, or the unit not loaded: the not-ready popup, and no callback.
  void ShowRewardedVideo(std::function<void(bool)> onRewardVideoWatched, const std::string& identifier, bool isForced,
                         const std::string& placement, Action onShowingError) override;
  bool RewardedVideoLoaded(const std::string& name) override;
  bool IsRewardedVideoReady(const std::string& identifier) override;
  bool IsShowingRewardedVideo() const;
  void ShowPopupAdsNotReady();

  // --- Component ------------------------------------------------------------------------------
  void Start() override;
  void OnDestroy() override;

 protected:
  void AwakeSingleton() override;

 private:
  struct Shared {
    bool _isLogging = false;
    AdNetworks::IAdnetworksManager* _currentManager = nullptr;
    engine::Ref<engine::GameObject> _currentObject;  // the registered manager's object, for liveness
  };
  static Shared& shared();

  void _ShowInterstitial(Action onAdClosed, const std::string& identifier, bool isForced, bool isSkipTimersCheck);
  void OnAdnetworksInitialized();
  void CheckForceInit();
  void OnMaxSdkInitialized(const platform::MediationConfiguration& config);
  void SendImpression(const std::string& adUnitId, const platform::AdImpression& adInfo);
  std::string PickMessage(AdUnitType type);
  // Tells the loading screen, when there is one, whether the coming advert is an ad break and
  // which timings it brings.
  template <class Unit>
  void PrepareLoadingScreen(Unit& unit);
  void SubscribeRevenueEvents();
  platform::MediationService& mediation() const;

  engine::Task InitializeMaxSdkTask();
  engine::Task ConsentTask();
  // ShowBanner past its request note; a request waiting for the initialisation comes back here.
  void ShowBannerAsked(const std::string& unitName, const std::string& placement, bool isForced);
  engine::Task WaitInitThenShowBanner(std::string unitName, std::string placement, bool isForced);

  // settingsDefault or the settings of an asset; not owned.
  AdNetworks::AdsSettings* _adsSettingsToUse = nullptr;
  bool _isInitialized = false;
  AdNetworksHelper _helper;
  engine::Ref<engine::GameObject> _bannerOverlay;
  std::vector<BoolDelegate> _isAdsAllowed;
  bool _gdprConcent = false;
  std::map<AdUnitType, std::string> _lastShowedAdUnits;
  float _initTime = 0;
  platform::MediationConfiguration _maxConf;

 public:
  // Run-time state, readable for diagnostics.
  bool isInitAllowed = false;
  bool isWaitInit = false;

 private:
  // Service subscriptions, each made at most once per manager: the revenue handler is
  // subscribed on the first units' initialisation only, so that a paid impression is reported
  // once however often the manager is initialised.
  engine::Connection _initialized;
  std::vector<engine::Connection> _revenue;
  // The game template's menu manager start, which puts the banner up (forced).
  engine::Connection _menuManagerStarted;
};
