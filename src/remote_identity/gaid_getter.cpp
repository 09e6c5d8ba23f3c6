/*
 * Fetches two identifiers from an Android plugin and holds back queued work until the advertising
 * identifier has arrived and both consent decisions exist. A request runs from _RetrieveAllIds
 * through CallPlugin to the plugin, and the answer comes back as a message to one of the Submit
 * handlers. A good advertising answer leads to WaitConsentTask, which marks the identifier as set
 * and drains the queue through CheckTasksExec; an error leads to RetryTask, which asks again.
 * Flags, identifiers and queue are shared through the World's statics, so the static entry points
 * need a current World and otherwise do nothing or return empty values.
 */
#include "remote_identity/gaid_getter.h"

#include <exception>
#include <optional>

#include "consent_analytics/gdpr_consent.h"
#include "foundation/qz_logger.h"
#include "platform/android_bridge.h"
#include "platform/platform.h"

namespace {

const char* BoolText(bool value) { return value ? "True" : "False"; }

// The registered singleton, without making one (the log gate must not bring one to life).
struct Registration {
  // Filled by AwakeSingleton; until then Log and LogWithId write nothing.
  engine::Ref<GAIDGetter> self;
};

}  // namespace

// Null when no World is current, so each static caller tests the result. The instance methods
// reach the same kind of state through their own world() instead.
GAIDGetter::State* GAIDGetter::StateOf() {
  engine::World* world = engine::World::Current();
  return world ? &world->Statics<State>() : nullptr;
}

void GAIDGetter::Log(const std::string& msg) {
  engine::World* world = engine::World::Current();
  if (!world) return;
  const GAIDGetter* self = world->Statics<Registration>().self.get();
  if (self && self->isLog) QzKit::QzLogger::Log("UserIdGetter: " + msg);
}

void GAIDGetter::LogWithId(const std::string& msg, const std::string& id) {
  engine::World* world = engine::World::Current();
  if (!world) return;
  const GAIDGetter* self = world->Statics<Registration>().self.get();
  if (!self || !self->isLog) return;
  if (QzKit::QzLoggerSettings::IsLogSensitiveData()) {
    QzKit::QzLogger::Log("UserIdGetter: " + msg + id, true);
  } else {
    // The mask still tells an empty answer from a real one: an empty identifier adds nothing after
    // the message, any other adds "***" whatever its length.
    QzKit::QzLogger::Log("UserIdGetter: " + msg + (id.empty() ? "" : "***"));
  }
}

// --- Reads ---------------------------------------------------------------------------------------

bool GAIDGetter::isAdverisingIdSet() {
  const State* s = StateOf();
  return s && s->isAdverisingIdSet;
}

std::string GAIDGetter::AdvertisingIdentifier() {
  const State* s = StateOf();
  return s ? s->AdvertisingIdentifier : std::string();
}

// A missing consent object counts as a refusal, as does either decision being negative.
bool GAIDGetter::IsGaidAllowed() {
  const GDPRConsent* consent = GDPRConsent::instance();
  return consent && consent->IsConsentAds() && consent->IsConsentAnalytics();
}

bool GAIDGetter::IsConsentSet() {
  const GDPRConsent* consent = GDPRConsent::instance();
  const bool ads = consent && consent->IsConsentAdsSet();
  const bool analytics = consent && consent->IsConsentAnalyticsSet();
  Log(std::string("IsConsentSet = ") + BoolText(ads) + " && " + BoolText(analytics));
  return ads && analytics;
}

// Consent is read again at each call, not remembered, so the result can turn empty later although
// the identifier itself stays stored.
std::string GAIDGetter::AdvertisingIdentifierToSend() {
  if (!IsConsentSet() || !IsGaidAllowed()) return {};
  return AdvertisingIdentifier();
}

// The all-zero form "00000000-0000-0000-0000-000000000000" holds only "0" and "-" and gives false,
// while "00-0a" gives true because of the "a".
bool GAIDGetter::IsIdValid(const std::string& id) { return id.find_first_not_of(" -0") != std::string::npos; }

bool GAIDGetter::IsAppSetIdSet() {
  const State* s = StateOf();
  return s && s->IsAppSetIdSet;
}

std::string GAIDGetter::AppSetId() {
  const State* s = StateOf();
  return s ? s->AppSetId : std::string();
}

// --- Waiting work --------------------------------------------------------------------------------

void GAIDGetter::ExecuteOnAdvertisingId(Action a) {
  State* s = StateOf();
  if (!s) return;
  Log("Enquque task");
  // Queued even when the identifier is already set: the check that follows then drains the queue
  // inside this call, behind anything still waiting from before.
  s->_q.push_back(std::move(a));
  CheckTasksExec();
}

