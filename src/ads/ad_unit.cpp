#include "ads/ad_unit.h"

#include <charconv>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "ad_presentation/loading_screen_popup.h"
#include "ads/ad_networks_helper.h"
#include "ads/ad_networks_manager.h"
#include "ads/ads_diagnostics.h"
#include "ads/ads_intervals.h"

namespace AdNetworks {

namespace {

std::string Number(double value) { return AdUnit::FloatText(static_cast<float>(value)); }

struct TypeShowedEvent {
  engine::Signal<AdUnit::AdUnitType> event;  // raised in this file only
};

engine::Signal<AdUnit::AdUnitType>& TypeShowed() {
  engine::World* world = engine::World::Current();
  if (!world) throw std::logic_error("AdUnit::OnAdsTypeShowed used on a thread without a current World");
  return world->Statics<TypeShowedEvent>().event;
}

engine::PlayerPrefs& Prefs() {
  engine::World* world = engine::World::Current();
  if (!world) throw std::logic_error("ad unit counters used on a thread without a current World");
  return world->prefs();
}

// The full-screen and banner formats as the request notes name them.
AdRequestFormat RequestFormat(AdUnit::AdUnitType type) {
  switch (type) {
    case AdUnit::AdUnitType::banner: return AdRequestFormat::banner;
    case AdUnit::AdUnitType::rewarded_video: return AdRequestFormat::rewarded_video;
    case AdUnit::AdUnitType::none:
    case AdUnit::AdUnitType::interstitial: break;
  }
  return AdRequestFormat::interstitial;
}

}  // namespace

// --- AdUnit ----------------------------------------------------------------------------------

AdUnit::AdUnit() : c(CallerContainer{}) {}

AdUnit::AdUnit(const AdUnit& other)
    : _name(other._name),
      identifierAndroid(other.identifierAndroid),
      identifierIos(other.identifierIos),
      isNotReadyDebug(other.isNotReadyDebug),
      _unitType(other._unitType),
      c(CallerContainer{}) {}

AdUnit& AdUnit::operator=(const AdUnit& other) {
  if (this == &other) return *this;
  _name = other._name;
  identifierAndroid = other.identifierAndroid;
  identifierIos = other.identifierIos;
  isNotReadyDebug = other.isNotReadyDebug;
  return *this;
}

AdUnit::~AdUnit() = default;

engine::Event<AdUnit::AdUnitType>& AdUnit::OnAdsTypeShowed() { return TypeShowed(); }

std::string AdUnit::FloatText(float value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  std::string text = result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("0");
  engine::World* world = engine::World::Current();
  const std::string separator = world ? world->culture().decimalSeparator : std::string(".");
  if (const size_t dot = text.find('.'); dot != std::string::npos && separator != ".") {
    text.replace(dot, 1, separator);
  }
  return text;
}

const char* AdUnit::LoadStatusName(LoadStatus status) {
  switch (status) {
    case LoadStatus::none: return "none";
    case LoadStatus::loading: return "loading";
    case LoadStatus::loaded: return "loaded";
    case LoadStatus::showing: return "showing";
    case LoadStatus::failed: return "failed";
  }
  return "unknown";
}

AdUnit::CallerContainer& AdUnit::container() {
  if (!c) c.emplace();
  return *c;
}

AdNetworksManager* AdUnit::caller() const { return c ? c->caller.get() : nullptr; }

AdNetworksHelper* AdUnit::helper() const {
  AdNetworksManager* m = caller();
  return m ? &m->helper() : nullptr;
}

engine::MainThread AdUnit::mainThread() const {
  AdNetworksManager* m = caller();
  return m ? m->world().mainThread() : engine::MainThread();
}

bool AdUnit::callerAdsEnabled() const {
  AdNetworksManager* m = caller();
  return !m || m->AdsEnabled();
}

bool AdUnit::IsAdsAllowed() const {
  AdNetworksManager* manager = AdNetworksManager::instance();
  return !manager || manager->IsAdsAllowed();
}

LoadingScreenPopup* AdUnit::loadingScreen() { return LoadingScreenPopup::instance(); }

double AdUnit::GameTime() {
  engine::World* world = engine::World::Current();
  return world ? world->time() : 0.0;
}

void AdUnit::Log(const std::string& msg) const {
  if (_isInitialized) {
    AdNetworksManager* m = caller();
    if (!m || !m->isLog()) return;
    AdNetworksManager::Log(_unitName + " " + _name + ": " + msg);
  } else {
    AdNetworksManager::Log("[NOT-INTIED] " + _unitName + " " + _name + ": " + msg);
  }
}

std::string AdUnit::GetAdUnitPrefsIdentifier(const std::string& postfix) const {
  return "c_" + _unitName + "_" + _name + "_" + postfix;
}

int AdUnit::counterShowTotal() const { return Prefs().GetInt(GetAdUnitPrefsIdentifier("show"), 0); }
int AdUnit::counterClickTotal() const { return Prefs().GetInt(GetAdUnitPrefsIdentifier("click"), 0); }

void AdUnit::set_counterShowTotal(int value) {
  Prefs().SetInt(GetAdUnitPrefsIdentifier("show"), value);
  Log("show++  " + std::to_string(_counterShow));
}

void AdUnit::set_counterClickTotal(int value) {
  Prefs().SetInt(GetAdUnitPrefsIdentifier("click"), value);
  Log("click++  " + std::to_string(_counterClick));
}

void AdUnit::CountClick() {
  ++_counterClick;
  set_counterClickTotal(counterClickTotal() + 1);
}

AdUnit::LoadStatus AdUnit::loadStatus() const {
  if (_loadStatus == LoadStatus::loaded && isNotReadyDebug) return LoadStatus::loading;
  return _loadStatus;
}

void AdUnit::set_loadStatus(LoadStatus value) {
  if (value == _loadStatus) return;
  if (value == LoadStatus::showing) {
    ++_counterShow;
    set_counterShowTotal(counterShowTotal() + 1);
    Log("Show++   " + std::to_string(_counterShow));
  }
  _loadStatus = value;
  Log(std::string("Status changed: ") + LoadStatusName(value));
  onStatusChanged.Invoke(value);
}

AdUnit* AdUnit::GetDefaultUnitSameType() {
  AdNetworksManager* m = caller();
  // A banner without identifier is never given its manager; it asks the manager singleton.
  if (!m) m = AdNetworksManager::instance();
  if (!m) return nullptr;
  switch (_unitType) {
    case AdUnitType::banner: return m->GetBanner("");
    case AdUnitType::interstitial: return m->GetInterstitial("");
    case AdUnitType::rewarded_video: return m->GetRewardedVideo("");
    case AdUnitType::none: return nullptr;
  }
  return nullptr;
}

bool AdUnit::IsLoaded() {
  if (identifierAndroid.empty()) {
    AdUnit* unit = GetDefaultUnitSameType();
    if (!unit || unit == this || unit->identifierAndroid.empty()) return false;
    return unit->IsLoaded();
  }
  return _isInitialized && !isNotReadyDebug && _loadStatus == LoadStatus::loaded;
}

void AdUnit::CountersReset(bool isTotal) {
  if (isTotal) {
    set_counterClickTotal(0);
    set_counterShowTotal(0);
    if (_loadStatus == LoadStatus::showing) set_counterShowTotal(1);
  } else {
    _counterShow = _loadStatus == LoadStatus::showing ? 1 : 0;
    _counterClick = 0;
  }
}

void AdUnit::Initialize(bool gdprConsent, AdNetworksManager* callerManager) {
  container().caller = callerManager;
  if (identifierAndroid.empty()) {
    Log("No identifier on init. Skipping.");
    return;
  }
  GDPRConsent = gdprConsent;
  _isInitialized = true;
  Log("AdUnit Initialized");
  Load();
}

void AdUnit::Show() { Show(false); }

void AdUnit::Show(bool isForced) {
  if (_isWaitForShowing) {
    Log("Show skip, cuz unit already waiting for showing!");
    NoteRefused("already_waiting");
    return;
  }
  Log(std::string("Show ") + LoadStatusName(loadStatus()) + "  " + Number(GameTime()));
  if (_unitType != AdUnitType::rewarded_video && !callerAdsEnabled()) {
    Log("Ads is disabled!");
    NoteRefused("ads_disabled");
    return;
  }
  _isNeedToShow = true;
  _timeShowWait = static_cast<float>(GameTime());
  switch (loadStatus()) {
    case LoadStatus::none:
      Log("Trying to show but not loaded and non loading - Load.");
      Load();
      break;
    case LoadStatus::loaded:
      Log("Status OK - Showing");
      set_loadStatus(LoadStatus::showing);
      _ShowAds();
      return;
    case LoadStatus::showing:
      // A banner stays showing through the service's refreshes: asked again, it is shown again
      // at once, as a loaded one would be.
      if (_unitType == AdUnitType::banner) {
        Log("Status OK - Showing");
        _ShowAds();
        return;
      }
      break;
    case LoadStatus::loading:
    case LoadStatus::failed: break;
  }
  AdNetworksHelper* h = helper();
  AdNetworksManager* m = caller();
  if (h && m && h->isInternetConnectionAvailable() && isForced) {
    Log("Forced showing!");
    const float requested = _timeShowWait;
    m->StartCoroutine(WaitInitAndLoad([this, requested, own = _isOwnShow, show = ShowAfterWait()] {
      const bool outer = std::exchange(_isOwnShow, own);
      // A newer request or a banner hide in between drops this one.
      if (requested == _timeShowWait) {
        show();
      } else {
        NoteRefused("cancelled");
      }
      _isOwnShow = outer;
    }));
  } else {
    // Not loaded, and no wait for the load: the request is dropped.
    NoteRefused("not_loaded");
    _AdsNotShowedHandler();
  }
}

engine::Task AdUnit::WaitInitAndLoad(Action a) {
  if (identifierAndroid.empty()) {
    Log("No identifier. Skip.");
    co_return;
  }
  const std::weak_ptr<int> alive = life();
  // The wait outlives the show that started it: its refusals keep that show's mark.
  const bool own = _isOwnShow;
  const auto noteRefused = [this, own](const char* reason) {
    AdsDiagnostics::Refused(RequestFormat(_unitType), reason, own);
  };
  // The wait belongs to this life of the unit: once the unit is disposed it ends without a word,
  // leaving the waiting flag, and the wait of a later initialisation, alone.
  const unsigned generation = _generation;
  Log("Wait initAndLoad");
  _isWaitForShowing = true;
  float timer = 0;
  while (!_isInitialized && timer < _TIME_TO_WAIT) {
    co_await engine::NextFrame();
    if (alive.expired() || generation != _generation) co_return;
    timer += static_cast<float>(GameDelta());
  }
  while ((isNotReadyDebug || _loadStatus != LoadStatus::loaded) && timer < _TIME_TO_WAIT) {
    co_await engine::NextFrame();
    if (alive.expired() || generation != _generation) co_return;
    timer += static_cast<float>(GameDelta());
  }
  // Success means the unit is ready, not only that the time is not over: a wait that ends at
  // exactly the limit with the unit still loading fails too.
  const bool ready = _isInitialized && !isNotReadyDebug && _loadStatus == LoadStatus::loaded;
  if (ready && timer <= _TIME_TO_WAIT) {
    Log("Wait OK!");
    if (!_isNeedToShow) {
      Log("Show dismissed!");
      if (_isWaitForShowing) noteRefused("cancelled");
    } else if (_isWaitForShowing) {
      Log("SHOWING after waiting");
      _isWaitForShowing = false;
      a();
    } else {
      Log("Cancelled by NoWaiting!");
    }
  } else {
    Log("Wait FAIL (" + Number(timer) + ")");
    // A wait the unit gave up meanwhile (disposed, its request handed on) refuses nothing.
    if (_isWaitForShowing) noteRefused("not_loaded");
  }
  if (!alive.expired() && generation == _generation) _isWaitForShowing = false;
}

AdUnit::Action AdUnit::ShowAfterWait() {
  return [this] { Show(); };
}

double AdUnit::GameDelta() {
  engine::World* world = engine::World::Current();
  return world ? world->deltaTime() : 0.0;
}

void AdUnit::Dispose() {
  Log("Unit Dispose");
  c.reset();
  // Without a manager the unit cannot hear the answer of a load in flight: it starts again from
  // none when it is initialised the next time, instead of waiting for that answer for good.
  _loadStatus = LoadStatus::none;
  _isInitialized = false;
  _isWaitForShowing = false;
  ++_generation;
  StopListening();
}

bool AdUnit::isCanLoad() {
  if (_loadStatus == LoadStatus::loaded && isNotReadyDebug) {
    Log("Already loading");
    return false;
  }
  if (_loadStatus == LoadStatus::loading) {
    Log("Already loading");
    return false;
  }
  if (_loadStatus == LoadStatus::loaded) {
    Log("Already loaded");
    return false;
  }
  if (!callerAdsEnabled() && _unitType == AdUnitType::interstitial) {
    Log("Not load! Ads disabled!");
    return false;
  }
  if (!IsAdsAllowed()) {
    Log("Ads not allowed!");
    return false;
  }
  return true;
}

void AdUnit::Load() {
  if (!caller()) return;
  if (isCanLoad()) {
    set_loadStatus(LoadStatus::loading);
  } else {
    RetryLoadAfter();
  }
}

void AdUnit::WhenAllowed(Action a) {
  if (IsAdsAllowed()) {
    a();
    return;
  }
  // The allow-checks turned while the load waited (for the service to start, or for a bid): the
  // service is not asked until they let adverts through again; the unit stays loading.
  Log("Ads not allowed!");
  ActionDelayed(GuardedLife([this, a = std::move(a)]() mutable { WhenAllowed(std::move(a)); }), 2.0f);
}

void AdUnit::RetryLoadAfter() {
  if (_loadStatus == LoadStatus::loading || _loadStatus == LoadStatus::loaded) return;
  Log("Retry Load after a 2 seconds...");
  ActionDelayed([this] { Load(); }, 2.0f);
}

void AdUnit::ActionDelayed(Action a, float delay) {
  AdNetworksManager* m = caller();
  if (!m) return;
  m->StartCoroutine(ActionDelayedTask(life(), std::move(a), delay));
}

engine::Task AdUnit::ActionDelayedTask(std::weak_ptr<int> alive, Action a, float delay) {
  co_await engine::WaitForSecondsRealtime(delay);
  if (!alive.expired() && a) a();
}

AdUnit::Action AdUnit::Guarded(Action a) const {
  return [alive = life(), a = std::move(a)] {
    if (!alive.expired() && a) a();
  };
}

std::function<bool()> AdUnit::IsThisLife() const {
  return [this, alive = life(), generation = _generation] {
    return !alive.expired() && generation == _generation && caller();
  };
}

AdUnit::Action AdUnit::GuardedLife(Action a) const {
  return [isThisLife = IsThisLife(), a = std::move(a)] {
    if (a && isThisLife()) a();
  };
}

void AdUnit::PostToMainThread(Action a) {
  if (AdNetworksManager* m = caller()) {
    m->world().mainThread().Post(Guarded(std::move(a)));
  } else {
    // No manager (the unit has been disposed): the step still runs.
    a();
  }
}

bool AdUnit::IsLoadAnswerDuringShow() {
  // A full-screen ad on screen is left showing by the answer of an earlier, second load request
  // (the rewarded unit asks twice): the close brings the unit back to none and loads again.
  // Banners are refreshed by the service while shown and take every answer.
  if (_unitType == AdUnitType::banner || _loadStatus != LoadStatus::showing) return false;
  Log("Load answer while showing - ignored");
  return true;
}

void AdUnit::OnLoaded() {
  if (IsLoadAnswerDuringShow()) return;
  Log(std::string("Loaded ") + LoadStatusName(loadStatus()));
  // A banner on screen that the service refreshed is still on screen: it stays showing, so that
  // the manager does not take it for hidden.
  if (_unitType == AdUnitType::banner && _loadStatus == LoadStatus::showing) return;
  set_loadStatus(LoadStatus::loaded);
}

void AdUnit::OnLoadingFailed() {
  if (IsLoadAnswerDuringShow()) return;
  Log(std::string("Load failed ") + LoadStatusName(loadStatus()));
  set_loadStatus(LoadStatus::failed);
  AdNetworksHelper* h = helper();
  if (!h) return;
  if (h->isInternetConnectionAvailable()) {
    Log("Retry after 5s...");
    h->ActionDelayed(Guarded([this] { Load(); }), 5.0f);
  } else {
    Log("NO INTERNET - waiting");
    h->WaitInternetConnection(Guarded([this] { Load(); }));
  }
}

void AdUnit::OnShowFailed() {
  Log("Show Failed - Retry after 5s...");
  set_loadStatus(LoadStatus::failed);
  if (AdNetworksHelper* h = helper()) h->ActionDelayed(Guarded([this] { Load(); }), 5.0f);
  if (_unitType != AdUnitType::banner) {
    if (LoadingScreenPopup* screen = loadingScreen()) screen->Hide();
  }
}

void AdUnit::_OnClosed() {
  Log(std::string("Closed ") + LoadStatusName(loadStatus()));
  set_loadStatus(LoadStatus::none);
  OnClosed.Invoke();
  if (_unitType != AdUnitType::banner) {
    if (LoadingScreenPopup* screen = loadingScreen()) screen->Hide();
  }
  Load();
}

void AdUnit::_OnAdsShowTrigger() {
  OnShowed.Invoke();
  TypeShowed().Invoke(_unitType);
}

AdRequestFormat AdUnit::requestFormat() const { return RequestFormat(_unitType); }

void AdUnit::NoteRefused(const char* reason) const {
  AdsDiagnostics::Refused(RequestFormat(_unitType), reason, _isOwnShow);
}

void AdUnit::ShowOwn(bool isForced) {
  const bool outer = std::exchange(_isOwnShow, true);
  Show(isForced);
  _isOwnShow = outer;
}

void AdUnit::ShowRefused() {
  // The service still holds the ad: the unit is ready again, not stuck in showing.
  NoteRefused("not_allowed");
  set_loadStatus(LoadStatus::loaded);
  if (_unitType != AdUnitType::banner) {
    if (LoadingScreenPopup* screen = loadingScreen()) screen->Hide();
  }
}

// --- BannerAdUnit ----------------------------------------------------------------------------

BannerAdUnit::BannerAdUnit() { _unitType = AdUnitType::banner; }

void BannerAdUnit::Initialize(bool gdprConsent, AdNetworksManager* callerManager) {
  _unitType = AdUnitType::banner;
  AdUnit::Initialize(gdprConsent, callerManager);
  if (isShowOnLoad) {
    Log("Show banner on load");
    ShowOwn(true);
  }
}

void BannerAdUnit::_ShowAds() {
  if (AdNetworksManager* m = caller()) m->SetBannerOverlay(true);
  // A request's banner goes up (the unit's own shows are no request).
  if (!_isOwnShow) AdsDiagnostics::Shown(AdRequestFormat::banner);
  _OnAdsShowTrigger();
}

void BannerAdUnit::Hide() {
  Log("Hide    " + Number(GameTime()));
  _timeShowWait = static_cast<float>(GameTime());
  // A banner on screen stays ready; a banner loading, failed or never loaded stays as it is, so
  // that its load goes on and nothing reads as shown or ready that is not.
  if (loadStatus() == LoadStatus::showing) set_loadStatus(LoadStatus::loaded);
  _isNeedToShow = false;
}

// --- AdUnitDelayed ---------------------------------------------------------------------------

void AdUnitDelayed::Initialize(bool gdprConsent, AdNetworksManager* callerManager) {
  AdUnit::Initialize(gdprConsent, callerManager);
}

std::optional<AdsLoadingScreenTimings> AdUnitDelayed::adsBreakingTimingsCurrent() const {
  if (_isAdsBreakCustomTimings) return _adsBreakTimings;
  return std::nullopt;
}

void AdUnitDelayed::Show(bool isForced) {
  LoadingScreenPopup* screen = loadingScreen();
  if (!screen) {
    AdUnit::Show(isForced);
    return;
  }
  if (isForced || IsLoaded()) {
    Log("Show with spinner...");
    screen->Show(this, Guarded([this] {
                   Log("SHOW AFTER spinner");
                   set_loadStatus(LoadStatus::showing);
                   _ShowAds();
                 }),
                 Guarded([this] {
                   Log("Can't show AFTER spinner");
                   NoteRefused("not_loaded");
                   _AdsNotShowedHandler();
                 }));
  } else {
    Log("Can't show with spinner (not loaded)");
    NoteRefused("not_loaded");
    _AdsNotShowedHandler();
  }
}

void AdUnitDelayed::_OnClosed() {
  Log("_Closed! (add cooldown) HideSpinner");
  if (LoadingScreenPopup* screen = loadingScreen()) screen->Hide();
  AdsIntervals::OnAdsWatch();
  AdUnit::_OnClosed();
}

// --- InterstitialAdUnit ----------------------------------------------------------------------

InterstitialAdUnit::InterstitialAdUnit() { _unitType = AdUnitType::interstitial; }

void InterstitialAdUnit::Initialize(bool gdprConsent, AdNetworksManager* callerManager) {
  _unitType = AdUnitType::interstitial;
  AdUnitDelayed::Initialize(gdprConsent, callerManager);
}

void InterstitialAdUnit::Show() { Show(Action{}, false, false); }

void InterstitialAdUnit::Show(bool isForced) { Show(Action{}, isForced, false); }

void InterstitialAdUnit::Show(Action onClosed, bool isForced, bool isSkipTimerCheck) {
  _onClosedRequested = onClosed;
  if (isSkipTimerCheck) {
    _isSkipTimeCheck = true;
  } else {
    const bool allowed = IsShowAllowed();
    onClosed = [onClosed = std::move(onClosed), showed = Guarded([this] { intervals.SetAdsShowed(); })] {
      if (onClosed) onClosed();
      showed();
    };
    _isSkipTimeCheck = false;
    if (!allowed) {
      Log("Showing NOT ALLOWED BY INTERVALS");
      NoteRefused("interval");
      return;
    }
  }
  if (identifierAndroid.empty()) {
    Log("(default_identifier) intervals is OK - show default ads");
    auto* unit = dynamic_cast<InterstitialAdUnit*>(GetDefaultUnitSameType());
    if (unit && unit != this) {
      unit->Show(std::move(onClosed), isForced, true);
    } else {
      NoteRefused("no_unit");
    }
    return;
  }
  _onClosedCurrent = std::move(onClosed);
  AdUnitDelayed::Show(isForced);
}

AdUnit::Action InterstitialAdUnit::ShowAfterWait() {
  // As the plain show does, the intervals are asked once more; the close callback is the caller's.
  return [this, onClosed = _onClosedRequested] { Show(onClosed, false, false); };
}

void InterstitialAdUnit::_OnAdsShowTrigger() {
  AdUnitDelayed::_OnAdsShowTrigger();
  if (!_isSkipTimeCheck) intervals.SetAdsShowed();
}

void InterstitialAdUnit::_OnClosed() {
  PostToMainThread([this] {
    AdUnitDelayed::_OnClosed();
    // Taken out first: the callback may start the next show, which sets a new one.
    Action onClosed = std::exchange(_onClosedCurrent, nullptr);
    if (onClosed) onClosed();
    Load();
  });
}

// --- RewardedAdUnit --------------------------------------------------------------------------

RewardedAdUnit::RewardedAdUnit() { _unitType = AdUnitType::rewarded_video; }

int RewardedAdUnit::counterRewardTotal() const { return Prefs().GetInt(GetAdUnitPrefsIdentifier("rew"), 0); }

void RewardedAdUnit::set_counterRewardTotal(int value) {
  Prefs().SetInt(GetAdUnitPrefsIdentifier("rew"), value);
  Log("rew++  " + std::to_string(_counterReward));
}

void RewardedAdUnit::CountReward() {
  ++_counterReward;
  set_counterRewardTotal(counterRewardTotal() + 1);
}

void RewardedAdUnit::CountersReset(bool isTotal) {
  AdUnitDelayed::CountersReset(isTotal);
  if (isTotal) {
    set_counterRewardTotal(0);
  } else {
    _counterReward = 0;
  }
}

void RewardedAdUnit::Initialize(bool gdprConsent, AdNetworksManager* callerManager) {
  _unitType = AdUnitType::rewarded_video;
  AdUnitDelayed::Initialize(gdprConsent, callerManager);
}

void RewardedAdUnit::Show() {
  _isShowPending = true;
  AdUnitDelayed::Show(true);
}

void RewardedAdUnit::Show(bool /*isForced*/) {
  _isRewarded = false;
  _isShowPending = true;
  AdUnitDelayed::Show(true);
}

void RewardedAdUnit::Show(RewardCallback onRewardVideoWatched, bool isForced) {
  _onRewardVideoWatchedCurrent = std::move(onRewardVideoWatched);
  Show(isForced);
}

void RewardedAdUnit::InvokeAndClear(bool isReward) {
  _isRewarded = isReward;
  InvokeAndClear();
}

void RewardedAdUnit::InvokeAndClear() {
  Log(std::string("!! InvokeAndClear  ") + (_isRewarded ? "true" : "false"));
  const bool rewarded = _isRewarded;
  // Taken out first: the callback may start the next show.
  RewardCallback callback = std::exchange(_onRewardVideoWatchedCurrent, nullptr);
  const bool announce = std::exchange(_isShowPending, false);
  _onError = nullptr;
  _isRewarded = false;
  if (callback) {
    Log("INVOKE ");
    callback(rewarded);
  }
  // Once per show: the close calls this again after the hidden event has answered.
  if (announce) OnRewardVideoWatched.Invoke(rewarded);
}

void RewardedAdUnit::_OnClosed() {
  InvokeAndClear();
  AdUnitDelayed::_OnClosed();
}

void RewardedAdUnit::_OnError() {
  Action onError = std::exchange(_onError, nullptr);
  _onRewardVideoWatchedCurrent = nullptr;
  _isRewarded = false;
  _isShowPending = false;
  if (onError) onError();
}

}  // namespace AdNetworks
