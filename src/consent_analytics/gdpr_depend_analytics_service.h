#pragma once
// Base of every outbound analytics channel: callers log an event by name with the channel's
// payload at any time; the channel sends it at once when it is ready, otherwise it keeps it in a
// first-in-first-out queue that one sending task drains, one event per frame, once the channel
// is ready. Readiness is the channel's own test (CheckConditions).
//
// The consent switch. With `isIgnoreConsent` (the default) no event waits for the player's
// decision here. With it off the channel subscribes, when it starts, to the analytics decision of
// GDPRConsent (a decision announced before then is taken at once); it sets itself up when the
// decision arrives, sends at once only while the decision is positive, and its sending task first
// waits, once per frame, for a decision; queued events leave only while it is positive (a
// negative decision keeps them queued, and the task polling, until a positive one comes).
//
// Sending task. Started by the first event that cannot be sent; its first step runs inside that
// call, so at most one exists per channel. It tests readiness now, then once per frame, and when
// ready sends the oldest event and waits a frame, until the queue is empty. Events logged while
// it drains are sent at once when the channel is ready (ahead of older queued ones), otherwise
// queued behind the others. It ends with the component; queued events are lost with the process.
//
// Main thread only. Log lines "Analytics [" + _name + "]: " while `_isLog`.

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "consent_analytics/analytics_diagnostics.h"
#include "consent_analytics/gdpr_consent.h"
#include "engine/log.h"
#include "engine/task.h"
#include "foundation/singleton_mono.h"

template <class T, class T_params>
class GdprDependAnalyticsService : public SingletonMono<T> {
 public:
  struct EventType {
    std::string name;
    T_params parameters;
  };

  // Settings.
  bool _isLog = true;
  bool isIgnoreConsent = true;

  bool isQuit = false;
  std::deque<EventType> queue;

  void LogEvent(T_params parameters) { LogEvent(std::string(), std::move(parameters)); }
  void LogEvent(const std::string& name, T_params parameters) {
    Log("LogEvent: " + name);
    _LogEvent(name, std::move(parameters));
  }

  // The analytics decision. With consent ignored it is only recorded.
  virtual void onConsentAnalytics(bool isAnalytics) {
    Log(std::string("onConsentAnalytics ") + (isAnalytics ? "True" : "False"));
    const bool first = !_isConsentSet;
    _isConsentSet = true;
    _isConsentAnalytics = isAnalytics;
    if (!isIgnoreConsent && first) {
      Log("Initialization...");
      OnInitialization();
    }
  }

  void Start() override {
    if (isIgnoreConsent) {
      Log("Initialization...");
      OnInitialization();
      return;
    }
    GDPRConsent* consent = GDPRConsent::instance();
    if (!consent) return;
    _consentConnection = consent->OnAnalyticsConsent.Subscribe([this](bool value) { onConsentAnalytics(value); });
    if (consent->IsConsentAnalyticsSet()) onConsentAnalytics(consent->IsConsentAnalytics());
  }

  void OnApplicationQuit() override { isQuit = true; }
  void OnDestroy() override {
    SingletonMono<T>::OnDestroy();
    if (!isQuit) _consentConnection = {};
  }

  bool isQueueChecking() const { return _isQueueChecking; }
  const std::string& name() const { return _name; }

 protected:
  GdprDependAnalyticsService() = default;
  GdprDependAnalyticsService(const GdprDependAnalyticsService& other)
      : SingletonMono<T>(other), _isLog(other._isLog), isIgnoreConsent(other.isIgnoreConsent), _name(other._name) {}

  virtual void OnInitialization() = 0;
  virtual bool CheckConditions() = 0;
  virtual void SendEvent(const std::string& name, const T_params& parameters) = 0;

  bool isConsentAllowed() const { return isIgnoreConsent || (_isConsentSet && _isConsentAnalytics); }

  void Log(const std::string& msg) {
    if (_isLog) this->world().log().Info("Analytics [" + _name + "]: " + msg);
  }

  std::string _name;
  bool _isConsentSet = false;
  bool _isConsentAnalytics = false;
  bool _isQueueChecking = false;

 private:
  bool Ready() { return isConsentAllowed() && CheckConditions(); }

  void Send(const std::string& name, const T_params& parameters, bool fromQueue = false) {
    std::vector<std::pair<std::string, std::string>> fields{{"name", name}};
    if (fromQueue) fields.emplace_back("queued", "true");
    AnalyticsDiagnostics::Note("sent", _name, std::move(fields));
    SendEvent(name, parameters);
  }

  void _LogEvent(const std::string& name, T_params parameters) {
    if (Ready()) {
      Log("Send event: " + name);
      Send(name, parameters);
      return;
    }
    Log("No consent or conditions not met! Add to queue.");
    AnalyticsDiagnostics::Note("queued", _name, {{"name", name}});
    queue.push_back({name, std::move(parameters)});
    if (!_isQueueChecking) {
      Log("Waiting to send queue not started. Start waiting...");
      this->StartCoroutine(SendQueue());
    }
  }

  engine::Task SendQueue() {
    Log("Start waiting for send queue!");
    _isQueueChecking = true;
    // Polled by the scheduler once per frame, without resuming the task until they hold.
    const engine::WaitUntil decided([this] { return isIgnoreConsent || _isConsentSet; });
    const engine::WaitUntil ready([this] { return Ready(); });
    for (;;) {
      Log("Wait consent..");
      co_await decided;
      Log("Wait conditions...");
      co_await ready;
      Log("Waiting consent and conditions OK!");
      Log("Sending events...");
      // Sends while the channel stays ready; a channel that stops being ready waits again.
      while (!queue.empty() && Ready()) {
        EventType event = std::move(queue.front());
        queue.pop_front();
        Send(event.name, event.parameters, true);
        co_await engine::NextFrame();
      }
      if (queue.empty()) break;
    }
    _isQueueChecking = false;
    Log("Events queue sended OK!");
  }

  engine::Connection _consentConnection;
};
