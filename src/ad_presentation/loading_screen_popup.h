#pragma once
// The loading screen that full-screen adverts (interstitials and rewarded videos) pass through:
// a panel over the game with a spinning image, an optional ad-break countdown, then a wait of up
// to 4 s of real time for the advert to be ready before the unit is told to show it (onShow) or
// that it could not (onFail).
//
// The popup lives in a scene. The first one created registers itself and survives scene loads;
// a second one does not register and is otherwise left alone. `instance()` is the registered
// popup, else the first active one in the scene, else null: the ad units take their path
// without a loading screen then.
//
// A watchdog hides the screen, whatever the show is doing, once it has been up for longer than
// max(countdown length, 4 s) + 0.2 s; a hidden show invokes neither callback.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "ads/ads_diagnostics.h"
#include "ads/ads_loading_screen_timings.h"
#include "engine/component.h"
#include "engine/event.h"
#include "engine/object.h"

namespace engine {
class Text;
}

namespace AdNetworks {
class AdUnit;
}

class LoadingScreenPopup : public engine::Component {
 public:
  using Action = std::function<void()>;

  // The countdown records, kept beside the ad units that carry them as settings.
  using AdsLoadingScreenRemoteTiming = ::AdsLoadingScreenRemoteTiming;
  using AdsLoadingScreenTimings = ::AdsLoadingScreenTimings;

  // How long the screen waits for the advert after the countdown, and the least time it may stay
  // up before the watchdog hides it.
  static constexpr float _timeToShow = 4.0f;

  LoadingScreenPopup() = default;
  // Copies the settings; the copy has no show running.
  LoadingScreenPopup(const LoadingScreenPopup& other);
  ~LoadingScreenPopup() override;

  // --- Settings (set by the scene) -------------------------------------------------------------
  engine::Ref<engine::GameObject> _panel;         // the screen itself; active while it shows
  engine::Ref<engine::Text> _textCountdown;       // the countdown number of an ad break
  engine::Ref<engine::GameObject> _counterPanel;  // layout around the countdown
  AdsLoadingScreenTimings _timings;               // used when the advert brings none
  // Fixed mode: the countdown uses the two values below instead of any timings.
  bool isSetLegacy = true;
  float _timeAdsBreakCounting = 2.5f;
  int _adsBreakCountingTicks = 3;
  // The game's time scale is 0 while the screen shows.
  bool _isTimeStop = false;

  // --- Operations -------------------------------------------------------------------------------
  static LoadingScreenPopup* instance();

  // Whether the next show is an ad break with a countdown; the manager sets it before each show.
  bool isAdsBreak() const { return _isAdsBreak; }
  void set_isAdsBreak(bool value) { _isAdsBreak = value; }
  // The timings of the unit about to be shown; empty restores the screen's own.
  void SetTimings(std::optional<AdsLoadingScreenTimings> timings) { _timingsCurrent = std::move(timings); }

  // Starts a show for `unit`: `onShow` runs when the unit is loaded and may show its advert,
  // `onFail` when it did not become ready in time. While a show runs, a new call only swaps the
  // unit and the callbacks and restarts the current phase's timer.
  void Show(AdNetworks::AdUnit* unit, Action onShow, Action onFail);
  // Hides the screen if a show sequence is running; otherwise does nothing.
  void Hide();

  // Whether the panel is up. Setting it shows or hides the panel (freezing or unfreezing the game
  // when _isTimeStop) and, when shown, records the real time.
  bool State() const;
  void set_State(bool value);
  // Real time since the panel was last shown.
  float TimeSinceShowed() const;

  // Countdown length and starting number of the next or current show.
  float CountdownLength() const;
  int StartingCount() const;

  bool isShowing() const { return _isShowing; }
  AdNetworks::AdUnit* adUnit() const;

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  struct Registry {
    engine::Ref<LoadingScreenPopup> _instance;
  };

  const AdsLoadingScreenTimings& timingsCurrent() const { return _timingsCurrent ? *_timingsCurrent : _timings; }
  engine::Task ShowSequence(uint64_t sequence, float preShowingTime, bool isCountdown);
  // The sequence numbered `sequence` is the one running.
  bool IsRunning(uint64_t sequence) const { return _isShowing && sequence == _sequence; }
  bool UnitLoaded() const;
  void Listen(AdNetworks::AdUnit* unit);
  void StopListening();
  void _Hide();
  void Freeze();
  void Unfreeze();
  void Log(const std::string& msg);

  bool _isAdsBreak = false;
  std::optional<AdsLoadingScreenTimings> _timingsCurrent;
  AdNetworks::AdUnit* _adUnit = nullptr;
  // Connected while the unit's status event (and so the unit) exists.
  engine::Connection _status;
  Action _actionOnShow;
  Action _onFail;
  // The format of the caller whose show waits for the unit (neither callback run yet): a caller
  // taken over by another, or left when the screen hides, is noted as refused.
  std::optional<AdNetworks::AdRequestFormat> _waitingCaller;
  bool _isShowing = false;
  uint64_t _sequence = 0;
  float timer = 0;
  float timeEnabled = 0;
  float _timescale = 1;
  bool _isFrozen = false;
  // Stands for the panel when none is set, so that the watchdog still ends a show.
  bool _stateWithoutPanel = false;
};
