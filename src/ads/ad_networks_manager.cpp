/*
 * Starts the mediation service, puts a set of ad units into use and routes the game's banner,
 * interstitial and rewarded requests to them. Initialize retries until the service is up, then
 * swaps in the settings, subscribes to revenue and announces onInitialized. Each request first
 * notes itself in the diagnostics, then passes the checks of its format, and is either handed to a
 * unit or refused with a reason. Paid impressions come back through SendImpression, which reports
 * them to analytics with the message last stored for that ad type. Logging and the current manager
 * are kept per world, not per manager.
 */
#include "ads/ad_networks_manager.h"

#include <charconv>
#include <system_error>
#include <utility>

#include "ad_presentation/loading_screen_popup.h"
#include "ads/ads_diagnostics.h"
#include "ads/placements.h"
#include "engagement/mobile_native_popups_controller.h"
#include "foundation/coroutines.h"
#include "platform/analytics_platform.h"
#include "platform/game_template.h"
#include "platform/platform.h"

namespace {

std::string BoolText(bool value) { return value ? "True" : "False"; }

// Shortest text that reads back as the same number, with a decimal point whatever the culture.
template <class F>
std::string NumberText(F value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  // Falls back to "0" if the number could not be written; otherwise 1.5f gives "1.5".
  if (result.ec != std::errc()) return "0";
  return std::string(buffer, result.ptr);
}

std::string GameTimeText() {
  engine::World* w = engine::World::Current();
  return NumberText(static_cast<float>(w ? w->time() : 0.0));
}

AdNetworks::AdUnit::AdUnitType TypeOfFormat(const std::string& format) {
  using Type = AdNetworks::AdUnit::AdUnitType;
  // The order decides when several words match: "REWARDED_INTER" counts as a rewarded video
  // because this test comes first. "INTER" also covers "INTERSTITIAL". The search is
  // case-sensitive, and a format such as "MREC" ends up as none.
  if (format.find("REWARDED") != std::string::npos) return Type::rewarded_video;
  if (format.find("INTER") != std::string::npos) return Type::interstitial;
  if (format.find("BANNER") != std::string::npos) return Type::banner;
  return Type::none;
}

const char* TypeText(AdNetworks::AdUnit::AdUnitType type) {
  using Type = AdNetworks::AdUnit::AdUnitType;
  switch (type) {
    case Type::banner: return "banner";
    case Type::interstitial: return "interstitial";
    case Type::rewarded_video: return "rewarded_video";
    case Type::none: break;
  }
  return "none";
}

}  // namespace

// The helper only stores the address of the manager here, which is fine while the manager is still
// being built.
AdNetworksManager::AdNetworksManager() : _helper(*this) {}

// Copies settings only. Ad units in use, subscriptions, allow-checkers and stored messages start
// out empty in the copy, and its helper is bound to the copy, not to the source.
AdNetworksManager::AdNetworksManager(const AdNetworksManager& other)
    : SingletonMono<AdNetworksManager>(other),
      AdNetworks::IAdnetworksManager(other),
      AdNetworks::IAdnetworksInitializer(other),
      googleAppId(other.googleAppId),
      googleAppIdiOS(other.googleAppIdiOS),
      maxSdkKey(other.maxSdkKey),
      settingsDefault(other.settingsDefault),
      autoInitialize(other.autoInitialize),
      adsEnabledPlayerPrefString(other.adsEnabledPlayerPrefString),
      isShowBannerOverlay(other.isShowBannerOverlay),
      isShowBannerOverlayAlways(other.isShowBannerOverlayAlways),
      bannerOverlayBuilder(other.bannerOverlayBuilder),
      isSendImpressionEvent(other.isSendImpressionEvent),
      _isLog(other._isLog),
      isMaxDebugging(other.isMaxDebugging),
      _isNotReadyDebug(other._isNotReadyDebug),
      _helper(*this) {}

AdNetworksManager::~AdNetworksManager() = default;

