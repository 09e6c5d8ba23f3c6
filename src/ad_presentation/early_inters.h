#pragma once
// One interstitial early in a run of the app, when the maker's server says so for this device.
//
// Once remote values are in effect and "early_inter" is on, the server is asked
// ("/get/shouldShowEarlyInterstitial?googleAdId=...", Basic authentication) as soon as the
// advertising identifier is set, up to five attempts 0.5 s of game time apart. A positive answer
// starts a timer of "early_interstitial_delay" seconds of real time (it runs while the game is
// frozen too); when it runs out, and no interstitial of the chosen unit has been shown since the
// feature was switched on, the interstitial is shown as soon as one is loaded, without the
// interval timers. At most one early interstitial per process. After more than 30 minutes in the
// background the decision is asked again.
//
// The server's credentials are build settings (fields below, defaults of this build); they go
// into the request's header and to the HTTP client, never into a log line or an event.
//
// Main thread only: the request runs on the HTTP client's workers and its completion is polled
// once per frame; the request cycle, the timer and the show wait are tasks of this component and
// end with it.

#include <string>

#include "engine/date_time.h"
#include "engine/event.h"
#include "foundation/singleton_mono.h"
#include "platform/http_client.h"

class EarlyInters final : public SingletonMono<EarlyInters> {
 public:
  // The server's answer.
  struct Data {
    bool show = false;
    // The answer in `body`: a JSON object whose "show" is read (missing or not a boolean:
    // false). Raises std::invalid_argument for a body that is not a JSON object.
    static Data FromJson(const std::string& body);
  };

  // How a request cycle ended, or why there is no decision to ask for.
  enum class DecisionSource { Server, Failed, Disabled };

  static constexpr int maxTryCounter = 5;
  static constexpr const char* kPath = "/get/shouldShowEarlyInterstitial";
  static constexpr const char* KEY_EARLY_INTER = "early_inter";
  static constexpr const char* KEY_EARLY_DELAY = "early_interstitial_delay";
  static constexpr double kReturnAfterSeconds = 30 * 60;
  static constexpr double kRetrySeconds = 0.5;

  EarlyInters() = default;
  // Copies the settings; the copy starts with no decision and nothing running.
  EarlyInters(const EarlyInters& other);

  // --- Settings ---------------------------------------------------------------------------------
  bool isShowByTimer = false;
  int timeDefault = 0;
  std::string interNameToShow;
  bool isLog = true;
  // Scheme and host (optionally a path prefix) of the early-interstitial server.
  std::string serverBase = "https://ads.example.com";
  // CREDENTIALS_USERNAME and CREDENTIALS_PASSWORD of this build.
  platform::HttpCredentials credentials{"quorvel", "Rk7pWm2ZtqnLv9"};

  // --- State, readable for diagnostics ----------------------------------------------------------
  bool isDisable = false;
  bool isTimerRun = false;
  float timer = 0;
  bool isTimerDone = false;
  int lastInterShowCounter = 0;
  bool IsShowEarlyInterstitial = false;
  bool IsShowEarlyInterstitialSet = false;
  engine::DateTime closeTime{};
  int tryCounter = 0;

  bool IsInterShowedlready() const { return isInterShowedlready; }
  int TimeEarlyDelay();

  // Shows the early interstitial if the decision is positive and the timer has run out.
  void ShowInter();
  void Log(const std::string& msg, bool isForce = false) const;

  // Raised when a decision is recorded (the server's answer, five failed attempts, or the remote
  // switch off), with the decision.
  engine::OwnedEvent<EarlyInters, DecisionSource, bool> onDecision;
  // Raised when the timer starts, with its length in seconds.
  engine::OwnedEvent<EarlyInters, int> onTimerStarted;
  // Raised when the early interstitial is requested (once per process); then when the manager is
  // asked to show it, with the unit name.
  engine::OwnedEvent<EarlyInters> onShowRequested;
  engine::OwnedEvent<EarlyInters, const std::string&> onShowAsked;

  void Start() override;
  void OnApplicationFocus(bool focused) override;

 private:
  void StartUp();
  void OnRemoteReady();
  void RecordDecision(DecisionSource source, bool show);
  std::string BuildRequestUri() const;
  engine::Task RequestCycle();
  void StartTimer();
  engine::Task TimerTask();
  void OnTimerDone();
  int CurrentShowCounter() const;
  void _ShowInter();
  engine::Task ShowWhenLoaded();

  bool isInterShowedlready = false;
  int _timeEarlyDelay = 0;
  bool _isTimeEarlyDelayGet = false;
  engine::TaskHandle _cycle;
  engine::TaskHandle _timerTask;
  // Counts start-ups: remote work queued by an older one does nothing.
  int _generation = 0;
};
