/*
 * Records user identifiers and answers advertising-identifier requests from options. A request
 * goes into a queue with its due time, and Pump, registered by Attach, runs the queue on the main
 * thread. Setting a user identifier works without a World, while a request needs one.
 */
#include "sim/sim_crash_reporting.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "engine/world.h"

namespace sim {

namespace {

// The size test keeps std::equal from reading past the end of b. The casts are needed because
// tolower is undefined for negative char values.
bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

SimCrashReporting::SimCrashReporting(SimCrashOptions options) : options_(std::move(options)) {}

SimCrashReporting::~SimCrashReporting() = default;

void SimCrashReporting::Attach(engine::World& world) {
  world_ = &world;
  pump_ = SimServicesPump::Of(world).Add(queue_, [this] { Pump(); });
  queue_.SetLog(&world.log());
}

void SimCrashReporting::Pump() {
  if (world_) queue_.Run(world_->realtimeSinceStartup(), world_->frameCount(), Delivery::MainThread);
}

void SimCrashReporting::SetSessionEvents(SessionEvents* events, std::vector<WatchedIdentifier> watched) {
  // The pointer is kept without ownership; null turns reporting off.
  events_ = events;
  watched_ = std::move(watched);
}

void SimCrashReporting::SetUserId(const std::string& userId) {
  userIds_.push_back(userId);
  if (!events_) return;
  std::string carried;
  for (const WatchedIdentifier& w : watched_) {
    // Empty watched values are skipped, or an empty user id would match them.
    if (w.value.empty() || !EqualsIgnoreCase(w.value, userId)) continue;
    if (!carried.empty()) carried += ",";
    carried += w.name;
  }
  // An empty id is reported as empty and not masked, so clearing the id can be told from setting
  // one.
  std::vector<std::pair<std::string, std::string>> fields{{"user_id", userId.empty() ? "" : "***"}};
  if (!carried.empty()) fields.emplace_back("identifiers", std::move(carried));
  events_->Report(ev::kCrash, "user_id", std::move(fields));
}

bool SimCrashReporting::RequestAdvertisingIdentifierAsync(
    std::function<void(const platform::AdvertisingIdAnswer&)> done) {
  // False means that nothing was queued or counted and done will not be called.
  if (!world_ || !done) return false;
  ++requests_;
  // The answer is built now, so a later change of the options does not touch requests already
  // waiting.
  queue_.Schedule(world_->realtimeSinceStartup() + std::max(0.0, options_.latencySeconds), world_->frameCount(),
                  [done = std::move(done),
                   answer = platform::AdvertisingIdAnswer{options_.advertisingId.value_or(""), options_.trackingEnabled,
                                                          options_.error}] { done(answer); });
  return true;
}

}  // namespace sim