// Needs a current world; code that may run without one asks the world itself, as Log and Current
// do.
AdNetworksManager::Shared& AdNetworksManager::shared() { return engine::World::Current()->Statics<Shared>(); }

// --- Life cycle --------------------------------------------------------------------------------

void AdNetworksManager::AwakeSingleton() {
  // Set first, so the line logged next already follows this manager's setting.
  shared()._isLogging = _isLog;
  Log("Awake Adnetworks");
  // Uses the manager's own default settings with a consent of true; with autoInitialize off,
  // starting is left to the callers of Initialize.
  if (autoInitialize && !IsInitialized()) Initialize(&settingsDefault, true);
  if (isShowBannerOverlay && isShowBannerOverlayAlways) SetBannerOverlay(true);
  if (world().platform().hasGameTemplate()) {
    // The handler holds a plain pointer to this manager, which is why OnDestroy has to end the
    // connection.
    _menuManagerStarted =
        world().platform().gameTemplate().onMenuManagerStarted.Subscribe([this] { ShowBanner("", "", true); });
  }
}

void AdNetworksManager::Start() { Placements::RetrievePlacements(); }

void AdNetworksManager::OnDestroy() {
  // Ended here already: a handler must not run in the frames before the component goes.
  _initialized.Disconnect();
  _revenue.clear();
  _menuManagerStarted.Disconnect();
  SingletonMono<AdNetworksManager>::OnDestroy();
}

platform::MediationService& AdNetworksManager::mediation() const { return world().platform().mediation(); }

// --- Mediation service start -------------------------------------------------------------------

void AdNetworksManager::InitializeMaxSdk() { StartCoroutine(InitializeMaxSdkTask()); }

// Waits three frames, then starts the service and waits until it reports being up. It creates no
// ad units: that is the work of Initialize, whose retries succeed once the service is up.
engine::Task AdNetworksManager::InitializeMaxSdkTask() {
  for (int i = 0; i < 3; ++i) co_await engine::NextFrame();
  isWaitInit = true;
  Log("INIT 1");
  platform::MediationService& service = mediation();
  // Subscribed before InitializeSdk, so that the service's answer cannot be missed, and only once
  // even if the task runs again.
  if (!_initialized.connected()) {
    // May be raised on the service's thread: the configuration is stored on the main thread.
    _initialized =
        service.onInitialized.Subscribe(engine::OnMainThread(world().mainThread(), engine::Ref<AdNetworksManager>(this),
                                                             &AdNetworksManager::OnMaxSdkInitialized));
  }
  engine::Debug::Log("###AdNetworks init without UserId");
  service.InitializeSdk(maxSdkKey);
  Log("INIT max init sdk");
  engine::WaitUntil serviceUp([this] { return mediation().IsInitialized(); });
  co_await serviceUp;
  Log("MAX Sdk INITED");
}

void AdNetworksManager::OnMaxSdkInitialized(const platform::MediationConfiguration& config) { _maxConf = config; }

// --- Initialisation ----------------------------------------------------------------------------

void AdNetworksManager::Initialize(bool GDPRConsent) { Initialize(&settingsDefault, GDPRConsent); }

