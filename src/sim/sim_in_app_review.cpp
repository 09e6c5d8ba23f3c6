/*
 * Answers review requests and launches from a queue of timed completions, which the attached
 * World's pump runs once per frame. Each call counts and reports itself, fixes its answer from the
 * options in force at that moment and returns a pending operation; the queued completion then
 * reports the result and completes the operation. Requests and launches are tied together by the
 * set of granted tickets, and either raises std::logic_error before Attach.
 */
#include "sim/sim_in_app_review.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

// Holds only a reference to the service, so managers share one set of tickets: a ticket granted
// through one can be launched through another. The service must outlive them.
class SimInAppReview::Manager final : public platform::ReviewManager {
 public:
  explicit Manager(SimInAppReview& service) : service_(service) {}
  std::shared_ptr<platform::ReviewOperation> RequestReviewFlow() override { return service_.Request(); }
  std::shared_ptr<platform::ReviewOperation> LaunchReviewFlow(platform::ReviewInfo ticket) override {
    return service_.Launch(ticket);
  }

 private:
  SimInAppReview& service_;
};

SimInAppReview::~SimInAppReview() = default;

void SimInAppReview::Attach(engine::World& world) {
  world_ = &world;
  pump_ = SimServicesPump::Of(world).Add(queue_, [this] {
    queue_.Run(world_->realtimeSinceStartup(), world_->frameCount(), Delivery::MainThread);
  });
  queue_.SetLog(&world.log());
}

std::shared_ptr<platform::ReviewManager> SimInAppReview::CreateManager() {
  ++managers_;
  return std::make_shared<Manager>(*this);
}

void SimInAppReview::Report(const char* name, std::vector<std::pair<std::string, std::string>> fields) {
  if (events_) events_->Report(ev::kReview, name, std::move(fields));
}

std::shared_ptr<platform::ReviewOperation> SimInAppReview::Request() {
  if (!world_) throw std::logic_error("SimInAppReview: used before Attach(world)");
  const int n = ++requests_;
  Report("requested", {{"n", std::to_string(n)}});
  auto op = std::make_shared<platform::ReviewOperation>();
  const platform::ReviewErrorCode answer = options_.request;
  queue_.Schedule(world_->realtimeSinceStartup() + std::max(0.0, options_.requestSeconds), world_->frameCount(),
                  [this, op, answer] {
                    // The ticket is granted here, at completion, not at the call; after an error
                    // it keeps its default id and nothing enters granted_.
                    platform::ReviewInfo ticket;
                    if (answer == platform::ReviewErrorCode::NoError) {
                      ticket.id = nextTicket_++;
                      granted_.insert(ticket.id);
                    }
                    // Reported before Complete, so that whatever the completion sets off comes
                    // later in the session events.
                    Report("request_result", {{"result", platform::ReviewErrorCodeName(answer)}});
                    op->Complete(answer, ticket);
                  });
  return op;
}

std::shared_ptr<platform::ReviewOperation> SimInAppReview::Launch(platform::ReviewInfo ticket) {
  if (!world_) throw std::logic_error("SimInAppReview: used before Attach(world)");
  ++launches_;
  Report("launched", {});
  auto op = std::make_shared<platform::ReviewOperation>();
  // A ticket is good for one launch.
  const bool valid = granted_.erase(ticket.id) > 0;
  // With ticket 1 granted, the first launch erases it and gets the configured answer, even if that
  // is an error; a second launch with 1 erases nothing and fails.
  const platform::ReviewErrorCode answer = valid ? options_.launch : platform::ReviewErrorCode::ErrorLaunchingFlow;
  queue_.Schedule(world_->realtimeSinceStartup() + std::max(0.0, options_.launchSeconds), world_->frameCount(),
                  [this, op, answer] {
                    Report("launch_result", {{"result", platform::ReviewErrorCodeName(answer)}});
                    op->Complete(answer);
                  });
  return op;
}

}  // namespace sim
