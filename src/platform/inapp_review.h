#pragma once
// The store's in-app review service: a manager that asks for a review ticket and, with a ticket,
// presents the review card over the game. Whether the card appears and whether the player rates
// is the service's own affair and is never reported back.
//
// Threads: every call is made on the main thread and returns at once with an operation that
// completes later. The service completes an operation once, on any thread; the caller polls it
// from the main thread (isDone with acquire order: once it reads true, the result reads as set).

#include <atomic>
#include <cstdint>
#include <memory>

namespace platform {

// In the service's order.
enum class ReviewErrorCode : int {
  NoError = 0,
  ErrorRequestingFlow = 1,
  ErrorLaunchingFlow = 2,
  PlayStoreNotFound = 3,
};

// "NoError", "ErrorRequestingFlow", ...; "?" for a value outside the list.
const char* ReviewErrorCodeName(ReviewErrorCode code);

// The ticket a granted request carries; a launch uses it once.
struct ReviewInfo {
  uint64_t id = 0;  // 0: no ticket
  explicit operator bool() const { return id != 0; }
};

// An asynchronous operation of the service.
class ReviewOperation {
 public:
  bool isDone() const { return done_.load(std::memory_order_acquire); }
  // NoError until done.
  ReviewErrorCode error() const { return isDone() ? error_ : ReviewErrorCode::NoError; }
  bool isSuccessful() const { return isDone() && error_ == ReviewErrorCode::NoError; }
  // The ticket of a granted request; none for a launch or a failure.
  ReviewInfo result() const { return isDone() ? result_ : ReviewInfo{}; }

  // For the service: completes the operation; a later call changes nothing. Any thread, one at a
  // time.
  void Complete(ReviewErrorCode error, ReviewInfo result = {}) {
    if (done_.load(std::memory_order_relaxed)) return;
    error_ = error;
    result_ = error == ReviewErrorCode::NoError ? result : ReviewInfo{};
    done_.store(true, std::memory_order_release);
  }

 private:
  std::atomic<bool> done_{false};
  ReviewErrorCode error_ = ReviewErrorCode::NoError;
  ReviewInfo result_;
};

class ReviewManager {
 public:
  virtual ~ReviewManager() = default;
  // Asks for a ticket: the operation completes with one (result) or an error code.
  virtual std::shared_ptr<ReviewOperation> RequestReviewFlow() = 0;
  // Presents the review card for `ticket`: the operation completes with no value or an error code.
  virtual std::shared_ptr<ReviewOperation> LaunchReviewFlow(ReviewInfo ticket) = 0;
};

class InAppReview {
 public:
  virtual ~InAppReview() = default;
  virtual std::shared_ptr<ReviewManager> CreateManager() = 0;

 protected:
  InAppReview() = default;
  InAppReview(const InAppReview&) = delete;
  InAppReview& operator=(const InAppReview&) = delete;
};

}  // namespace platform