// Puts the settings into use, replacing any earlier ones. The pointer is kept, not copied, so the
// settings must outlive both the retries and their use here.
void AdNetworksManager::Initialize(AdNetworks::AdsSettings* settings, bool GDPRConsent) {
  // Tries again every 0.3 s with the same arguments and no limit: a service that comes up after 1
  // s is met by the fourth retry, at about 1.2 s. The retries end when the manager is gone.
  if (!world().platform().hasMediation() || !mediation().IsInitialized()) {
    Log("Max not inited, retry...");
    engine::Ref<AdNetworksManager> self = this;
    Coroutines::ActionDelayed(
        [self, settings, GDPRConsent] {
          if (AdNetworksManager* m = self.get()) m->Initialize(settings, GDPRConsent);
        },
        0.3f);
    return;
  }
  // Null stands for the default settings; CheckForceInit relies on this when nothing has been in
  // use yet.
  if (!settings) settings = &settingsDefault;
  Log("INIT Adnetworks...");
  // A banner the game asked for stays asked for when the settings are swapped: disposing the old
  // units would otherwise drop it for the rest of the run.
  // A request still waiting goes on with the new units as the same request; a banner that was up
  // is put up again by the manager itself, which is no request of the game.
  bool bannerWaiting = false;
  bool bannerShowing = false;
  if (_adsSettingsToUse) {
    // Both states must be read before Reset, which hides the banner and disposes the units that
    // know them.
    bannerWaiting = _adsSettingsToUse->bannerUnits().adUnit().isWaitForShowing();
    bannerShowing = IsBannerShowing();
    Reset();
  }
  // The consent and the settings pointer must be in place before OnAdnetworksInitialized, which
  // hands the consent to the units of these settings.
  _gdprConcent = GDPRConsent;
  isInitAllowed = true;
  _adsSettingsToUse = settings;
  OnAdnetworksInitialized();
  StartCoroutine(ConsentTask());
  if (bannerWaiting) {
    // Goes past ShowBanner, which would note the same request in the diagnostics a second time.
    ShowBannerAsked("", "", true);
  } else if (bannerShowing && AdsEnabled()) {
    if (AdNetworks::MaxAdsBannerUnit* unit = GetBanner("")) unit->ShowOwn(true);
  }
}

void AdNetworksManager::OnAdnetworksInitialized() {
  Log("MaxSdk initialized! Init AdUnits...");
  isWaitInit = false;
  // Set before the units are initialised, so code they call back into already finds the manager
  // initialised.
  _isInitialized = true;
  // Restarts with every initialisation, so ActionDelayedMaxDepends uses its longer delay again
  // after a swap of settings.
  _initTime = static_cast<float>(world().time());
  Log("AdUnits Inited!");
  SubscribeRevenueEvents();
  _adsSettingsToUse->Initialize(_gdprConcent, this);
  _helper.ActionDelayed(
      [this] {
        if (isMaxDebugging) mediation().ShowMediationDebugger();
      },
      0.1f);
  // Raised last, when the units have been initialised and can be asked for by the listeners.
  onInitialized.Invoke();
}

void AdNetworksManager::SubscribeRevenueEvents() {
  // Once per manager: every initialisation after the first keeps these subscriptions, so that
  // each paid impression is reported exactly once.
  if (!_revenue.empty()) return;
  platform::MediationService& service = mediation();
  // Raised on the service's thread too: the event is sent from the main thread.
  const auto handler = engine::OnMainThread(world().mainThread(), engine::Ref<AdNetworksManager>(this),
                                            &AdNetworksManager::SendImpression);
  // The four formats share one handler, which tells them apart by the format text in the
  // impression.
  for (auto* event : {&service.interstitialEvents.onAdRevenuePaid, &service.rewardedEvents.onAdRevenuePaid,
                      &service.bannerEvents.onAdRevenuePaid, &service.mrecEvents.onAdRevenuePaid}) {
    _revenue.push_back(event->Subscribe(handler));
  }
}

engine::Task AdNetworksManager::ConsentTask() {
  co_await engine::NextFrame();
  Log("INIT set consent");
  // Reads the consent a frame later, not when the task was started: after two initialisations in
  // one frame, both tasks send the later value.
  mediation().SetHasUserConsent(_gdprConcent);
}

void AdNetworksManager::CheckForceInit() {
  // Does nothing once initialised, and nothing until initialisation has been allowed, so an early
  // ad request cannot start the ads by itself.
  if (IsInitialized() || !isInitAllowed) return;
  Log("###FORCE INIT11");
  Initialize(_adsSettingsToUse, _gdprConcent);
}

// The banner is hidden first, while its units still exist. _isInitialized stays true afterwards,
// which is why the lookups test the settings pointer as well.
void AdNetworksManager::Reset() {
  Log("Reset");
  HideBanner();
  if (_adsSettingsToUse) {
    _adsSettingsToUse->Dispose();
    _adsSettingsToUse = nullptr;
  }
}

