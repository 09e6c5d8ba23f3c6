#pragma once
// The ad units that do not depend on the mediation service: the load state machine with its
// retries, the show request with its optional wait for loading, the counters since app start
// and the lifetime counters in the preference store, the close path and the unit events.
//
//   AdUnit
//     BannerAdUnit
//     AdUnitDelayed           shown behind the loading screen when one exists
//       InterstitialAdUnit
//       RewardedAdUnit
//
// Units are plain objects held by the ad settings, not components. The ad networks manager
// initialises them and passes itself as their caller; their deferred work (retries, the wait
// for loading) runs as tasks on the caller's component. A unit disposed or destroyed before its
// deferred work is due makes that work do nothing.
//
// Threads: everything runs on the main thread. Subclasses subscribe to service events, which may
// be raised on another thread, with Listen: the handler then runs on the main thread, while the
// unit exists, and nothing of the unit is touched off the main thread.
//
// Copying a unit copies its settings only: the copy is a fresh unit, not initialised, with no
// subscriptions. Assigning copies the settings and is meant for configuration before Initialize.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/ads_diagnostics.h"
#include "ads/ads_loading_screen_timings.h"
#include "ads/intervals_settings.h"
#include "engine/event.h"
#include "engine/main_thread.h"
#include "engine/object.h"
#include "engine/task.h"

class AdNetworksManager;
class AdNetworksHelper;
class LoadingScreenPopup;

namespace AdNetworks {

class AdUnit {
 public:
  using Action = std::function<void()>;

  enum class AdUnitType : int { none = 0, banner = 1, interstitial = 2, rewarded_video = 3 };
  enum class LoadStatus : int { none = 0, loading = 1, loaded = 2, showing = 3, failed = 4 };

  // Holder of the manager that initialised the unit.
  struct CallerContainer {
    engine::Ref<AdNetworksManager> caller;
  };

  static constexpr bool _isSetGlobalPlacements = true;
  // Limit, in seconds of game time, of a forced show's wait for initialisation and loading.
  static constexpr float _TIME_TO_WAIT = 90.0f;

  AdUnit();
  AdUnit(const AdUnit& other);
  AdUnit& operator=(const AdUnit& other);
  virtual ~AdUnit();

  // --- Settings -----------------------------------------------------------------------------
  std::string _name;              // name inside its collection; empty for the default unit
  std::string identifierAndroid;  // the mediation ad-unit id
  std::string identifierIos;      // kept, never read
  // Debug switch: a loaded unit reports itself as still loading.
  bool isNotReadyDebug = false;

  // The consent passed at initialisation.
  bool GDPRConsent = false;

  // --- Events -------------------------------------------------------------------------------
  engine::OwnedEvent<AdUnit> OnClosed;
  engine::OwnedEvent<AdUnit, LoadStatus> onStatusChanged;  // after every state change, with the new state
  engine::OwnedEvent<AdUnit> OnShowed;
  // Raised for every unit of any type when it starts showing (the current World's event).
  static engine::Event<AdUnitType>& OnAdsTypeShowed();

  // --- Operations (virtual, in this order) --------------------------------------------------
  virtual void CountersReset(bool isTotal);
  virtual void Initialize(bool gdprConsent, AdNetworksManager* caller);
  virtual void Show();

 protected:
  virtual void _ShowAds() = 0;
  virtual void _AdsNotShowedHandler() = 0;

 public:
  virtual void Show(bool isForced);
  // Show(isForced) as the unit's (or its manager's) own show, such as a banner kept on screen,
  // not a request of the game: its outcomes are noted as such, also after a wait it starts.
  void ShowOwn(bool isForced);
  virtual void Dispose();
  virtual void Load();
  virtual void OnLoadingFailed();
  virtual void OnShowFailed();
  virtual void OnLoaded();

 protected:
  virtual void _OnClosed();
  virtual void _OnAdsShowTrigger();

 public:
  // --- Queries ------------------------------------------------------------------------------
  // The stored state, except that `loaded` reads as `loading` while isNotReadyDebug is on.
  LoadStatus loadStatus() const;
  bool isIdentifierValid() const { return !identifierAndroid.empty(); }
  const std::string& name() const { return _name; }
  const std::string& identifier() const { return identifierAndroid; }
  void set_identifier(const std::string& value) { identifierAndroid = value; }
  const std::string& unitName() const { return _unitName; }
  AdUnitType unitType() const { return _unitType; }
  // The format as the request notes name it (type none reads as interstitial).
  AdRequestFormat requestFormat() const;
  int counterShow() const { return _counterShow; }
  int counterClick() const { return _counterClick; }
  int counterShowTotal() const;
  int counterClickTotal() const;
  bool isWaitForShowing() const { return _isWaitForShowing; }
  // A unit without identifier answers for the default unit of its type.
  bool IsLoaded();
  // The manager's unit of the same type with the empty name (the caller's, or the manager
  // singleton's for a unit that was never given one); null for type none.
  AdUnit* GetDefaultUnitSameType();
  AdNetworksManager* caller() const;

