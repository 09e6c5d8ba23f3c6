#pragma once
// The simulated analytics platform: a scripted dependency check, a remote-configuration service
// with scripted fetch results, and a recorder of analytics events.
//
// Time. Answers come after latencies counted in the attached World's real time. Once per frame,
// in the Update of the World's SimServicesPump, every completion that is due is delivered on a
// worker thread that is joined before the pump returns: the completions really run off the main
// thread (with no current World there, as on the real platform), yet a run stays a pure function
// of its script. Completions run in the order they fell due (request order for equal times); one
// that a completion starts falls due at a later delivery, never in the same one. A completion
// that raises is caught there, as the platform's task machinery would, and logged as an error.
// With concurrent delivery (SetConcurrentDelivery) the completions run on a thread of the
// platform's own while the frames go on.
//
// Everything is callable from any thread; one lock serialises the state. Configure and Attach are
// for the main thread, between frames.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/date_time.h"
#include "platform/analytics_platform.h"
#include "sim/due_queue.h"
#include "sim/records.h"
#include "sim/session_event.h"
#include "sim/sim_services_pump.h"

namespace engine {
class World;
}

namespace sim {

// What one fetch does: how its task ends, and what Info() tells afterwards.
struct FetchScript {
  platform::FetchOutcome outcome = platform::FetchOutcome::Completed;
  platform::LastFetchStatus status = platform::LastFetchStatus::Success;
  platform::FetchFailureReason reason = platform::FetchFailureReason::Other;
  engine::DateTime throttledUntil;
  // False: the fetch never ends (Info() stays pending, the completion never runs).
  bool answers = true;

  // The service's values are fetched.
  static FetchScript Success() { return {}; }
  // The task faults; the service refuses fetches until `until`.
  static FetchScript Throttled(engine::DateTime until) {
    return {platform::FetchOutcome::Faulted, platform::LastFetchStatus::Failure,
            platform::FetchFailureReason::Throttled, until, true};
  }
  // The task faults with a service error.
  static FetchScript Error() {
    return {platform::FetchOutcome::Faulted,
            platform::LastFetchStatus::Failure,
            platform::FetchFailureReason::Error,
            {},
            true};
  }
  // The task is cancelled; the fetch counts as failed for no named reason.
  static FetchScript Cancelled() {
    return {platform::FetchOutcome::Cancelled,
            platform::LastFetchStatus::Failure,
            platform::FetchFailureReason::Other,
            {},
            true};
  }
  static FetchScript NeverAnswers() {
    FetchScript s;
    s.status = platform::LastFetchStatus::Pending;
    s.answers = false;
    return s;
  }
};

struct SimAnalyticsOptions {
  // The result of each dependency check in turn; the last one repeats. Must not be empty.
  std::vector<platform::DependencyStatus> dependencyResults{platform::DependencyStatus::Available};
  double dependencyLatency = 0.2;  // seconds
  // The values configured on the remote service.
  std::map<std::string, std::string> remoteValues;
  // What each fetch does in turn; the last one repeats. Must not be empty.
  std::vector<FetchScript> fetchResults{FetchScript::Success()};
  double fetchLatency = 0.5;  // seconds
};

class SimAnalyticsPlatform final : public platform::AnalyticsPlatform, public platform::RemoteConfig {
 public:
  struct LoggedEvent {
    std::string name;
    std::vector<platform::AnalyticsParameter> parameters;
    double time;  // real time of the World
  };
  struct FetchRequest {
    double cacheExpirationSeconds;
    double time;
  };

  explicit SimAnalyticsPlatform(SimAnalyticsOptions options = {});
  ~SimAnalyticsPlatform() override;
  SimAnalyticsPlatform(const SimAnalyticsPlatform&) = delete;
  SimAnalyticsPlatform& operator=(const SimAnalyticsPlatform&) = delete;

  // Replaces the script (results already requested keep the script they were given). Raises
  // std::invalid_argument for an empty result list.
  void Configure(SimAnalyticsOptions options);
  // Delivers through `world`'s pump from now on. Requests made before a World is attached raise
  // std::logic_error, since nothing would ever answer them.
  void Attach(engine::World& world);

