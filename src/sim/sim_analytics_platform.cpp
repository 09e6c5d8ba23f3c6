/*
 * Answers dependency checks and remote-configuration fetches from a script, and records analytics
 * events. A request takes its scripted result under mutex_ and puts a completion in queue_, due
 * after the scripted latency; the pump calls Pump, which joins the previous run and starts the
 * completions now due. Remote values move in two steps: a successful fetch copies
 * options_.remoteValues to fetched_, and ActivateAsync copies fetched_ to active_, which GetValue
 * reads ahead of the defaults. Attach must come before a check or a fetch, because both raise
 * without a World.
 */
#include "sim/sim_analytics_platform.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <set>
#include <stdexcept>
#include <utility>

#include "engine/culture.h"
#include "engine/world.h"
#include "sim/sim_services_pump.h"

namespace sim {
namespace {

// A parameter's value as text: integers in decimal, numbers in their shortest exact form.
std::string ParameterText(const platform::AnalyticsParameter& p) {
  if (const auto* text = std::get_if<std::string>(&p.value)) return *text;
  if (const auto* i = std::get_if<int64_t>(&p.value)) return std::to_string(*i);
  char buffer[32];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, std::get<double>(p.value), std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

// A bool turns into text that IsTrueText reads back to the same bool, so defaults and remote
// values share one path through ValueOf.
std::string TextOf(const platform::RemoteDefault& value) {
  if (const bool* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
  return std::get<std::string>(value);
}

// Case is ignored, so "YES" and "On" count as true; other text, such as "2" or " true" with its
// space, is false.
bool IsTrueText(const std::string& text) {
  std::string lower;
  lower.reserve(text.size());
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "1" || lower == "true" || lower == "t" || lower == "yes" || lower == "y" || lower == "on";
}

// Both lists are indexed with min(attempt, size - 1); for an empty list size - 1 would wrap round
// to the largest size_t and the index would run out of range.
void RequireScript(const SimAnalyticsOptions& options) {
  if (options.dependencyResults.empty()) {
    throw std::invalid_argument("SimAnalyticsPlatform: dependencyResults needs at least one result");
  }
  if (options.fetchResults.empty()) {
    throw std::invalid_argument("SimAnalyticsPlatform: fetchResults needs at least one result");
  }
}

}  // namespace

SimAnalyticsPlatform::SimAnalyticsPlatform(SimAnalyticsOptions options) : options_(std::move(options)) {
  // The check reads options_, since the parameter has already been moved from.
  RequireScript(options_);
}

SimAnalyticsPlatform::~SimAnalyticsPlatform() = default;

void SimAnalyticsPlatform::SetConcurrentDelivery(bool on) { concurrent_.store(on, std::memory_order_relaxed); }

void SimAnalyticsPlatform::SetSessionEvents(SessionEvents* events) {
  // Report is called with this lock held, so once this returns no call on the previous sink is
  // still running.
  std::lock_guard lock(mutex_);
  sessionEvents_ = events;
}

void SimAnalyticsPlatform::SetRecording(bool on) {
  std::lock_guard lock(mutex_);
  events_.SetRecording(on);
}

void SimAnalyticsPlatform::Configure(SimAnalyticsOptions options) {
  // Checked before anything is assigned, so a rejected script leaves the old one in force. The
  // attempt counters carry on: after two checks, a new list of three results continues with its
  // third.
  RequireScript(options);
  std::lock_guard lock(mutex_);
  options_ = std::move(options);
}

void SimAnalyticsPlatform::Attach(engine::World& world) {
  {
    std::lock_guard lock(mutex_);
    world_ = &world;
    clock_ = SimServicesPump::Of(world).clock();
  }
  const engine::DateTime clock = world.clock().UtcNow();
  // Gives ClockNowLocked a device time for other threads even before the first delivery.
  deliveryTicks_.store(clock.ticks, std::memory_order_relaxed);
  deliveryKind_.store(clock.kind, std::memory_order_relaxed);
  pump_ = SimServicesPump::Of(world).Add(queue_, [this] { Pump(); });
  queue_.SetLog(&world.log());
}

void SimAnalyticsPlatform::SetRemoteValue(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  options_.remoteValues[key] = value;
}

// --- Delivery ---------------------------------------------------------------------------------

void SimAnalyticsPlatform::Pump() {
  if (BeginDelivery()) FinishDelivery();
}

bool SimAnalyticsPlatform::BeginDelivery() {
  queue_.FinishRun();
  // world_ is set once, on this thread, by Attach.
  if (!world_) return false;
  const double now = world_->realtimeSinceStartup();
  // The device clock is read only when a completion may be due.
  if (!queue_.MayBeDue(now)) return false;
  const engine::DateTime clock = world_->clock().UtcNow();
  // Stored before the run starts: completions have no current World, and ClockNowLocked hands them
  // this time, which becomes fetchTime.
  deliveryTicks_.store(clock.ticks, std::memory_order_relaxed);
  deliveryKind_.store(clock.kind, std::memory_order_relaxed);
  return queue_.BeginRun(now, 0, concurrent_.load(std::memory_order_relaxed) ? Delivery::Concurrent : Delivery::Joined);
}

void SimAnalyticsPlatform::FinishDelivery() { queue_.FinishRun(); }

// The World is read directly only on a thread where it is current; other threads get the time the
// pump published, and 0 before Attach. The caller holds mutex_, which guards world_ and clock_.
double SimAnalyticsPlatform::NowLocked() const {
  if (world_ && engine::World::Current() == world_) return world_->realtimeSinceStartup();
  return clock_ ? clock_->now.load(std::memory_order_relaxed) : 0;
}

engine::DateTime SimAnalyticsPlatform::ClockNowLocked() const {
  if (world_ && engine::World::Current() == world_) return world_->clock().UtcNow();
  engine::DateTime clock;
  clock.ticks = deliveryTicks_.load(std::memory_order_relaxed);
  clock.kind = deliveryKind_.load(std::memory_order_relaxed);
  return clock;
}

void SimAnalyticsPlatform::ScheduleLocked(double latency, std::function<void()> run) {
  if (!world_) throw std::logic_error("SimAnalyticsPlatform: no World is attached to deliver the answer");
  // A negative latency counts as zero: at time 10.0, a latency of 0.5 falls due at 10.5 and one of
  // -1 at 10.0.
  queue_.Schedule(NowLocked() + std::max(0.0, latency), 0, std::move(run));
}

// --- What happened ----------------------------------------------------------------------------

std::vector<SimAnalyticsPlatform::LoggedEvent> SimAnalyticsPlatform::events() const {
  std::lock_guard lock(mutex_);
  return events_.all();
}

std::vector<double> SimAnalyticsPlatform::dependencyChecks() const {
  std::lock_guard lock(mutex_);
  return dependencyChecks_;
}

std::vector<SimAnalyticsPlatform::FetchRequest> SimAnalyticsPlatform::fetchRequests() const {
  std::lock_guard lock(mutex_);
  return fetchRequests_;
}

int SimAnalyticsPlatform::activations() const {
  std::lock_guard lock(mutex_);
  return activations_;
}

platform::RemoteDefaults SimAnalyticsPlatform::defaults() const {
  std::lock_guard lock(mutex_);
  return defaults_;
}

int SimAnalyticsPlatform::setDefaultsCalls() const {
  std::lock_guard lock(mutex_);
  return setDefaultsCalls_;
}

size_t SimAnalyticsPlatform::pendingCount() const { return queue_.size(); }

// --- platform::AnalyticsPlatform ----------------------------------------------------------------

void SimAnalyticsPlatform::CheckAndFixDependenciesAsync(std::function<void(platform::DependencyStatus)> done) {
  std::lock_guard lock(mutex_);
  const auto& results = options_.dependencyResults;
  // With two results A and B, successive checks get A, B, B.
  const platform::DependencyStatus status = results[std::min(dependencyAttempt_, results.size() - 1)];
  // Scheduling comes first, so that when it raises for want of a World, neither the attempt nor
  // the record of checks has changed.
  ScheduleLocked(options_.dependencyLatency, [done = std::move(done), status] { done(status); });
  ++dependencyAttempt_;
  dependencyChecks_.push_back(NowLocked());
}

void SimAnalyticsPlatform::LogEvent(const std::string& name, std::span<const platform::AnalyticsParameter> parameters) {
  std::lock_guard lock(mutex_);
  if (events_.recording()) events_.Add({name, {parameters.begin(), parameters.end()}, NowLocked()});
  // Independent of recording. Report runs under mutex_, which is not recursive, so the sink must
  // not call back into this object.
  if (sessionEvents_) {
    std::vector<std::pair<std::string, std::string>> fields{{"name", name}};
    for (const platform::AnalyticsParameter& p : parameters) fields.emplace_back(p.name, ParameterText(p));
    sessionEvents_->Report(ev::kAnalytics, "event", std::move(fields));
  }
}

// --- platform::RemoteConfig ---------------------------------------------------------------------

platform::RemoteConfigValue SimAnalyticsPlatform::ValueOf(const std::string& text, platform::ValueSource source) {
  static const engine::Culture invariant{".", ""};
  platform::RemoteConfigValue value;
  value.stringValue = text;
  // Each form is read on its own and falls back to 0 or false without an error: "1" gives 1, 1.0
  // and true.
  value.longValue = engine::ParseInt64(text).value_or(0);
  value.doubleValue = engine::ParseDouble(text, invariant).value_or(0.0);
  value.booleanValue = IsTrueText(text);
  value.source = source;
  return value;
}

std::vector<std::string> SimAnalyticsPlatform::Keys() const {
  std::lock_guard lock(mutex_);
  // The set merges keys found in both maps and sorts them. Fetched values that are not yet
  // activated are left out.
  std::set<std::string> keys;
  for (const auto& [key, value] : defaults_) keys.insert(key);
  for (const auto& [key, value] : active_) keys.insert(key);
  return {keys.begin(), keys.end()};
}

platform::RemoteConfigValue SimAnalyticsPlatform::GetValue(const std::string& key) const {
  std::lock_guard lock(mutex_);
  if (auto it = active_.find(key); it != active_.end()) return ValueOf(it->second, platform::ValueSource::Remote);
  if (auto it = defaults_.find(key); it != defaults_.end()) {
    return ValueOf(TextOf(it->second), platform::ValueSource::Default);
  }
  return ValueOf("", platform::ValueSource::Static);
}

void SimAnalyticsPlatform::SetDefaultsAsync(const platform::RemoteDefaults& defaults) {
  std::lock_guard lock(mutex_);
  // Replaces the whole set before returning; keys missing from the new defaults are gone.
  defaults_ = defaults;
  ++setDefaultsCalls_;
}

void SimAnalyticsPlatform::FetchAsync(double cacheExpirationSeconds, std::function<void(platform::FetchOutcome)> done) {
  std::lock_guard lock(mutex_);
  // Checked here as well as in ScheduleLocked, because a script that never answers does not get
  // that far, and the counters below must not move on a failed call.
  if (!world_) throw std::logic_error("SimAnalyticsPlatform: no World is attached to deliver the answer");
  const auto& results = options_.fetchResults;
  const FetchScript script = results[std::min(fetchAttempt_, results.size() - 1)];
  ++fetchAttempt_;
  // The cache expiration is only recorded; it does not hold back a fetch.
  fetchRequests_.push_back({cacheExpirationSeconds, NowLocked()});
  info_.lastFetchStatus = platform::LastFetchStatus::Pending;
  if (!script.answers) return;
  ScheduleLocked(options_.fetchLatency, [this, script, done = std::move(done)] {
    {
      // This runs later, on a delivery thread, so it takes the lock anew. The block ends before
      // done is called, which lets done call ActivateAsync or GetValue without deadlock.
      std::lock_guard inner(mutex_);
      info_.lastFetchStatus = script.status;
      info_.lastFetchFailureReason = script.reason;
      if (script.status == platform::LastFetchStatus::Success) {
        // The values are read at delivery, not at the request: for a fetch asked at 10.0 with
        // latency 0.5, a SetRemoteValue at 10.3 is included. active_ stays as it was.
        fetched_ = options_.remoteValues;
        hasFetched_ = true;
        info_.fetchTime = ClockNowLocked();
      }
      if (script.reason == platform::FetchFailureReason::Throttled) info_.throttledEndTime = script.throttledUntil;
      if (sessionEvents_) {
        const char* outcome = script.outcome == platform::FetchOutcome::Completed ? "completed"
                              : script.outcome == platform::FetchOutcome::Faulted ? "faulted"
                                                                                  : "cancelled";
        const char* status = script.status == platform::LastFetchStatus::Success   ? "success"
                             : script.status == platform::LastFetchStatus::Failure ? "failure"
                                                                                   : "pending";
        sessionEvents_->Report(ev::kRemote, "fetch", {{"outcome", outcome}, {"status", status}});
      }
    }
    done(script.outcome);
  });
}

void SimAnalyticsPlatform::ActivateAsync() {
  std::lock_guard lock(mutex_);
  ++activations_;
  // Before the first successful fetch this only counts the call. Afterwards active_ is replaced
  // whole, so a key absent from the latest fetch falls back to its default.
  if (hasFetched_) active_ = fetched_;
}

platform::RemoteConfigInfo SimAnalyticsPlatform::Info() const {
  std::lock_guard lock(mutex_);
  return info_;
}

}  // namespace sim
