#pragma once
// The analytics platform: its start-up dependency check, its remote-configuration client and event
// logging (the crash reporter is platform/crash_reporting.h).
//
// Threads. Every operation may be called from any thread; implementations serialise them. The
// completions of the asynchronous operations arrive on a thread of the platform, never on the
// caller's thread and never inside the call that started them: code that handles them must not
// touch engine objects (there is no current World on that thread) and hands its results to the
// main thread itself (an atomic flag polled by a task, or the main-thread dispatcher).

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "engine/date_time.h"

namespace platform {

// Result of the dependency check. Any value but Available means the platform may not be used yet.
enum class DependencyStatus : int {
  Available = 0,
  UnavailableDisabled = 1,
  UnavailableInvalid = 2,
  UnavailableMissing = 3,
  UnavailablePermission = 4,
  UnavailableUpdaterequired = 5,
  UnavailableUpdating = 6,
  UnavailableOther = 7,
};

// "UnavailableMissing"; a value outside the list gives its number.
inline std::string DependencyStatusName(DependencyStatus status) {
  switch (status) {
    case DependencyStatus::Available: return "Available";
    case DependencyStatus::UnavailableDisabled: return "UnavailableDisabled";
    case DependencyStatus::UnavailableInvalid: return "UnavailableInvalid";
    case DependencyStatus::UnavailableMissing: return "UnavailableMissing";
    case DependencyStatus::UnavailablePermission: return "UnavailablePermission";
    case DependencyStatus::UnavailableUpdaterequired: return "UnavailableUpdaterequired";
    case DependencyStatus::UnavailableUpdating: return "UnavailableUpdating";
    case DependencyStatus::UnavailableOther: return "UnavailableOther";
  }
  return std::to_string(static_cast<int>(status));
}

// --- Remote configuration ---------------------------------------------------------------------

// How an asynchronous fetch ended, as a task ends: cancelled, faulted (with an error) or
// completed. What the fetch achieved is told by RemoteConfig::Info().
enum class FetchOutcome : unsigned char { Completed, Faulted, Cancelled };

enum class LastFetchStatus : unsigned char { Success, Failure, Pending };
// Why the last fetch failed; Other covers every reason that is neither of the two named ones.
enum class FetchFailureReason : unsigned char { Other, Throttled, Error };

struct RemoteConfigInfo {
  // Pending until a fetch has ended (and while one is under way).
  LastFetchStatus lastFetchStatus = LastFetchStatus::Pending;
  FetchFailureReason lastFetchFailureReason = FetchFailureReason::Other;
  // Time of the last successful fetch, UTC.
  engine::DateTime fetchTime;
  // Until when the service refuses fetches, UTC; meaningful after a throttled failure.
  engine::DateTime throttledEndTime;
};

// Where a value came from: the service (active values), the registered defaults, or neither (the
// key is unknown and the value is the empty static one).
enum class ValueSource : unsigned char { Static, Default, Remote };

// One value in every form the client offers. A text that does not read as a number gives 0 in the
// numeric forms; the boolean form is true for "1", "true", "t", "yes", "y" and "on" in any letter
// case, false for anything else.
struct RemoteConfigValue {
  std::string stringValue;
  int64_t longValue = 0;
  double doubleValue = 0;
  bool booleanValue = false;
  ValueSource source = ValueSource::Static;
};

// A default value: a text, or a boolean (whose text form is "true" or "false").
using RemoteDefault = std::variant<std::string, bool>;
using RemoteDefaults = std::map<std::string, RemoteDefault>;

class RemoteConfig {
 public:
  virtual ~RemoteConfig() = default;

  // Every key that has a default or an active value.
  virtual std::vector<std::string> Keys() const = 0;
  // The active value of `key`, else its default, else the static empty value.
  virtual RemoteConfigValue GetValue(const std::string& key) const = 0;
  // Replaces all defaults with `defaults`. Returns at once; calls made after it returns see the
  // new defaults. No completion is reported.
  virtual void SetDefaultsAsync(const RemoteDefaults& defaults) = 0;
  // Asks the service for its values, accepting cached ones younger than `cacheExpirationSeconds`.
  // `done` runs once, on a platform thread, when the fetch ends, with Info() already describing
  // it; it never runs if the service never answers. Fetched values stay inactive until
  // ActivateAsync.
  virtual void FetchAsync(double cacheExpirationSeconds, std::function<void(FetchOutcome)> done) = 0;
  // Makes the last fetched values the active ones. Returns at once; no completion is reported.
  virtual void ActivateAsync() = 0;
  virtual RemoteConfigInfo Info() const = 0;
};

// --- The platform -------------------------------------------------------------------------------

// An event parameter: a text, a whole number or a floating-point number (revenue).
struct AnalyticsParameter {
  std::string name;
  std::variant<std::string, int64_t, double> value;
};

class AnalyticsPlatform {
 public:
  virtual ~AnalyticsPlatform() = default;

  // Checks the services the platform depends on and repairs what it can. `done` runs once, on a
  // platform thread, with the result. Each call is a new check.
  virtual void CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> done) = 0;

  virtual RemoteConfig& remoteConfig() = 0;

  // Logs an analytics event. Returns at once.
  virtual void LogEvent(const std::string& name, std::span<const AnalyticsParameter> parameters) = 0;
};

}  // namespace platform