  // --- The service, for tests and scenarios -------------------------------------------------
  void SetRemoteValue(const std::string& key, const std::string& value);
  // Logged events (name and parameters) and fetch answers also go to `events`; null stops it.
  void SetSessionEvents(SessionEvents* events);
  // With recording off logged events are not kept (long runs keep flat memory). On by default.
  void SetRecording(bool on);

  // --- Delivery -------------------------------------------------------------------------------
  // What the pump runs each frame: BeginDelivery, then FinishDelivery.
  void Pump();
  // Starts a worker thread running the completions due now; false (and no thread) when none is
  // due. Until FinishDelivery the main thread runs alongside it: tests use this window to make
  // both threads work at once. Main thread.
  bool BeginDelivery();
  // Joins the worker of BeginDelivery, if any.
  void FinishDelivery();
  // Completions run on the platform's own thread while the frames go on, instead of a thread
  // joined within the frame. Main thread, between frames.
  void SetConcurrentDelivery(bool on);
  // Waits until the completions handed to the delivery thread have run. Main thread.
  void Quiesce() { queue_.Quiesce(); }

  // --- What happened --------------------------------------------------------------------------
  std::vector<LoggedEvent> events() const;
  // Real times at which dependency checks were requested.
  std::vector<double> dependencyChecks() const;
  std::vector<FetchRequest> fetchRequests() const;
  int activations() const;
  // The defaults as last handed over, and how many times they were.
  platform::RemoteDefaults defaults() const;
  int setDefaultsCalls() const;
  // Completions requested and not yet delivered (never-answering fetches are not counted).
  size_t pendingCount() const;

  // --- platform::AnalyticsPlatform -------------------------------------------------------------
  void CheckAndFixDependenciesAsync(std::function<void(platform::DependencyStatus)> done) override;
  platform::RemoteConfig& remoteConfig() override { return *this; }
  void LogEvent(const std::string& name, std::span<const platform::AnalyticsParameter> parameters) override;

  // --- platform::RemoteConfig ------------------------------------------------------------------
  std::vector<std::string> Keys() const override;
  platform::RemoteConfigValue GetValue(const std::string& key) const override;
  void SetDefaultsAsync(const platform::RemoteDefaults& defaults) override;
  void FetchAsync(double cacheExpirationSeconds, std::function<void(platform::FetchOutcome)> done) override;
  void ActivateAsync() override;
  platform::RemoteConfigInfo Info() const override;

  // The forms of a text as the client reads it (see platform::RemoteConfigValue).
  static platform::RemoteConfigValue ValueOf(const std::string& text, platform::ValueSource source);

 private:
  double NowLocked() const;
  engine::DateTime ClockNowLocked() const;
  void ScheduleLocked(double latency, std::function<void()> run);

  mutable std::mutex mutex_;
  SimAnalyticsOptions options_;
  engine::World* world_ = nullptr;
  SimServicesPump::Registration pump_;
  std::atomic<bool> concurrent_{false};

  // Time as other threads see it: the World's as of the frame's pump, and the device clock as of
  // the latest delivery that found completions due.
  std::shared_ptr<ServicesClock> clock_;
  std::atomic<int64_t> deliveryTicks_{0};
  std::atomic<engine::DateTimeKind> deliveryKind_{engine::DateTimeKind::Utc};

  size_t dependencyAttempt_ = 0;
  size_t fetchAttempt_ = 0;

  platform::RemoteDefaults defaults_;
  std::map<std::string, std::string> fetched_;
  bool hasFetched_ = false;
  std::map<std::string, std::string> active_;
  platform::RemoteConfigInfo info_;

  SessionEvents* sessionEvents_ = nullptr;
  Records<LoggedEvent> events_;
  std::vector<double> dependencyChecks_;
  std::vector<FetchRequest> fetchRequests_;
  int activations_ = 0;
  int setDefaultsCalls_ = 0;

  // The completions; declared last, so that it stops first.
  DueQueue queue_{{.failureText = "SimAnalyticsPlatform: a completion raised"}};
};

}  // namespace sim
