/*
 * Counts won levels and turns them into at most one gated review request. A win enters through the
 * subscription made in AwakeSingleton, adds to the counter, and then has to pass the stored flag,
 * the percentage, the time and the count before ShowReviewNow runs. Start has to register the
 * remote defaults before it reads the delay, and the first remote update then recomputes the
 * earliest time. The flag, the drawn percentage and optionally the counter live in the player
 * prefs, so they outlast this object.
 */
#include "engagement/rate_us_popup_controller.h"

#include <cmath>

#include "engagement/engagement_remote.h"
#include "engagement/inapp_reviews_controller.h"
#include "platform/game_template.h"
#include "platform/platform.h"
#include "remote_identity/firebase_remote_config_controller.h"

// The counter, the times and both connections keep their defaults: the original's win handler
// captures its own `this`, so the copy has to subscribe for itself.
RateUsPopupController::RateUsPopupController(const RateUsPopupController& other)
    : SingletonMono(other),
      _showAfterEventCounted(other._showAfterEventCounted),
      _secondsToNextShowing(other._secondsToNextShowing),
      _isSaveEventCountingBetweenSessions(other._isSaveEventCountingBetweenSessions),
      _isTriggerOnStart(other._isTriggerOnStart),
      _isDebug(other._isDebug),
      _isLog(other._isLog) {}

void RateUsPopupController::AwakeSingleton() {
  platform::Platform& p = world().platform();
  if (!p.hasGameTemplate()) return;
  // The handler holds a bare `this`, so the connection is kept for OnDestroy to cut.
  _levelWon = p.gameTemplate().onLevelWon.Subscribe([this] { ShowReviewCheck(true, 0); });
}

void RateUsPopupController::Start() {
  _timeStart = UtcNow();
  FirebaseRemoteConfigController* remote =
      world().platform().hasAnalytics() ? FirebaseRemoteConfigController::instance() : nullptr;
  if (remote) {
    remote->AddDefault(FB_USER_SHOW_PERCENTAGE, "100");
    remote->AddDefault(FB_SHOW_AFTER_EVENTS_COUNTED, std::to_string(_showAfterEventCounted));
    remote->AddDefault(FB_SHOW_AFTER_TIME_SECONDS, std::to_string(_secondsToNextShowing));
  }
  nextTimeShow = UtcNow().AddSeconds(showAfterSeconds());
  Log("Next show allowed at: " + nextTimeShow.ToString());
  if (remote) {
    // This handler captures a Ref and tests it before the call, so an update that comes after the
    // controller is gone does nothing.
    engine::Ref<RateUsPopupController> self(this);
    _remoteUpdated = remote->onUpdated.Subscribe([self] {
      if (self) self->OnRemoteUpdated();
    });
  }
  _timeStart = UtcNow();
  // The flag belongs to the World and not to this object, so another controller created later in
  // the same World does not trigger again.
  RunState& run = world().Statics<RunState>();
  if (_isTriggerOnStart && !run._isTriggeredOnStart) {
    run._isTriggeredOnStart = true;
    StartCoroutine(TriggerOnStart());
  }
}

void RateUsPopupController::OnDestroy() {
  _remoteUpdated.Disconnect();
  _levelWon.Disconnect();
  SingletonMono<RateUsPopupController>::OnDestroy();
}

void RateUsPopupController::OnRemoteUpdated() {
  // Only the first update counts: the delay is measured from start, with the fetched value.
  _remoteUpdated.Disconnect();
  // With a start at 12:00:00 and a delay of 90, the result is 12:01:30 even if the update arrives
  // at 12:00:20.
  const int seconds = showAfterSeconds();
  nextTimeShow = _timeStart.AddSeconds(seconds);
  Log("Set NextTimeShow " + nextTimeShow.ToString() + " |  delay " + std::to_string(seconds));
}

engine::Task RateUsPopupController::TriggerOnStart() {
  // The wait runs on real time, unlike ShowLater, which follows game time. The check after it
  // counts as one event, just as a won level does.
  co_await engine::WaitForSecondsRealtime(2);
  ShowReviewCheck(true, 0);
}

engine::Task RateUsPopupController::ShowLater(float delay) {
  co_await engine::WaitForSeconds(delay);
  ShowReviewNow();
}