// Game time, not real time: 100.5 s into the game, after an initialisation at 100 s, this gives
// 0.5.
float AdNetworksManager::secondsAfterInit() const { return static_cast<float>(world().time()) - _initTime; }

// --- Switches and checks -----------------------------------------------------------------------

bool AdNetworksManager::AdsEnabled() const { return world().prefs().GetInt(adsEnabledPlayerPrefString, 1) == 1; }

void AdNetworksManager::SetAdsEnabled(bool enabled) {
  world().prefs().SetInt(adsEnabledPlayerPrefString, enabled ? 1 : 0);
}

// Takes down the banner at once. Later banner and interstitial requests are refused by their
// AdsEnabled checks, while rewarded videos do not make that check and stay available.
void AdNetworksManager::DisableAds() {
  SetAdsEnabled(false);
  HideBanner();
}

void AdNetworksManager::SetBlockLoading(bool value) {
  // Remembered here too, so the call also has an effect when no settings are in use.
  _isNotReadyDebug = value;
  if (_adsSettingsToUse) _adsSettingsToUse->set_isNotReadyDebug(value);
}

void AdNetworksManager::AddAdsAllowChecker(BoolDelegate act) {
  // Empty delegates are dropped, since calling an empty std::function throws.
  if (act) _isAdsAllowed.push_back(std::move(act));
}

bool AdNetworksManager::IsAdsAllowed() const {
  bool answer = true;
  for (const BoolDelegate& check : _isAdsAllowed) answer = check();
  return answer;
}

void AdNetworksManager::TriggerPauseForAds() {
  Log("Trigger paause for ads");
  if (onPauseForAds.empty()) return;
  Log("Triggered paause for ads OK");
  onPauseForAds.Invoke();
}

void AdNetworksManager::SetBannerOverlay(bool isBannerShowing) {
  if (!isShowBannerOverlay) return;
  // Built on first use and afterwards only switched on and off, so the builder runs once per
  // overlay object. If that object is destroyed, the reference turns empty and the next call
  // builds another.
  if (!_bannerOverlay) {
    engine::GameObject* overlay = world().CreateGameObject(BANNER_OVERLAY_OBJECT);
    overlay->SetParent(gameObject());
    _bannerOverlay = overlay;
    if (bannerOverlayBuilder) bannerOverlayBuilder(*overlay);
  }
  _bannerOverlay->SetActive(isBannerShowing);
}

void AdNetworksManager::SetMessageImpression(AdUnitType type, const std::string& message) {
  _lastShowedAdUnits[type] = message;
}

// Takes the message away as it returns it, so a message labels at most one impression: after
// "shop" is stored, the first call gives "shop" and the second an empty string.
std::string AdNetworksManager::PickMessage(AdUnitType type) {
  auto it = _lastShowedAdUnits.find(type);
  if (it == _lastShowedAdUnits.end()) return {};
  return std::exchange(it->second, std::string());
}

// --- Logging and the current manager -----------------------------------------------------------

void AdNetworksManager::Log(const std::string& msg) {
  engine::World* w = engine::World::Current();
  // Callable at any time: without a world, or with logging off, the message is dropped.
  if (!w || !w->Statics<Shared>()._isLogging) return;
  w->log().Info("### [ADS]: " + msg);
}

AdNetworks::IAdnetworksManager* AdNetworksManager::Current() {
  engine::World* w = engine::World::Current();
  if (!w) return nullptr;
  Shared& s = w->Statics<Shared>();
  // The interface pointer is raw and cannot tell whether its manager still exists; the object
  // reference can, so the pointer is used only while that object lives. Otherwise the singleton
  // answers.
  if (s._currentManager && s._currentObject) return s._currentManager;
  return instance();
}

