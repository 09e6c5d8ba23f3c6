#pragma once
// The simulated in-app review service: each request and each launch completes after its latency
// in real time (at the earliest in the next frame), on the main thread, with the answer the
// options give. A request that succeeds grants a fresh ticket; a launch with a ticket this service
// did not grant, or one already used, fails with ErrorLaunchingFlow. Every request, launch and
// result goes to the session events ("review"). Deterministic. The fake must outlive the Worlds
// it serves; Attach binds it to one.

#include <memory>
#include <set>

#include "engine/world.h"
#include "platform/inapp_review.h"
#include "sim/due_queue.h"
#include "sim/session_event.h"
#include "sim/sim_services_pump.h"

namespace sim {

struct SimReviewOptions {
  // How a request for a ticket ends (NoError grants one) and how a launch ends.
  platform::ReviewErrorCode request = platform::ReviewErrorCode::NoError;
  platform::ReviewErrorCode launch = platform::ReviewErrorCode::NoError;
  double requestSeconds = 0.3;
  double launchSeconds = 1.0;
};

class SimInAppReview final : public platform::InAppReview {
 public:
  explicit SimInAppReview(SimReviewOptions options = {}) : options_(options) {}
  ~SimInAppReview() override;

  // Applies to the calls made after a change.
  SimReviewOptions& options() { return options_; }
  void Attach(engine::World& world);
  void SetSessionEvents(SessionEvents* events) { events_ = events; }

  std::shared_ptr<platform::ReviewManager> CreateManager() override;

  int managers() const { return managers_; }
  int requests() const { return requests_; }
  int launches() const { return launches_; }

 private:
  class Manager;
  std::shared_ptr<platform::ReviewOperation> Request();
  std::shared_ptr<platform::ReviewOperation> Launch(platform::ReviewInfo ticket);
  void Report(const char* name, std::vector<std::pair<std::string, std::string>> fields);

  SimReviewOptions options_;
  engine::World* world_ = nullptr;
  SessionEvents* events_ = nullptr;
  int managers_ = 0;
  int requests_ = 0;
  int launches_ = 0;
  uint64_t nextTicket_ = 1;
  std::set<uint64_t> granted_;  // tickets granted and not yet used
  SimServicesPump::Registration pump_;
  DueQueue queue_{{.failureText = "SimInAppReview: a completion raised", .epsilon = 0, .laterFrame = true}};
};

}  // namespace sim
