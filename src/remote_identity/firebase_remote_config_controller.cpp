/*
 * Registers default values, fetches the remote ones and delivers the news to the game. Once the
 * platform is ready, InitializeFirebase hands the defaults to the client and starts a fetch, and
 * OnFetchCompleted sets the updated flag on success. WaitForUpdate, a main-thread coroutine, waits
 * for that flag and then runs the trigger actions, onUpdated and the queued actions, in that
 * order. Callbacks from the platform thread reach the object through the shared Life, and the
 * defaults map, used from more than one thread, is guarded by defaultsMutex_.
 */
#include "remote_identity/firebase_remote_config_controller.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include "engine/culture.h"
#include "platform/platform.h"
#include "remote_identity/firebase_initializer.h"

namespace {

// Fixed separators, independent of the device's language, so a remote number parses the same
// everywhere.
const engine::Culture& Invariant() {
  static const engine::Culture invariant{".", ""};
  return invariant;
}

}  // namespace

FirebaseRemoteConfigController::FirebaseRemoteConfigController() : life_(std::make_shared<Life>()) {
  life_->self = this;
}

// Copies the configuration but not the progress: the collected defaults, the flags and the waiting
// actions start fresh, and the copy has its own Life so that each object's callbacks end with that
// object.
FirebaseRemoteConfigController::FirebaseRemoteConfigController(const FirebaseRemoteConfigController& other)
    : SingletonMono(other),
      defaultData(other.defaultData),
      onUpdatedAct(other.onUpdatedAct),
      _isLog(other._isLog),
      life_(std::make_shared<Life>()) {
  life_->self = this;
}

FirebaseRemoteConfigController::~FirebaseRemoteConfigController() {
  // Waits for a platform-thread callback that is running now; later ones find nobody.
  std::lock_guard lock(life_->mutex);
  life_->self = nullptr;
}

// Raises std::logic_error when the host provides no analytics platform.
platform::RemoteConfig& FirebaseRemoteConfigController::Client() const {
  return world().platform().analytics().remoteConfig();
}

void FirebaseRemoteConfigController::Log(const std::string& msg) {
  // The World's log, not the thread's: this also runs on the platform thread.
  if (_isLog) world().log().Info("### [FirebaseRemote]: " + msg);
}

// Returns a copy made under the lock, so the caller can walk it while another thread adds
// defaults.
platform::RemoteDefaults FirebaseRemoteConfigController::defaults() const {
  std::lock_guard lock(defaultsMutex_);
  return defaults_;
}

// --- Start-up -----------------------------------------------------------------------------------

void FirebaseRemoteConfigController::Start() {
  if (FirebaseInitializer* initializer = FirebaseInitializer::instance()) {
    // Subscribing comes before the flag test below. In the other order, readiness arriving between
    // the two steps would be missed by both. When both paths fire, InitializeFirebase lets only
    // the first through.
    _platformReady = initializer->onFirebaseInitializedFirebaseThread.Subscribe([life = life_] {
      std::lock_guard lock(life->mutex);
      if (life->self) life->self->InitializeFirebase();
    });
    // Started after the platform became ready: its event has gone, so initialise from here.
    if (initializer->isFirebaseInitialized()) InitializeFirebase();
  }
  // Started even without an initializer; the task then simply waits until the updated flag is set.
  StartCoroutine(WaitForUpdate());
}

void FirebaseRemoteConfigController::InitializeFirebase() {
  // The exchange returns the old value, so of two threads arriving together exactly one goes on.
  if (_initStarted.exchange(true, std::memory_order_acq_rel)) return;
  Log("InitializeFirebase");
  for (const FirebaseRemoteDefaultData& data : defaultData) {
    Log("Add Def " + data.key + " " + data.value);
    AddDefault(data.key, data.value);
  }
  {
    std::lock_guard lock(defaultsMutex_);
    // try_emplace keeps an entry that is already there, so values from defaultData win: with "5"
    // registered above for this key, the "2" is ignored.
    defaults_.try_emplace(KEY_REWARDED_COUNT, std::string("2"));
    defaults_.try_emplace(KEY_SESSION_LEGTH_TO_INVOKE_BONUS, std::string("10"));
    defaults_.try_emplace(KEY_IS_PART_OF_BONUS_EXPERIMENT, false);
    Client().SetDefaultsAsync(defaults_);
  }
  Log("RemoteConfig configured and ready!");
  if (!_fetchStarted.exchange(true, std::memory_order_acq_rel)) FetchDataAsync();
}

void FirebaseRemoteConfigController::AddDefault(const std::string& key, const std::string& value) {
  // Handed over under the lock: the client replaces all defaults with each map it is given, so
  // two registrations racing to hand theirs over must not let the smaller map land last.
  std::lock_guard lock(defaultsMutex_);
  // The first value for a key stays: adding "a" as "1" and then as "2" leaves "1", and the second
  // call does not contact the client.
  if (!defaults_.try_emplace(key, value).second) return;
  Client().SetDefaultsAsync(defaults_);
}

// --- Fetch ----------------------------------------------------------------------------------------

void FirebaseRemoteConfigController::FetchDataAsync() {
  Log("Fetching data...");
  Client().FetchAsync(0, [life = life_](platform::FetchOutcome outcome) {
    std::lock_guard lock(life->mutex);
    if (life->self) life->self->OnFetchCompleted(outcome);
  });
}

