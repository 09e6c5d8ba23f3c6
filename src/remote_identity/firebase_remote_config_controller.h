#pragma once
// Remote configuration: the one place that talks to the platform's remote-configuration client.
//
// Once the analytics platform is ready (FirebaseInitializer), the controller registers its
// defaults and fetches the service's values once per launch, on the platform's thread. When a
// fetch has succeeded it activates the values and, on the main thread in the task phase of the
// first frame that sees the update: fires the trigger actions whose key holds their value, raises
// onUpdated, then runs the work queued by ExecuteWhenInited, in order. After a failed fetch it
// stays not updated for the run and readers keep their defaults.
//
// Threads: AddDefault may be called from any thread (the defaults are serialised); Read,
// GetValue, ExecuteWhenInited and the events' listeners belong to the main thread.

#include <atomic>
#include <concepts>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/singleton_mono.h"
#include "platform/analytics_platform.h"
#include "remote_identity/remote_read.h"

// A default the scene registers at initialisation.
struct FirebaseRemoteDefaultData {
  std::string key;
  std::string value;
};

// Fired after the first successful fetch when `key` holds exactly `valueCheck`.
class FirebaseRemoteConfigController;
struct OnInitAction {
  std::string key;
  std::string valueCheck;
  // Listeners are bound by the scene; copies of the action share them.
  std::shared_ptr<engine::OwnedEvent<FirebaseRemoteConfigController>> action =
      std::make_shared<engine::OwnedEvent<FirebaseRemoteConfigController>>();
};

class FirebaseRemoteConfigController : public SingletonMono<FirebaseRemoteConfigController> {
 public:
  static constexpr const char* KEY_REWARDED_COUNT = "rewarded_count_1";
  static constexpr const char* KEY_SESSION_LEGTH_TO_INVOKE_BONUS = "sessionLenghtToInvokeBonusMessage";
  static constexpr const char* KEY_IS_PART_OF_BONUS_EXPERIMENT = "isPartOfBonusExperiment";

  FirebaseRemoteConfigController();
  // Copies the settings; the copy starts not updated with no defaults and no waiting work.
  FirebaseRemoteConfigController(const FirebaseRemoteConfigController& other);
  ~FirebaseRemoteConfigController() override;

  // --- Settings ---------------------------------------------------------------------------------
  std::vector<FirebaseRemoteDefaultData> defaultData;
  std::vector<OnInitAction> onUpdatedAct;
  bool _isLog = false;

  // --- Operations -------------------------------------------------------------------------------
  // True once a fetch has succeeded in this run; never false again. Any thread.
  bool isUpdated() const { return _isUpdated.load(std::memory_order_acquire); }
  // Raised once, on the main thread, after the first successful fetch.
  engine::OwnedEvent<FirebaseRemoteConfigController> onUpdated;

  // Registers `value` for `key` unless the key already has a default (the first registration
  // wins), and hands every default to the client. Any thread.
  void AddDefault(const std::string& key, const std::string& value);

  // `key`'s value as the client holds it now, with its source: the activated remote value, else
  // the registered default (before the first activation, or for a key the service does not
  // have), else `defValue`. One client call per read. Strings, 64-bit ints, doubles and bools are
  // the client's own forms of the text; ints are read from the text as a decimal integer and
  // floats as a decimal number (a decimal comma is taken as a point). A text that does not read
  // as the asked type, or is out of range, gives 0 (false for bool), not `defValue`, and keeps
  // its source: the value is still the one the service's (or the default's) text makes.
  // Main thread.
  template <RemoteReadable T>
  RemoteRead<T> Read(const std::string& key, T defValue) {
    const platform::RemoteConfigValue held = ClientValue(key);
    if (held.source == platform::ValueSource::Static) return {std::move(defValue), RemoteValueSource::CallerDefault};
    const RemoteValueSource source =
        held.source == platform::ValueSource::Remote ? RemoteValueSource::Remote : RemoteValueSource::RegisteredDefault;
    return {As<T>(held), source};
  }
  // Read's value alone.
  template <RemoteReadable T>
  T GetValue(const std::string& key, T defValue) {
    return Read<T>(key, std::move(defValue)).value;
  }
  std::string GetValue(const std::string& key, const char* defValue) {
    return GetValue<std::string>(key, std::string(defValue));
  }

  // Runs `a` now if the update has been delivered, else queues it for the update's delivery.
  // Empty actions are skipped. Main thread.
  void ExecuteWhenInited(std::function<void()> a);

  // Starts a fetch that accepts no cached values; its completion runs on the platform thread.
  void FetchDataAsync();

  void DisplayData();
  void Log(const std::string& msg);

  void Start() override;

  // Every default registered so far. Any thread.
  platform::RemoteDefaults defaults() const;

  // How the readers read an int value: a decimal integer in range of int, else 0.
  static int ParseInt(const std::string& text);

 private:
  // What platform-thread callbacks may reach: the controller while it exists.
  struct Life {
    std::mutex mutex;
    FirebaseRemoteConfigController* self = nullptr;
  };

  platform::RemoteConfig& Client() const;
  // The client's value of `key`, logging the read.
  platform::RemoteConfigValue ClientValue(const std::string& key);
  // A finite decimal number in range of float, "," read as "."; else 0.
  static float ParseFloat(std::string text);
  template <RemoteReadable T>
  static T As(const platform::RemoteConfigValue& held) {
    if constexpr (std::same_as<T, std::string>)
      return held.stringValue;
    else if constexpr (std::same_as<T, int64_t>)
      return held.longValue;
    else if constexpr (std::same_as<T, double>)
      return held.doubleValue;
    else if constexpr (std::same_as<T, bool>)
      return held.booleanValue;
    else if constexpr (std::same_as<T, int>)
      return ParseInt(held.stringValue);
    else
      return ParseFloat(held.stringValue);
  }
  // Initialisation, once per run; platform thread (or the main thread when the platform was
  // already ready at Start).
  void InitializeFirebase();
  void OnFetchCompleted(platform::FetchOutcome outcome);
  engine::Task WaitForUpdate();
  void CallOnFetched();
  // Runs `action`, logging what it raises, so that one faulty client does not stop the others.
  void RunGuarded(const char* what, const std::function<void()>& action);

  std::atomic<bool> _isUpdated{false};
  std::atomic<bool> _initStarted{false};
  std::atomic<bool> _fetchStarted{false};
  // Main thread: the update's delivery has finished; later ExecuteWhenInited runs at once.
  bool _isDelivered = false;

  mutable std::mutex defaultsMutex_;
  platform::RemoteDefaults defaults_;

  std::deque<std::function<void()>> _waitInitTasks;
  std::shared_ptr<Life> life_;
  engine::Connection _platformReady;
};