  // "c_" + unit name + "_" + name + "_" + postfix.
  std::string GetAdUnitPrefsIdentifier(const std::string& postfix) const;

  static const char* LoadStatusName(LoadStatus status);
  // A time or delay as the log lines show it: the shortest text of the float, with the
  // device's decimal separator.
  static std::string FloatText(float value);

 protected:
  // Setting the state: a value equal to the stored one changes nothing; entering `showing`
  // counts a show; then the state is stored, logged and announced.
  void set_loadStatus(LoadStatus value);
  void set_counterShowTotal(int value);
  void set_counterClickTotal(int value);
  // One click: in memory and in the store.
  void CountClick();

  bool isCanLoad();
  void RetryLoadAfter();
  // Runs `a` (a load's call to the service, made after a wait) now if the allow-checks let
  // adverts through, else checks again every 2 s.
  void WhenAllowed(Action a);
  // A load answer that arrives while a full-screen ad is on screen; it is ignored.
  bool IsLoadAnswerDuringShow();
  // The manager singleton's combined allow-checks.
  bool IsAdsAllowed() const;
  // Helpers of the caller manager; null without a caller.
  AdNetworksHelper* helper() const;
  // The player's ads switch of the caller; true without a caller.
  bool callerAdsEnabled() const;

  // Runs `a` after `delay` seconds of real time as a task on the caller; nothing without one.
  void ActionDelayed(Action a, float delay);
  // Queues `a` on the World's main-thread queue; it runs at the next drain unless this unit has
  // gone. Without a caller it runs at once.
  void PostToMainThread(Action a);
  // Subscribes `handler` to a service event that may be raised on any thread: it runs on the main
  // thread (at once when raised there, else at the next drain of the World's queue) while this
  // unit exists, until StopListening. Called at initialisation, with the caller set.
  template <class Unit, class... Args>
  void Listen(engine::Event<Args...>& event, void (Unit::*handler)(Args...));
  // Also drops the service answers already handed to the main thread and not yet run: a unit
  // disposed (back to none) does not take a late load or show of its earlier life.
  void StopListening() {
    _serviceConnections.clear();
    _listening.reset();
  }
  bool isListening() const { return !_serviceConnections.empty(); }

  // The service's ad-unit id contains this unit's identifier (every unit of a format hears
  // every event of that format).
  bool IsMyAdUnitId(const std::string& adUnitId) const {
    return !identifierAndroid.empty() && adUnitId.find(identifierAndroid) != std::string::npos;
  }
  // `a` wrapped so that it does nothing once this unit has gone.
  Action Guarded(Action a) const;
  // `a` wrapped so that it does nothing once this unit has gone, has lost its manager or has been
  // disposed since (also when it has been initialised again: the action belongs to its earlier
  // life).
  Action GuardedLife(Action a) const;
  // The test GuardedLife makes: true while this unit exists, has its manager and has not been
  // disposed since this call.
  std::function<bool()> IsThisLife() const;
  // What a forced show that waited for loading runs once the unit is ready (unless a newer
  // request or a banner hide came in between): the plain Show(). Taken when the wait starts.
  virtual Action ShowAfterWait();
  // The service refused to show an ad that is still loaded: back to loaded, loading screen
  // hidden, so that the unit is not left in showing for good.
  void ShowRefused();
  // Notes a refusal of the show under way (AdsDiagnostics), as the unit's own when it is one.
  void NoteRefused(const char* reason) const;

  // Writes `msg` through the manager's log with the unit's prefix.
  void Log(const std::string& msg) const;
  static double GameTime();
  static double GameDelta();

  // The loading screen, if one exists.
  static LoadingScreenPopup* loadingScreen();

  std::string _unitName;
  AdUnitType _unitType = AdUnitType::none;
  std::optional<CallerContainer> c;
  bool _isInitialized = false;
  bool _isNeedToShow = false;
  float _timeShowWait = 0;
  // The show under way is the unit's own (ShowOwn), not a request of the game.
  bool _isOwnShow = false;

 private:
  CallerContainer& container();
  engine::Task WaitInitAndLoad(Action a);
  static engine::Task ActionDelayedTask(std::weak_ptr<int> life, Action a, float delay);

  int _counterShow = 0;
  int _counterClick = 0;
  LoadStatus _loadStatus = LoadStatus::none;
  bool _isWaitForShowing = false;
  // Counts the disposals: a wait or delayed action of an earlier life finds it changed.
  unsigned _generation = 0;

  // The caller's World's queue; an empty handle (posting nothing) without a caller. A unit
  // subscribes to its service only once its manager has initialised it, so it has one then.
  engine::MainThread mainThread() const;

  // Expires with the unit: deferred work checks it before touching the unit.
  std::shared_ptr<int> _life = std::make_shared<int>(0);
  std::vector<engine::Connection> _serviceConnections;
  // Expires at StopListening and with the unit: the guard of the service answers' hand-over.
  std::shared_ptr<int> _listening;

