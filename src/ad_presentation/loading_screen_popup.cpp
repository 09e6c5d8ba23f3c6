/*
 * Runs one loading-screen show at a time: raises the panel, lets the first phase pass, then waits
 * for the unit to load and calls one of two callbacks. Show keeps the unit and callbacks in fields
 * that ShowSequence reads as it goes, so a later Show can swap them under a running sequence.
 * Hiding clears _isShowing, and the sequence ends at its next check. Update hides on its own by
 * real time, and panel and time scale change together in set_State.
 */
#include "ad_presentation/loading_screen_popup.h"

#include <algorithm>
#include <cmath>

#include "ads/ad_unit.h"
#include "ads/ads_diagnostics.h"
#include "engine/ui.h"
#include "engine/world.h"

// --- Popup --------------------------------------------------------------------------------------

LoadingScreenPopup::LoadingScreenPopup(const LoadingScreenPopup& other)
    : engine::Component(other),
      _panel(other._panel),
      _textCountdown(other._textCountdown),
      _counterPanel(other._counterPanel),
      _timings(other._timings),
      isSetLegacy(other.isSetLegacy),
      _timeAdsBreakCounting(other._timeAdsBreakCounting),
      _adsBreakCountingTicks(other._adsBreakCountingTicks),
      _isTimeStop(other._isTimeStop) {}

LoadingScreenPopup::~LoadingScreenPopup() { StopListening(); }

LoadingScreenPopup* LoadingScreenPopup::instance() {
  engine::World* world = engine::World::Current();
  if (!world) return nullptr;
  if (LoadingScreenPopup* registered = world->Statics<Registry>()._instance.get()) return registered;
  return world->FindObjectOfType<LoadingScreenPopup>();
}

void LoadingScreenPopup::Awake() {
  Registry& registry = world().Statics<Registry>();
  if (registry._instance) return;
  registry._instance = this;
  world().DontDestroyOnLoad(gameObject());
}

void LoadingScreenPopup::OnDestroy() {
  // A popup that goes while the game is frozen gives the time scale back.
  Unfreeze();
  StopListening();
  Registry& registry = world().Statics<Registry>();
  if (registry._instance.get() == this) registry._instance.reset();
}

AdNetworks::AdUnit* LoadingScreenPopup::adUnit() const { return _status.connected() ? _adUnit : nullptr; }

void LoadingScreenPopup::Listen(AdNetworks::AdUnit* unit) {
  StopListening();
  _adUnit = unit;
  if (!unit) return;
  // The listener does nothing with the status; its connection tells whether the unit (whose event
  // owns the listener) still exists.
  _status = unit->onStatusChanged.Subscribe([](AdNetworks::AdUnit::LoadStatus) {});
}

void LoadingScreenPopup::StopListening() {
  _status.Disconnect();
  _adUnit = nullptr;
}

bool LoadingScreenPopup::UnitLoaded() const {
  AdNetworks::AdUnit* unit = adUnit();
  return unit && unit->loadStatus() == AdNetworks::AdUnit::LoadStatus::loaded;
}

float LoadingScreenPopup::CountdownLength() const {
  return isSetLegacy ? _timeAdsBreakCounting : timingsCurrent().timeToShow();
}

int LoadingScreenPopup::StartingCount() const {
  return isSetLegacy ? _adsBreakCountingTicks + 1 : timingsCurrent().startingCount();
}

void LoadingScreenPopup::Show(AdNetworks::AdUnit* unit, Action onShow, Action onFail) {
  if (_waitingCaller) AdNetworks::AdsDiagnostics::Refused(*_waitingCaller, "replaced");
  _waitingCaller = unit ? std::optional(unit->requestFormat()) : std::nullopt;
  Listen(unit);
  _actionOnShow = std::move(onShow);
  _onFail = std::move(onFail);
  if (_isShowing) {
    timer = 0;
    return;
  }
  // A hidden sequence may still be suspended when the next show begins, and _isShowing is then
  // true again. The number ends it: the old coroutine holds 1 while _sequence is 2, so IsRunning
  // fails for it.
  const uint64_t sequence = ++_sequence;
  if (_isAdsBreak) {
    StartCoroutine(ShowSequence(sequence, CountdownLength(), true));
  } else {
    // Without a countdown the first phase is over after one frame of ordinary length.
    StartCoroutine(ShowSequence(sequence, 0.001f, false));
  }
}