void RateUsPopupController::ShowReviewCheck(bool isAddEvent, float delay) {
  // Counting comes before the gates so that the current event can open them: with 3 required, the
  // third win finds 3 >= 3 and asks at once.
  if (isAddEvent) AddEventCounter();
  if (isAlreadyRated()) {
    Log("Already rated");
    return;
  }
  if (!_isEnabledByExperiment() || !_isDialogReady()) return;
  // A zero or negative delay takes the direct path and needs no coroutine, which could not start
  // on an inactive object.
  if (delay <= 0.0001f) {
    ShowReviewNow();
  } else {
    StartCoroutine(ShowLater(delay));
  }
}

void RateUsPopupController::ShowReviewNow() {
  onDialogShow.Invoke();
  nextTimeShow = UtcNow().AddSeconds(showAfterSeconds());
  // Asked from this moment on, whatever the platform then shows and the player does.
  world().prefs().SetInt(KEY_ALREADY_RATED, 1);
  Log("Show Review");
  InappReviewsController::Show();
}

void RateUsPopupController::AddEventCounter() {
  eventsCounter(eventsCounter() + 1);
  Log("counted " + std::to_string(eventsCounter()) + " events");
}

void RateUsPopupController::EventsCounter(int count) {
  eventsCounter(count);
  Log("Set " + std::to_string(count) + " events");
}

int RateUsPopupController::eventsCounter() {
  // When counting is saved, the prefs hold the true value and the field is only a copy refreshed
  // on each read, which is why the setter need not touch it.
  if (_isSaveEventCountingBetweenSessions) _eventsCounter = world().prefs().GetInt(KEY_EVENTS_COUNTER, 0);
  return _eventsCounter;
}

void RateUsPopupController::eventsCounter(int count) {
  if (_isSaveEventCountingBetweenSessions) {
    world().prefs().SetInt(KEY_EVENTS_COUNTER, count);
  } else {
    _eventsCounter = count;
  }
}

namespace {

int RemoteInt(const char* key, int def) { return EngagementRemote<int>(key, def); }

}  // namespace

int RateUsPopupController::showAfterEventsCounted() { return RemoteInt(FB_SHOW_AFTER_EVENTS_COUNTED, 0); }
int RateUsPopupController::showAfterSeconds() { return RemoteInt(FB_SHOW_AFTER_TIME_SECONDS, 0); }
int RateUsPopupController::showPercentage() { return RemoteInt(FB_USER_SHOW_PERCENTAGE, 0); }

int RateUsPopupController::_userRateUsPercent() {
  engine::PlayerPrefs& prefs = world().prefs();
  // A stored draw wins even over debug mode, so a player stays on the same side of a given
  // percentage from one session to the next.
  if (prefs.HasKey(USER_RATEUS_POPUP_PERCENT_KEY)) return prefs.GetInt(USER_RATEUS_POPUP_PERCENT_KEY, 0);
  if (_isDebug) return 0;
  // The remainder is 0 to 98 and the added 1 shifts it to 1 to 99; a draw of 250 gives 52 + 1 =
  // 53.
  const int n = 1 + static_cast<int>(world().random()() % 99);
  prefs.SetInt(USER_RATEUS_POPUP_PERCENT_KEY, n);
  Log("User RateUs percent is " + std::to_string(n));
  return n;
}

bool RateUsPopupController::isAlreadyRated() { return world().prefs().GetInt(KEY_ALREADY_RATED, 0) == 1; }

// A remote value of 30 admits players who drew 1 to 30. At 0 nobody with a drawn number passes,
// and at 100 everybody does.
bool RateUsPopupController::_isEnabledByExperiment() { return showPercentage() >= _userRateUsPercent(); }

bool RateUsPopupController::_isAllowedShowByTime() { return UtcNow() > nextTimeShow; }

bool RateUsPopupController::_isDialogReady() {
  // Each input is read once here, so the decision and the logged count and requirement agree.
  const bool byTime = _isAllowedShowByTime();
  const int count = eventsCounter();
  const int required = showAfterEventsCounted();
  if (byTime && count >= required) {
    Log("Dialog ready! (" + std::to_string(count) + "/" + std::to_string(required));
    return true;
  }
  Log("Dialog not ready. Time: " + std::string(byTime ? "True" : "False") + " now " + UtcNow().ToString() + " next " +
      nextTimeShow.ToString() + " delay " + std::to_string(showAfterSeconds()) + " events " + std::to_string(count) +
      "/" + std::to_string(required));
  return false;
}

engine::DateTime RateUsPopupController::UtcNow() { return world().clock().UtcNow(); }

void RateUsPopupController::Log(const std::string& msg) {
  if (_isLog) world().log().Info("### [RateUsPopup]: " + msg);
}
