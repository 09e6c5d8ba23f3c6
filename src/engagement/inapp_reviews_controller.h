#pragma once
// The store's in-app review flow: asks the review service for a ticket and, once one is granted,
// asks it to present its review card with that ticket. Whether the card appears, and whether the
// player rates, is never reported back; the controller only logs the outcome. Every failure ends
// the flow with an error line "###inapprew ERR " + the code's name; nothing is retried and the
// caller hears nothing.
//
// A plain class used through static members. Its state (the service's manager, made on the first
// Show of the run, and the ticket of the last granted request) is the World's; its tasks run on
// the shared helper host (Coroutines), so no scene object of the caller is needed. A Show while
// an earlier flow runs starts a second, independent one. Main thread only.

#include <functional>
#include <memory>

#include "engine/task.h"
#include "platform/inapp_review.h"

class InappReviewsController {
 public:
  // Starts the two-step flow and returns at once.
  static void Show();

  // The ticket of the last granted request; empty once its launch has finished.
  static platform::ReviewInfo playReviewInfo();

 private:
  struct State {
    std::shared_ptr<platform::ReviewManager> _reviewManager;
    platform::ReviewInfo _playReviewInfo;
  };
  static State& state();

  static engine::Task RequestReviewFlow(std::function<void()> callback);
  static engine::Task Launching(std::function<void()> callback);
};