engine::Task LoadingScreenPopup::ShowSequence(uint64_t sequence, float preShowingTime, bool isCountdown) {
  set_State(true);
  _isShowing = true;
  co_await engine::NextFrame();

  timer = 0;
  const int startingCount = StartingCount();
  while (IsRunning(sequence) && timer < preShowingTime) {
    if (isCountdown) {
      const float t = std::clamp(timer / preShowingTime, 0.0f, 1.0f);
      // With the default 2.5 s and 3 ticks, startingCount is 4, so the factor is 5 and a number
      // lasts 0.5 s: 5 only at exactly timer 0, 4 just after, 2 at 1.25 s and 0 in the last half
      // second.
      const int shown = static_cast<int>(std::floor(static_cast<float>(startingCount + 1) * (1.0f - t)));
      if (engine::Text* text = _textCountdown.get()) text->text = std::to_string(shown);
    }
    co_await engine::NextFrame();
    timer += static_cast<float>(world().unscaledDeltaTime());
  }

  // A sequence that was hidden meanwhile (or replaced by a newer one) ends here, silently.
  if (!IsRunning(sequence)) co_return;
  timer = 0;
  while (IsRunning(sequence) && timer < _timeToShow) {
    if (UnitLoaded()) {
      Log("###Spinner: Show Action!");
      _waitingCaller.reset();
      // Called through a local copy because the callback may call Hide or Show, which replace the
      // member while it runs. The panel stays up afterwards until Hide or the watchdog takes it
      // down.
      if (Action onShow = _actionOnShow) onShow();
      co_return;
    }
    co_await engine::NextFrame();
    timer += static_cast<float>(world().unscaledDeltaTime());
  }
  // Tested again because the loop also ends when the sequence is hidden or replaced, and onFail
  // must not run then.
  if (IsRunning(sequence) && timer >= _timeToShow) {
    Log("###Spinner: FAIL Action!");
    _waitingCaller.reset();
    if (Action onFail = _onFail) onFail();
  }
}

void LoadingScreenPopup::Hide() {
  if (_isShowing) _Hide();
}

void LoadingScreenPopup::Update() {
  if (!State()) return;
  // Measured from the moment the panel came up, so countdown time counts too: with the default 2.5
  // s countdown the limit is max(2.5, 4) + 0.2 = 4.2 s.
  if (TimeSinceShowed() > std::max(CountdownLength(), _timeToShow) + 0.2f) _Hide();
}

void LoadingScreenPopup::_Hide() {
  Log("##### HIDE");
  if (_waitingCaller) AdNetworks::AdsDiagnostics::Refused(*std::exchange(_waitingCaller, std::nullopt), "cancelled");
  StopListening();
  _isShowing = false;
  _actionOnShow = nullptr;
  _onFail = nullptr;
  timer = 5;
  set_State(false);
}

bool LoadingScreenPopup::State() const {
  if (engine::GameObject* panel = _panel.get()) return panel->activeInHierarchy();
  return _stateWithoutPanel;
}

void LoadingScreenPopup::set_State(bool value) {
  if (engine::GameObject* panel = _panel.get()) panel->SetActive(value);
  _stateWithoutPanel = value;
  if (value) {
    if (_isTimeStop) Freeze();
    // Real time, since scaled game time stands still after Freeze and the watchdog would never
    // reach its limit.
    timeEnabled = static_cast<float>(world().realtimeSinceStartup());
  } else if (_isTimeStop) {
    Unfreeze();
  }
}

float LoadingScreenPopup::TimeSinceShowed() const {
  return static_cast<float>(world().realtimeSinceStartup()) - timeEnabled;
}

void LoadingScreenPopup::Freeze() {
  // Already frozen: keep the scale saved before, not the 0 set since.
  if (_isFrozen) return;
  _timescale = static_cast<float>(world().timeScale());
  world().set_timeScale(0);
  _isFrozen = true;
}

void LoadingScreenPopup::Unfreeze() {
  // OnDestroy calls this whether or not a freeze is on; without the test it would write a stale
  // _timescale over the scale the game has set.
  if (!_isFrozen) return;
  world().set_timeScale(_timescale);
  _isFrozen = false;
}

void LoadingScreenPopup::Log(const std::string& msg) { world().log().Info(msg); }