void FirebaseRemoteConfigController::OnFetchCompleted(platform::FetchOutcome outcome) {
  // The outcome only picks a log line. Whether the data counts as updated is decided below by the
  // status the client itself reports.
  switch (outcome) {
    case platform::FetchOutcome::Cancelled: Log("Fetch canceled."); break;
    case platform::FetchOutcome::Faulted: Log("Fetch encountered an error."); break;
    case platform::FetchOutcome::Completed: Log("Fetch completed successfully!"); break;
  }
  platform::RemoteConfig& client = Client();
  const platform::RemoteConfigInfo info = client.Info();
  switch (info.lastFetchStatus) {
    case platform::LastFetchStatus::Success:
      client.ActivateAsync();
      Log("Remote data loaded and ready (last fetch time " + info.fetchTime.ToString() + ").");
      Log("Data loaded!");
      // This is what WaitForUpdate is waiting for; the listeners run there, on the main thread,
      // not in this callback.
      _isUpdated.store(true, std::memory_order_release);
      break;
    // Failure and Pending leave the updated flag as it is. If no fetch has succeeded before,
    // WaitForUpdate stays suspended and queued actions keep waiting.
    case platform::LastFetchStatus::Failure:
      switch (info.lastFetchFailureReason) {
        case platform::FetchFailureReason::Throttled:
          Log("Fetch throttled until " + info.throttledEndTime.ToString());
          break;
        case platform::FetchFailureReason::Error: Log("Fetch failed for unknown reason"); break;
        case platform::FetchFailureReason::Other: break;
      }
      break;
    case platform::LastFetchStatus::Pending: Log("Latest Fetch call still pending."); break;
  }
}

// --- Delivery on the main thread ------------------------------------------------------------------

engine::Task FirebaseRemoteConfigController::WaitForUpdate() {
  engine::WaitUntil updated([this] { return isUpdated(); });
  co_await updated;
  CallOnFetched();
  // Guarded, because an exception escaping here would end the task before the queue is drained and
  // _isDelivered is set.
  RunGuarded("a listener of onUpdated", [this] { onUpdated.Invoke(); });
  // Work queued by the actions above joins the end of the queue and runs in this drain.
  while (!_waitInitTasks.empty()) {
    // Moved out and removed before it runs, so an action that queues more work finds a queue that
    // no longer holds itself.
    std::function<void()> action = std::move(_waitInitTasks.front());
    _waitInitTasks.pop_front();
    RunGuarded("a waiting action", action);
  }
  // Set only after the drain. If it were set earlier, work added by a running action would execute
  // at once, ahead of actions queued before it. With A and B waiting and A adding C, the order is
  // A, B, C.
  _isDelivered = true;
}

void FirebaseRemoteConfigController::CallOnFetched() {
  Log("CallOnFetched");
  // Goes by index, with a copy of each entry, because an action may add to onUpdatedAct and move
  // its storage. The size is read again on each pass, so entries appended that way are visited
  // too.
  for (size_t i = 0; i < onUpdatedAct.size(); ++i) {
    const OnInitAction entry = onUpdatedAct[i];
    // The texts must match exactly: "1" does not match "1.0".
    if (GetValue<std::string>(entry.key, std::string()) == entry.valueCheck) {
      Log("event " + entry.key + " is triggered! Value OK!");
      if (entry.action) RunGuarded("a trigger action", [&entry] { entry.action->Invoke(); });
    } else {
      Log("event " + entry.key + " is NOT triggered! Value mismatch");
    }
  }
}

// Runs one action and logs whatever it throws, so the next one still gets its turn. These errors
// go straight to the World's log and appear even when _isLog is off.
void FirebaseRemoteConfigController::RunGuarded(const char* what, const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    world().log().Error(std::string("FirebaseRemoteConfigController: ") + what + " raised: " + e.what());
  } catch (...) {
    world().log().Error(std::string("FirebaseRemoteConfigController: ") + what + " raised");
  }
}

void FirebaseRemoteConfigController::ExecuteWhenInited(std::function<void()> a) {
  // An empty function is dropped here; calling it later would throw std::bad_function_call.
  if (!a) return;
  if (_isDelivered) {
    // After delivery the action runs before this call returns, and anything it throws goes to the
    // caller. Only queued actions pass through RunGuarded.
    a();
  } else {
    _waitInitTasks.push_back(std::move(a));
  }
}

void FirebaseRemoteConfigController::DisplayData() {
  Log("Current Data:");
  // The text is built before Log tests _isLog, so the client is asked even when logging is off.
  Log(std::string(KEY_REWARDED_COUNT) + " : " + std::to_string(Client().GetValue(KEY_REWARDED_COUNT).longValue));
}

// --- Typed reads -----------------------------------------------------------------------------------

platform::RemoteConfigValue FirebaseRemoteConfigController::ClientValue(const std::string& key) {
  Log("### getvalue " + key);
  return Client().GetValue(key);
}

// Gives 0 for text that is not a number and for values outside int, with no clamping: "2147483648"
// parses as a 64-bit number but is one above the int maximum, so it reads as 0. A caller cannot
// tell these cases from a real 0.
int FirebaseRemoteConfigController::ParseInt(const std::string& text) {
  const std::optional<long long> value = engine::ParseInt64(text);
  if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(*value);
}

// White space around the number, a sign and an exponent are taken. Values that are not finite
// floats (NaN, infinities, overflow) read as 0 too: they are no usable tuning value.
float FirebaseRemoteConfigController::ParseFloat(std::string text) {
  // A comma is taken as a decimal point, so "0,5" reads as 0.5, and "1,000" reads as 1, not as a
  // thousand. The parameter is taken by value because it is changed here.
  std::replace(text.begin(), text.end(), ',', '.');
  const std::optional<double> value = engine::ParseDouble(text, Invariant());
  // The range is tested before the cast, since converting a double beyond the float range is
  // undefined. "1e39" is a finite double but exceeds the float maximum of about 3.4e38, so it
  // reads as 0.
  if (!value || !std::isfinite(*value) || std::fabs(*value) > std::numeric_limits<float>::max()) return 0.0f;
  return static_cast<float>(*value);
}
