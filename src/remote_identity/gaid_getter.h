#pragma once
// The advertising identifier (and the Android app-set identifier), obtained from the maker's
// Android plugin and released only under consent.
//
// On creation the singleton appends "_" and its object's instance number to the object's name
// (the plugin answers to that name) and asks the plugin for both identifiers. The plugin answers
// later, by message to the object: SubmitGaid / SubmitGaidError and SubmitAppSetId /
// SubmitAppSetIdError. An error is retried after 5 s of game time, without limit. Once the
// identifier has arrived, a task tests every 0.1 s of game time whether both consent decisions
// exist (GDPRConsent); then the identifier is "set" for the rest of the process and the queued
// work runs, once each, in order (work queued later runs at once, inside its call). The identifier
// to send, `gaid`, is empty unless both decisions are positive: a refusal still lets waiting work
// run, with an empty identifier. Without a consent decision in the run nothing is ever set.
//
// State is per process (per World). Main thread only; the plugin's answers arrive on the main
// thread. Log lines go through QzLogger with the prefix "UserIdGetter: " while `isLog` is set on
// the singleton; identifier values are written only where sensitive lines are allowed, else
// masked.

#include <deque>
#include <functional>
#include <string>

#include "engine/task.h"
#include "foundation/singleton_mono.h"

class GAIDGetter final : public SingletonMono<GAIDGetter> {
 public:
  using Action = std::function<void()>;

  static constexpr const char* PLUGIN_CLASS = "com.vyx.gaidgetterplugin.GaidGetter";
  static constexpr double RETRY_SECONDS = 5.0;
  static constexpr double CONSENT_POLL_SECONDS = 0.1;
  static constexpr const char* NO_ACTIVITY = "No parent activity specified";

  GAIDGetter() = default;
  GAIDGetter(const GAIDGetter& other) : SingletonMono(other), isLog(other.isLog) {}

  // Setting: log lines on.
  bool isLog = true;

  // --- Identifier ---------------------------------------------------------------------------------
  // The identifier has arrived and both consent decisions exist.
  static bool isGaidSet() { return isAdverisingIdSet(); }
  static bool isAdverisingIdSet();
  // The identifier as the plugin reported it, whatever the consent: for diagnostics only; every
  // request uses `gaid`.
  static std::string AdvertisingIdentifier();
  // The identifier when both decisions exist and both are positive; otherwise empty. Logs the two
  // set flags.
  static std::string AdvertisingIdentifierToSend();
  static std::string gaid() { return AdvertisingIdentifierToSend(); }
  static std::string AndroidGaid() { return AdvertisingIdentifierToSend(); }
  static std::string IosIDFV() { return {}; }
  // Both decisions are positive.
  static bool IsGaidAllowed();
  // Both decisions exist. Logs the two set flags.
  static bool IsConsentSet();
  // False for an empty identifier; true when some character is none of space, "-" and "0".
  static bool IsIdValid(const std::string& id);

  // --- App-set identifier ---------------------------------------------------------------------------
  static bool IsAppSetIdSet();
  static std::string AppSetId();

  // --- Waiting work ---------------------------------------------------------------------------------
  // Queues `a` to run once the identifier is set (at once, inside this call, when it already is).
  static void ExecuteOnAdvertisingId(Action a);
  static void ExecuteOnGaid(Action a) { ExecuteOnAdvertisingId(std::move(a)); }
  // The same, calling `a` with the identifier to send (`gaid`): the identifier is handed out under
  // consent only, here as everywhere.
  static void ExecuteOnAdvertisingId(std::function<void(const std::string&)> a);

  // Requests both identifiers (each stops at once when it is set or under way).
  void _RetrieveAllIds();
  // Asks for the identifiers, as queuing work does, when the identifier is not set and no request is
  // under way; unlike queuing work, also not while a retry after an error answer is due, so that a
  // caller asking on every frame leaves the plugin its 5 s between errors.
  static void RequestIfIdle();

  // --- Plugin answers (message handlers; public for the plugin's stand-ins) -------------------------
  void SubmitGaid(const std::string& value);
  void SubmitGaidError(const std::string& message);
  void SubmitAppSetId(const std::string& value);
  void SubmitAppSetIdError(const std::string& message);

 protected:
  void AwakeSingleton() override;

 private:
  struct State {
    bool isAdverisingIdSet = false;
    std::string AdvertisingIdentifier;
    bool _isAdIdRetrieving = false;
    // A retry after an error answer is due: it asks again, nobody else needs to.
    bool _isAdIdRetryDue = false;
    bool IsAppSetIdSet = false;
    std::string AppSetId;
    bool _isAppSetIdRetrieving = false;
    std::deque<Action> _q;
  };
  static State* StateOf();
  static void Log(const std::string& msg);
  // An identifier in a log line: itself where sensitive lines are allowed, else masked.
  static void LogWithId(const std::string& msg, const std::string& id);
  static void CheckTasksExec();

  // Ask the plugin to answer to this object's name.
  void GetGaid();
  void GetAppSetId();
  // Obtains the plugin, sets `retrieving`, and calls the plugin's `method` with the current
  // activity and the object's name; false, with an error line and `retrieving` clear, when the
  // call could not be made.
  bool CallPlugin(const char* method, bool& retrieving);
  void LogError(const std::string& msg);
  engine::Task WaitConsentTask();
  engine::Task RetryTask(bool isGaid);

  engine::TaskHandle _waitConsent;
};