void AdNetworksManager::SetCurrent(AdNetworks::IAdnetworksManager* manager) {
  engine::World* w = engine::World::Current();
  if (!w || !manager) return;
  Shared& s = w->Statics<Shared>();
  engine::GameObject* object = manager->gameObject();
  const std::string name = object ? object->name() : std::string();
  // The first manager registered keeps the place as long as its object lives; a later one is
  // logged as an error and ignored. Once the object is gone, the place is free again.
  if (s._currentManager && s._currentObject) {
    w->log().Error("###AdNetworks: CurrentManager alreday set to : " + s._currentObject->name() + "   Can't set to " +
                   name);
    return;
  }
  s._currentManager = manager;
  s._currentObject = object;
  Log("Set CurrentManager: " + name);
}

// --- Units by name -----------------------------------------------------------------------------

AdNetworks::MaxAdsBannerUnit* AdNetworksManager::GetBanner(const std::string& name) {
  // Does not start a forced initialisation, unlike the interstitial and rewarded lookups below.
  if (!IsInitialized() || !_adsSettingsToUse) return nullptr;
  return _adsSettingsToUse->bannerUnits().GetAdUnit(name);
}

AdNetworks::MaxAdsInterstitialAdUnit* AdNetworksManager::GetInterstitial(const std::string& name) {
  if (!IsInitialized()) {
    // May start initialisation, but this call still returns null, so the caller has to ask again
    // later.
    CheckForceInit();
    return nullptr;
  }
  return _adsSettingsToUse ? _adsSettingsToUse->interstitialUnits().GetAdUnit(name) : nullptr;
}

AdNetworks::MaxAdsRewardedAdUnit* AdNetworksManager::GetRewardedVideo(const std::string& name) {
  if (!IsInitialized()) {
    CheckForceInit();
    Log("GetRewardedVideo NOT INITED");
    return nullptr;
  }
  return _adsSettingsToUse ? _adsSettingsToUse->rewardedVideoUnits().GetAdUnit(name) : nullptr;
}

// --- Banners -----------------------------------------------------------------------------------

void AdNetworksManager::ShowBanner(const std::string& unitName, const std::string& placement, bool isForced) {
  Log("Show Banner (s) " + unitName + " " + placement + " " + GameTimeText());
  // The request is counted here and nowhere further down, because ShowBannerAsked also runs for
  // requests that waited or were carried over to new settings.
  AdNetworks::AdsDiagnostics::Asked(AdNetworks::AdRequestFormat::banner, "ShowBanner");
  ShowBannerAsked(unitName, placement, isForced);
}

void AdNetworksManager::ShowBannerAsked(const std::string& unitName, const std::string& placement, bool isForced) {
  if (!IsInitialized()) {
    // Not refused but kept: the request waits in a coroutine until the manager is initialised, and
    // the remaining checks are made then.
    StartCoroutine(WaitInitThenShowBanner(unitName, placement, isForced));
    return;
  }
  if (!AdsEnabled()) {
    Log("#ADS: Calling banner but ads are not enabled");
    AdNetworks::AdsDiagnostics::Refused(AdNetworks::AdRequestFormat::banner, "ads_disabled");
    return;
  }
  if (AdNetworks::MaxAdsBannerUnit* unit = GetBanner(unitName)) {
    unit->Show(isForced);
  } else {
    AdNetworks::AdsDiagnostics::Refused(AdNetworks::AdRequestFormat::banner, "no_unit");
  }
}

// The strings are taken by value because the coroutine suspends and outlives the caller's own
// strings.
engine::Task AdNetworksManager::WaitInitThenShowBanner(std::string unitName, std::string placement, bool isForced) {
  Log("Waiting for init");
  engine::WaitUntil initialized([this] { return IsInitialized(); });
  co_await initialized;
  Log("Show Banner after waitInit ");
  // The same request, noted once when it was asked.
  ShowBannerAsked(unitName, placement, isForced);
}

