#pragma once
// The simulated crash reporter and the engine's advertising-identifier request. A request is
// answered after a latency in the World's real time, on the main thread in a later frame (as the
// engine delivers it), with the scripted identifier, tracking flag and error text. Every user
// identifier set is recorded and reported as a session event "crash" "user_id" (the value masked,
// with the watched identifiers it carries).
//
// Main thread only.

#include <optional>
#include <string>
#include <vector>

#include "platform/crash_reporting.h"
#include "sim/due_queue.h"
#include "sim/session_event.h"
#include "sim/sim_http_client.h"
#include "sim/sim_services_pump.h"

namespace engine {
class World;
}

namespace sim {

// The engine's answer to an advertising-identifier request.
struct SimCrashOptions {
  // Nothing: the device's advertising identifier (the simulated device fills it in).
  std::optional<std::string> advertisingId;
  bool trackingEnabled = true;
  std::string error;
  double latencySeconds = 0.3;
};

class SimCrashReporting final : public platform::CrashReporting {
 public:
  explicit SimCrashReporting(SimCrashOptions options = {});
  ~SimCrashReporting() override;
  SimCrashReporting(const SimCrashReporting&) = delete;
  SimCrashReporting& operator=(const SimCrashReporting&) = delete;

  void Attach(engine::World& world);
  void Pump();
  SimCrashOptions& options() { return options_; }
  void SetSessionEvents(SessionEvents* events, std::vector<WatchedIdentifier> watched);

  const std::vector<std::string>& userIds() const { return userIds_; }
  int requests() const { return requests_; }

  void SetUserId(const std::string& userId) override;
  bool RequestAdvertisingIdentifierAsync(std::function<void(const platform::AdvertisingIdAnswer&)> done) override;

 private:
  SimCrashOptions options_;
  engine::World* world_ = nullptr;
  SimServicesPump::Registration pump_;
  SessionEvents* events_ = nullptr;
  std::vector<WatchedIdentifier> watched_;
  std::vector<std::string> userIds_;
  int requests_ = 0;
  DueQueue queue_{{.failureText = "SimCrashReporting: an answer raised", .epsilon = 0, .laterFrame = true}};
};

}  // namespace sim