void GAIDGetter::ExecuteOnAdvertisingId(std::function<void(const std::string&)> a) {
  State* s = StateOf();
  if (!s) return;
  Log("Enquque task()");
  // The identifier is looked up when the work runs, not when it is queued, so the consent that
  // counts is the one in force at that moment.
  s->_q.push_back([a = std::move(a)] {
    if (a) a(AdvertisingIdentifierToSend());
  });
  CheckTasksExec();
}

// Either drains the queue or makes sure a request is under way. _isAdIdRetrieving stays true
// through the wait for consent, so work queued during that wait does not ask the plugin a second
// time. Empty actions are taken off and skipped.
void GAIDGetter::CheckTasksExec() {
  State* s = StateOf();
  if (!s) return;
  if (s->isAdverisingIdSet) {
    Log("Executing tasks.");
    // Taken off the queue before it runs: work that an action queues runs in this same drain, and
    // an action that raises leaves the rest queued for the next check.
    while (!s->_q.empty()) {
      Action a = std::move(s->_q.front());
      s->_q.pop_front();
      if (a) a();
    }
    return;
  }
  if (!s->_isAdIdRetrieving) {
    if (GAIDGetter* getter = instance()) getter->_RetrieveAllIds();
  }
}

void GAIDGetter::RequestIfIdle() {
  State* s = StateOf();
  // The three flags cover the whole cycle: already set, request or consent wait in progress, and
  // the pause after an error. CheckTasksExec does not look at the last one, so newly queued work
  // may ask before the pause is over.
  if (!s || s->isAdverisingIdSet || s->_isAdIdRetrieving || s->_isAdIdRetryDue) return;
  if (GAIDGetter* getter = instance()) getter->_RetrieveAllIds();
}

// --- Requests ------------------------------------------------------------------------------------

void GAIDGetter::AwakeSingleton() {
  // Registered first, so that the log lines written by the requests below pass the log gate.
  world().Statics<Registration>().self = this;
  RegisterMessage("SubmitGaid", [this](const std::string& v) { SubmitGaid(v); });
  RegisterMessage("SubmitGaidError", [this](const std::string& v) { SubmitGaidError(v); });
  RegisterMessage("SubmitAppSetId", [this](const std::string& v) { SubmitAppSetId(v); });
  RegisterMessage("SubmitAppSetIdError", [this](const std::string& v) { SubmitAppSetIdError(v); });
  // The rename must come before the request, because CallPlugin hands this name to the plugin as
  // the address for its answers. An object "Ids" with instance number 12 becomes "Ids_12".
  gameObject()->set_name(gameObject()->name() + "_" + std::to_string(gameObject()->instanceId()));
  _RetrieveAllIds();
}

void GAIDGetter::_RetrieveAllIds() {
  GetGaid();
  GetAppSetId();
}

namespace {

// The plugin's Android class and the current activity, held for one call: the activity handle is
// given back when this goes, before the operation that took it returns.
class DefaultPlugin {
 public:
  // A missing bridge, a failed activity lookup and a null activity end up as text in error_
  // instead of being raised. Call uses activity_ without a test, so error() must be checked first.
  explicit DefaultPlugin(engine::World& world) {
    platform::Platform& platform = world.platform();
    if (!platform.hasAndroid()) {
      error_ = "the host provides no Android bridge";
      return;
    }
    android_ = &platform.android();
    try {
      activity_.emplace(*android_, android_->CurrentActivity());
    } catch (const std::exception& e) {
      error_ = e.what();
      return;
    }
    if (!activity_->get()) error_ = GAIDGetter::NO_ACTIVITY;
  }

  // Empty when the plugin can be called.
  const std::string& error() const { return error_; }

  // Raises what the bridge raises (a missing class or method, the plugin's own exception).
  void Call(const char* method, const std::string& objectName) {
    const platform::JavaValue args[] = {activity_->get(), objectName};
    android_->CallStatic(GAIDGetter::PLUGIN_CLASS, method, args);
  }

 private:
  platform::AndroidBridge* android_ = nullptr;
  std::optional<platform::ScopedJavaObject> activity_;
  std::string error_;
};

}  // namespace

void GAIDGetter::LogError(const std::string& msg) { world().log().Error("UserIdGetter: " + msg); }