void AdNetworksManager::HideBanner() {
  Log("Hide Banner ? " + BoolText(IsInitialized()));
  if (IsInitialized() && _adsSettingsToUse) {
    AdNetworks::AdUnitsBanners& banners = _adsSettingsToUse->bannerUnits();
    banners.adUnit().Hide();
    // Hides the default unit and the custom ones alike, since the call does not say which of them
    // is up.
    for (AdNetworks::MaxAdsBannerUnit& unit : banners.adUnitsCustom()) unit.Hide();
  }
  // An overlay set to show always is left on.
  if (isShowBannerOverlay && !isShowBannerOverlayAlways) SetBannerOverlay(false);
}

bool AdNetworksManager::IsBannerShowing() const {
  return IsInitialized() && _adsSettingsToUse && _adsSettingsToUse->bannerUnits().isShowing();
}

// --- Interstitials -----------------------------------------------------------------------------

template <class Unit>
void AdNetworksManager::PrepareLoadingScreen(Unit& unit) {
  // Passes the unit's own ad-break setting and timings to the shared loading screen, so it has to
  // run before that unit's Show. Without a loading screen it does nothing.
  if (LoadingScreenPopup* screen = LoadingScreenPopup::instance()) {
    screen->set_isAdsBreak(unit.isShowAdBreakPopup());
    screen->SetTimings(unit.adsBreakingTimingsCurrent());
  }
}

// The checks run from the general to the particular, and the first that fails names the refusal. A
// refused request returns without calling onAdClosed, so the game must not wait for it.
void AdNetworksManager::_ShowInterstitial(Action onAdClosed, const std::string& identifier, bool isForced,
                                          bool isSkipTimersCheck) {
  Log("Show Interstitial ...");
  using AdNetworks::AdsDiagnostics;
  constexpr auto kFormat = AdNetworks::AdRequestFormat::interstitial;
  AdsDiagnostics::Asked(kFormat, isSkipTimersCheck ? "ShowInterstitialNoTimers" : "ShowInterstitial",
                        isSkipTimersCheck);
  // Comes before the initialisation check, so a player with ads switched off does not trigger a
  // forced start here.
  if (!AdsEnabled()) {
    Log("NoAds");
    AdsDiagnostics::Refused(kFormat, "ads_disabled");
    return;
  }
  if (!IsInitialized()) {
    CheckForceInit();
    Log("Not initialized!");
    AdsDiagnostics::Refused(kFormat, "not_initialized");
    return;
  }
  // Keeps an interstitial from opening over a rewarded video.
  if (IsShowingRewardedVideo()) {
    Log("Not showing interstitial! (Rewarded is showing now!)");
    AdsDiagnostics::Refused(kFormat, "rewarded_showing");
    return;
  }
  AdNetworks::MaxAdsInterstitialAdUnit* unit = GetInterstitial(identifier);
  if (!unit) {
    AdsDiagnostics::Refused(kFormat, "no_unit");
    return;
  }
  PrepareLoadingScreen(*unit);
  unit->Show(std::move(onAdClosed), isForced, isSkipTimersCheck);
}

bool AdNetworksManager::IsShowingInterstitial() const {
  return IsInitialized() && _adsSettingsToUse && _adsSettingsToUse->interstitialUnits().isShowing();
}

bool AdNetworksManager::IsInterstitialLoaded(const std::string& identifier) {
  // A plain query: returning here avoids the forced initialisation that GetInterstitial would
  // attempt.
  if (!IsInitialized()) return false;
  AdNetworks::MaxAdsInterstitialAdUnit* unit = GetInterstitial(identifier);
  return unit && unit->loadStatus() == AdNetworks::AdUnit::LoadStatus::loaded;
}

// --- Rewarded videos ---------------------------------------------------------------------------

