#pragma once
// Decides when to ask the player for a store review, and then hands over to the in-app review
// flow (InappReviewsController); once asked, a player is never asked again on this installation.
// Four gates: not asked before ("rateReview_alreadyRated" = 1); the player's percentage (drawn
// once, 1 to 99, stored under "RATE_US_PERCENT") is at most the remote
// "rate_review_show_percentage"; enough events (won levels) counted (remote
// "rate_review_matches_required"); and UTC now strictly later than `nextTimeShow` (start + remote
// "rate_review_delay" seconds, moved to now + delay after each request). While `_isDebug` is set
// and no percentage is stored, the percentage reads 0 and nothing is stored.
//
// The game template calls ShowReviewCheck(true, 0) when a level is won, before its win menu: the
// controller listens to the template's onLevelWon from its set-up on. A scene singleton; log
// lines "### [RateUsPopup]: " while `_isLog` is set. Main thread only.

#include <string>

#include "engine/date_time.h"
#include "engine/event.h"
#include "engine/task.h"
#include "foundation/singleton_mono.h"

class RateUsPopupController final : public SingletonMono<RateUsPopupController> {
 public:
  static constexpr const char* FB_USER_SHOW_PERCENTAGE = "rate_review_show_percentage";
  static constexpr const char* FB_SHOW_AFTER_EVENTS_COUNTED = "rate_review_matches_required";
  static constexpr const char* FB_SHOW_AFTER_TIME_SECONDS = "rate_review_delay";
  static constexpr const char* USER_RATEUS_POPUP_PERCENT_KEY = "RATE_US_PERCENT";
  static constexpr const char* KEY_EVENTS_COUNTER = "RateUsEventsCounter";
  static constexpr const char* KEY_ALREADY_RATED = "rateReview_alreadyRated";

  RateUsPopupController() = default;
  // Copies the settings; the copy starts afresh.
  RateUsPopupController(const RateUsPopupController& other);

  // --- Scene settings --------------------------------------------------------------------------
  int _showAfterEventCounted = 0;
  int _secondsToNextShowing = 90;
  bool _isSaveEventCountingBetweenSessions = false;
  bool _isTriggerOnStart = false;
  bool _isDebug = true;
  bool _isLog = true;

  // Raised right before the review flow is started.
  engine::OwnedEvent<RateUsPopupController> onDialogShow;
  engine::DateTime nextTimeShow;

  // Counts one event when `isAddEvent`, then requests the review if every gate is open, at once
  // or after `delay` seconds of game time.
  void ShowReviewCheck(bool isAddEvent, float delay);
  // Requests the review now, without the gates.
  void ShowReviewNow();
  void AddEventCounter();
  int EventsCounter() { return eventsCounter(); }
  void EventsCounter(int count);

  void Start() override;
  void OnDestroy() override;

 protected:
  void AwakeSingleton() override;

 private:
  struct RunState {
    bool _isTriggeredOnStart = false;
  };

  int showAfterEventsCounted();
  int showAfterSeconds();
  int showPercentage();
  int _userRateUsPercent();
  int eventsCounter();
  void eventsCounter(int count);
  bool isAlreadyRated();
  bool _isAllowedShowByTime();
  bool _isDialogReady();
  bool _isEnabledByExperiment();
  engine::DateTime UtcNow();

  void OnRemoteUpdated();
  engine::Task TriggerOnStart();
  engine::Task ShowLater(float delay);
  void Log(const std::string& msg);

  int _eventsCounter = 0;
  engine::DateTime _timeStart;
  engine::Connection _remoteUpdated;
  engine::Connection _levelWon;
};