 protected:
  std::weak_ptr<int> life() const { return _life; }
};

class BannerAdUnit : public AdUnit {
 public:
  enum class Position : int { Top = 0, Bottom = 1 };

  BannerAdUnit();

  // --- Settings ---
  Position adPosition = Position::Bottom;
  bool isShowOnLoad = false;

  void Initialize(bool gdprConsent, AdNetworksManager* caller) override;
  // Hides the banner; it stays ready, and a forced show still waiting is dropped.
  virtual void Hide();

 protected:
  void _ShowAds() override;
};

class AdUnitDelayed : public AdUnit {
 public:
  using AdUnit::Show;

  // --- Settings ---
  bool _isShowAdsBreakPopup = false;
  bool _isAdsBreakCustomTimings = false;
  AdsLoadingScreenTimings _adsBreakTimings;

  void Initialize(bool gdprConsent, AdNetworksManager* caller) override;
  void Show(bool isForced) override;

  bool isShowAdBreakPopup() const { return _isShowAdsBreakPopup; }
  // The unit's own timings when it has custom ones, else empty.
  std::optional<AdsLoadingScreenTimings> adsBreakingTimingsCurrent() const;

 protected:
  void _OnClosed() override;
};

class InterstitialAdUnit : public AdUnitDelayed {
 public:
  InterstitialAdUnit();
  InterstitialAdUnit(const InterstitialAdUnit& other) : AdUnitDelayed(other), intervals(other.intervals) {}
  InterstitialAdUnit& operator=(const InterstitialAdUnit& other) {
    AdUnitDelayed::operator=(other);
    intervals = other.intervals;
    return *this;
  }

  // --- Settings ---
  IntervalsSettings intervals;

  void Initialize(bool gdprConsent, AdNetworksManager* caller) override;
  void Show() override;
  void Show(bool isForced) override;
  // Shows when the intervals allow (unless skipped); `onClosed` runs after the ad has closed.
  // A refused show calls nothing.
  virtual void Show(Action onClosed, bool isForced, bool isSkipTimerCheck);
  void Show(Action onClosed) { Show(std::move(onClosed), false, false); }

  float GetDelayCurrent() { return intervals.DelayCurrent(); }
  bool IsShowAllowed() { return intervals.isAdsAllowed(); }
  bool IsReady() { return IsLoaded() && IsShowAllowed(); }

 protected:
  void _OnClosed() override;
  void _OnAdsShowTrigger() override;
  // Shows with the close callback of the request that waited, so that its caller hears the close.
  Action ShowAfterWait() override;

  Action _onClosedCurrent;
  // The close callback of the latest request, as its caller gave it.
  Action _onClosedRequested;
  bool _isSkipTimeCheck = false;
};

class RewardedAdUnit : public AdUnitDelayed {
 public:
  using RewardCallback = std::function<void(bool)>;

  RewardedAdUnit();
  RewardedAdUnit(const RewardedAdUnit& other) : AdUnitDelayed(other) {}
  RewardedAdUnit& operator=(const RewardedAdUnit& other) {
    AdUnitDelayed::operator=(other);
    return *this;
  }

  // Raised once per show, with whether the reward was earned.
  engine::OwnedEvent<RewardedAdUnit, bool> OnRewardVideoWatched;

  void CountersReset(bool isTotal) override;
  void Initialize(bool gdprConsent, AdNetworksManager* caller) override;
  void Show() override;
  void Show(bool isForced) override;
  // Always shown as forced. `onRewardVideoWatched` is called at most once for the show: true
  // when the reward was earned before the ad closed, false otherwise.
  virtual void Show(RewardCallback onRewardVideoWatched, bool isForced);

  int counterReward() const { return _counterReward; }
  int counterRewardTotal() const;
  bool IsHasOnErrorCallback() const { return static_cast<bool>(_onError); }
  void SetOnErrorCallback(Action onError) { _onError = std::move(onError); }
  void InvokeAndClear(bool isReward);
  void InvokeAndClear();

 protected:
  void _OnClosed() override;
  // Calls the error callback instead of the reward callback, and clears the show's callbacks.
  void _OnError();
  void set_counterRewardTotal(int value);
  // One displayed rewarded ad: in memory and in the store.
  void CountReward();

  RewardCallback _onRewardVideoWatchedCurrent;
  bool _isRewarded = false;
  Action _onError;

 private:
  int _counterReward = 0;
  bool _isShowPending = false;  // a show was asked for and has not been answered yet
};

template <class Unit, class... Args>
void AdUnit::Listen(engine::Event<Args...>& event, void (Unit::*handler)(Args...)) {
  if (!_listening) _listening = std::make_shared<int>(0);
  _serviceConnections.push_back(event.Subscribe(
      engine::OnMainThread(mainThread(), engine::LifeGuard<Unit>{_listening, static_cast<Unit*>(this)}, handler)));
}

}  // namespace AdNetworks
