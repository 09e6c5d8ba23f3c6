/*
 * Runs the store review as two chained coroutines: Show starts RequestReviewFlow, whose callback
 * starts Launching, and the ticket passes between them through the World's State rather than as an
 * argument. Both steps use the manager that Show creates, so Show has to come first. An error at
 * either step is logged and ends the chain before its callback.
 */
#include "engagement/inapp_reviews_controller.h"

#include <string>

#include "engine/world.h"
#include "foundation/coroutines.h"
#include "platform/platform.h"

namespace {

constexpr const char* kPrefix = "###inapprew ";

engine::World& CurrentWorld() { return *engine::World::Current(); }

void LogError(platform::ReviewErrorCode code) {
  CurrentWorld().log().Error(std::string(kPrefix) + "ERR " + platform::ReviewErrorCodeName(code));
}

const char* CsBool(bool value) { return value ? "True" : "False"; }

}  // namespace

InappReviewsController::State& InappReviewsController::state() { return CurrentWorld().Statics<State>(); }

platform::ReviewInfo InappReviewsController::playReviewInfo() { return state()._playReviewInfo; }

void InappReviewsController::Show() {
  engine::World& world = CurrentWorld();
  world.log().Info(std::string(kPrefix) + "SHOW...");
  State& s = state();
  // The manager stays in State after it is made, so the host check below runs only until one
  // exists.
  if (!s._reviewManager) {
    // A host without the service has no store to review in.
    if (!world.platform().hasInAppReview()) {
      LogError(platform::ReviewErrorCode::PlayStoreNotFound);
      return;
    }
    s._reviewManager = world.platform().inAppReview().CreateManager();
  }
  Coroutines::StartCoroutine(RequestReviewFlow([] {
    Coroutines::StartCoroutine(Launching([] { CurrentWorld().log().Info(std::string(kPrefix) + "Show DONE"); }));
  }));
}

engine::Task InappReviewsController::RequestReviewFlow(std::function<void()> callback) {
  std::shared_ptr<platform::ReviewOperation> op = state()._reviewManager->RequestReviewFlow();
  // The predicate holds its own share of the operation, which keeps it alive for as long as the
  // wait polls it.
  engine::WaitUntil done([op] { return op->isDone(); });
  co_await done;
  if (op->error() != platform::ReviewErrorCode::NoError) {
    LogError(op->error());
    co_return;
  }
  // Stored before the callback runs, because Launching reads the ticket from State.
  state()._playReviewInfo = op->result();
  if (callback) callback();
}

engine::Task InappReviewsController::Launching(std::function<void()> callback) {
  std::shared_ptr<platform::ReviewOperation> op = state()._reviewManager->LaunchReviewFlow(state()._playReviewInfo);
  engine::WaitUntil done([op] { return op->isDone(); });
  co_await done;
  state()._playReviewInfo = {};  // a ticket is used once
  // The ticket is already cleared here, so a failed launch uses it up as well.
  if (op->error() != platform::ReviewErrorCode::NoError) {
    LogError(op->error());
    co_return;
  }
  CurrentWorld().log().Info(std::string(kPrefix) + "operation isDone:" + CsBool(op->isDone()) +
                            " isSuccessful:" + CsBool(op->isSuccessful()));
  if (callback) callback();
}