void AdNetworksManager::ShowRewardedVideo(std::function<void(bool)> onRewardVideoWatched, const std::string& identifier,
                                          bool isForced, const std::string& /*placement*/, Action onShowingError) {
  Log("Show RewardedVideo...");
  AdNetworks::AdsDiagnostics::Asked(AdNetworks::AdRequestFormat::rewarded_video, "ShowRewardedVideo");
  // AdsEnabled is not consulted: a rewarded video can be shown after DisableAds.
  if (IsInitialized()) {
    AdNetworks::MaxAdsRewardedAdUnit* unit = GetRewardedVideo(identifier);
    if (unit) {
      PrepareLoadingScreen(*unit);
      // Show is reached only with a loaded video. Otherwise neither callback is called, and the
      // player gets the not-ready message instead.
      if (unit->loadStatus() == AdNetworks::AdUnit::LoadStatus::loaded) {
        // Set before Show, so an error raised while showing finds its handler.
        unit->SetOnErrorCallback(std::move(onShowingError));
        unit->Show(std::move(onRewardVideoWatched), isForced);
        return;
      }
    }
  } else {
    CheckForceInit();
  }
  // A missing unit is reported as "not_loaded" too. The state is read again here, after
  // CheckForceInit may have changed it.
  AdNetworks::AdsDiagnostics::Refused(AdNetworks::AdRequestFormat::rewarded_video,
                                      IsInitialized() ? "not_loaded" : "not_initialized");
  ShowPopupAdsNotReady();
}

bool AdNetworksManager::RewardedVideoLoaded(const std::string& name) {
  if (!IsInitialized()) {
    // So merely asking, as a reward button does when it is enabled, can set off the initialisation
    // that a later question profits from.
    CheckForceInit();
    return false;
  }
  AdNetworks::MaxAdsRewardedAdUnit* unit = GetRewardedVideo(name);
  return unit && unit->IsLoaded();
}

bool AdNetworksManager::IsRewardedVideoReady(const std::string& identifier) { return RewardedVideoLoaded(identifier); }

bool AdNetworksManager::IsShowingRewardedVideo() const {
  return IsInitialized() && _adsSettingsToUse && _adsSettingsToUse->rewardedVideoUnits().isShowing();
}

void AdNetworksManager::ShowPopupAdsNotReady() {
  // Without a popups controller nothing is shown.
  if (MobileNativePopupsController* popups = MobileNativePopupsController::instance()) {
    popups->ShowMessage("", MESSAGE_ADS_NOT_READY, "Ok", {}, {});
  }
}

// --- Impressions -------------------------------------------------------------------------------

void AdNetworksManager::SendImpression(const std::string& adUnitId, const platform::AdImpression& adInfo) {
  if (!isSendImpressionEvent) return;
  Log("Send ad_impression");
  const AdUnitType type = TypeOfFormat(adInfo.adFormat);
  // Taken before the analytics check below, so the stored message is used up even when no event is
  // sent.
  const std::string calledFrom = PickMessage(type);
  Log("ad_impression ad_unit_name " + adUnitId);
  Log("ad_impression ad_format " + adInfo.adFormat);
  Log("ad_impression NetworkPlacement " + adInfo.networkPlacement);
  Log("ad_impression Placement " + adInfo.placement);
  Log("ad_impression CreativeIdentifier " + adInfo.creativeIdentifier);
  Log(std::string("ad_impression UNIT ") + TypeText(type) + " " + calledFrom);
  if (!world().platform().hasAnalytics()) return;
  // Revenue goes in as a number, not as text, with the currency given as USD beside it. CalledFrom
  // is empty when no message was stored for this type since the last impression.
  const platform::AnalyticsParameter parameters[] = {
      {"ad_platform", std::string("MaxAds")},
      {"ad_source", adInfo.networkName},
      {"ad_unit_name", adUnitId},
      {"ad_format", adInfo.adFormat},
      {"value", adInfo.revenue},
      {"currency", std::string("USD")},
      {"precision", adInfo.revenuePrecision},
      {"NetworkPlacement", adInfo.networkPlacement},
      {"Placement", adInfo.placement},
      {"CreativeIdentifier", adInfo.creativeIdentifier},
      {"CalledFrom", calledFrom},
  };
  world().platform().analytics().LogEvent("ad_impression", parameters);
}
