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
// Threads: AddDefault may be called from any thread (the defaults are serialised); GetValue,
// ExecuteWhenInited and the events' listeners belong to the main thread.

#include <atomic>
#include <concepts>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/singleton_mono.h"
#include "platform/analytics_platform.h"

// A default the scene registers at initialisation.
struct FirebaseRemoteDefaultData {
  std::string key;
  std::string value;
};

// Fired after the first successful fetch when `key` holds exactly `valueCheck`.
struct OnInitAction {
  std::string key;
  std::string valueCheck;
  // Listeners are bound by the scene; copies of the action share them.
  std::shared_ptr<engine::Event<>> action = std::make_shared<engine::Event<>>();
};

// The types GetValue reads.
template <class T>
concept RemoteReadable = std::same_as<T, std::string> || std::same_as<T, int64_t> || std::same_as<T, double> ||
                         std::same_as<T, bool> || std::same_as<T, int> || std::same_as<T, float>;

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
  engine::Event<> onUpdated;

  // Registers `value` for `key` unless the key already has a default (the first registration
  // wins), and hands every default to the client. Any thread.
  void AddDefault(const std::string& key, const std::string& value);

  // `key`'s value as the client holds it now (the registered default before the first
  // activation), or `defValue` for a key the client does not know. Ints are read from the text
  // as a decimal integer and floats as a decimal number (a decimal comma is taken as a point);
  // a text that does not read, or is out of range, gives 0. Main thread.
  template <RemoteReadable T>
  T GetValue(const std::string& key, T defValue);
  std::string GetValue(const std::string& key, const char* defValue);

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

 private:
  // What platform-thread callbacks may reach: the controller while it exists.
  struct Life {
    std::mutex mutex;
    FirebaseRemoteConfigController* self = nullptr;
  };

  platform::RemoteConfig& Client() const;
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
};

template <>
std::string FirebaseRemoteConfigController::GetValue<std::string>(const std::string& key, std::string defValue);
template <>
int64_t FirebaseRemoteConfigController::GetValue<int64_t>(const std::string& key, int64_t defValue);
template <>
double FirebaseRemoteConfigController::GetValue<double>(const std::string& key, double defValue);
template <>
bool FirebaseRemoteConfigController::GetValue<bool>(const std::string& key, bool defValue);
template <>
int FirebaseRemoteConfigController::GetValue<int>(const std::string& key, int defValue);
template <>
float FirebaseRemoteConfigController::GetValue<float>(const std::string& key, float defValue);

inline std::string FirebaseRemoteConfigController::GetValue(const std::string& key, const char* defValue) {
  return GetValue<std::string>(key, std::string(defValue));
}