bool GAIDGetter::CallPlugin(const char* method, bool& retrieving) {
  Log("get default plugin...");
  DefaultPlugin plugin(world());
  if (!plugin.error().empty()) {
    LogError(std::string(method) + " failed: " + plugin.error());
    return false;
  }
  // Set before the call, so that an answer delivered during it could clear the flag without having
  // it set again afterwards. The reference points into State, which is how GetGaid and GetAppSetId
  // share this code.
  retrieving = true;
  const std::string& name = gameObject()->name();
  Log(std::string("Call ") + method + "... name: " + name);
  try {
    plugin.Call(method, name);
  } catch (const std::exception& e) {
    // Nothing is under way: the next task check asks again.
    retrieving = false;
    LogError(std::string(method) + " failed: " + e.what());
    return false;
  }
  return true;
}

void GAIDGetter::GetGaid() {
  State& s = world().Statics<State>();
  if (s._isAdIdRetrieving || s.isAdverisingIdSet) {
    Log("Advertising id already set or in progress");
    return;
  }
  CallPlugin("GetGaid", s._isAdIdRetrieving);
}

// Guarded like GetGaid, but by its own flags: the two requests run, fail and retry independently.
void GAIDGetter::GetAppSetId() {
  State& s = world().Statics<State>();
  if (s._isAppSetIdRetrieving || s.IsAppSetIdSet) {
    Log("AppSetId id already set or in progress");
    return;
  }
  s.IsAppSetIdSet = false;
  CallPlugin("GetAppSetId", s._isAppSetIdRetrieving);
}

// --- Answers -------------------------------------------------------------------------------------

void GAIDGetter::SubmitGaid(const std::string& value) {
  LogWithId("Retrieved GAID: ", value);
  State& s = world().Statics<State>();
  if (s.isAdverisingIdSet) return;  // set is for good; a late second answer changes nothing
  // Stored before consent is known; _isAdIdRetrieving is left true until WaitConsentTask ends,
  // which keeps further requests away. When both decisions already exist, the task finishes in its
  // first step and the queued work runs before this handler returns.
  s.AdvertisingIdentifier = value;
  // One wait for the decisions, however many answers came.
  StopCoroutine(_waitConsent);
  _waitConsent = StartCoroutine(WaitConsentTask());
}

engine::Task GAIDGetter::WaitConsentTask() {
  for (;;) {
    // Looked up anew in each round, since the consent object may not exist yet when the wait
    // begins.
    const GDPRConsent* consent = GDPRConsent::instance();
    if (consent && consent->IsConsentAdsSet() && consent->IsConsentAnalyticsSet()) break;
    Log("_Wait Consent set...");
    co_await engine::WaitForSeconds(CONSENT_POLL_SECONDS);
  }
  _waitConsent = {};
  State& s = world().Statics<State>();
  // Both flags change before CheckTasksExec, which drains the queue only when the identifier is
  // set.
  s._isAdIdRetrieving = false;
  s.isAdverisingIdSet = true;
  Log("Userid SET - OK");
  CheckTasksExec();
}

void GAIDGetter::SubmitGaidError(const std::string& message) {
  Log("Error retrieving gaid: " + message);
  State& s = world().Statics<State>();
  if (s.isAdverisingIdSet) return;  // set is for good
  // An error during the consent wait cancels that wait; the retry must bring a new answer before
  // anything is set.
  StopCoroutine(_waitConsent);
  _waitConsent = {};
  s._isAdIdRetrieving = false;
  s.isAdverisingIdSet = false;
  s._isAdIdRetryDue = true;
  StartCoroutine(RetryTask(true));
}

void GAIDGetter::SubmitAppSetId(const std::string& value) {
  LogWithId("Retrieved AppSetId: ", value);
  State& s = world().Statics<State>();
  // Unlike the advertising identifier, this one waits for no consent and has no queue, and a later
  // answer replaces an earlier one.
  s.AppSetId = value;
  s._isAppSetIdRetrieving = false;
  s.IsAppSetIdSet = true;
}

void GAIDGetter::SubmitAppSetIdError(const std::string& message) {
  Log("Error: retrieving AppSetId: " + message);
  State& s = world().Statics<State>();
  // Must be clear before the retry, or GetAppSetId would see a request in progress and return at
  // once.
  s._isAppSetIdRetrieving = false;
  s.IsAppSetIdSet = false;
  StartCoroutine(RetryTask(false));
}

engine::Task GAIDGetter::RetryTask(bool isGaid) {
  Log("Retry in 5 seconds...");
  co_await engine::WaitForSeconds(RETRY_SECONDS);
  if (isGaid) {
    // The pause is over whatever GetGaid then does. If work queued 2 s after the error has already
    // started a request, GetGaid finds it in progress at 5 s and makes no second call.
    world().Statics<State>()._isAdIdRetryDue = false;
    GetGaid();
  } else {
    GetAppSetId();
  }
}
