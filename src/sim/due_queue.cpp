/*
 * Waiting jobs sit in a map keyed by due time and scheduling number. A pump moves the due ones out
 * under mutex_ and runs them after releasing it, so a job may itself call Schedule. Concurrent
 * batches pass through handed_, under the separate deliveryMutex_, to one thread started on first
 * use.
 */
#include "sim/due_queue.h"

#include <exception>
#include <stdexcept>

#include "engine/log.h"

namespace sim {

namespace {
constexpr double kNever = std::numeric_limits<double>::infinity();
}

DueQueue::DueQueue(Options options) : options_(std::move(options)) {}

DueQueue::~DueQueue() {
  FinishRun();
  {
    std::lock_guard lock(deliveryMutex_);
    // Set under the mutex: otherwise the delivery thread could check its condition, miss the
    // notify and sleep on, hanging the join.
    stopping_ = true;
  }
  deliveryWake_.notify_all();
  if (delivery_.joinable()) delivery_.join();
}

void DueQueue::SetClock(std::shared_ptr<ServicesClock> clock) {
  // The pump visits queues only within kSlack of the wake, so a job due earlier than that would be
  // missed until later.
  if (options_.epsilon > ServicesClock::kSlack) {
    throw std::logic_error("DueQueue: an epsilon wider than the services clock's slack");
  }
  std::lock_guard lock(mutex_);
  clock_ = std::move(clock);
  if (clock_ && !jobs_.empty()) clock_->Lower(jobs_.begin()->first.first);
}

void DueQueue::Schedule(double due, int64_t frame, Job job) {
  std::lock_guard lock(mutex_);
  // The counter keeps keys unique: two jobs due at 5.0 get (5.0, 0) and (5.0, 1), and run in that
  // order.
  jobs_.emplace(Key{due, nextOrder_++}, Entry{frame, std::move(job)});
  nextDue_.store(jobs_.begin()->first.first);
  // After nextDue_: a pump that resets the wake and then reads nextDue_ sees this job either way.
  if (clock_) clock_->Lower(due);
}

size_t DueQueue::size() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

bool DueQueue::BeginRun(double now, int64_t frame, Delivery how) {
  // Assigning to a std::thread that is still joinable terminates the program, so joined_ is joined
  // before its reuse below.
  FinishRun();
  const double limit = now + options_.epsilon;
  if (nextDue_.load(std::memory_order_acquire) > limit) return false;
  Batch batch;
  {
    std::lock_guard lock(mutex_);
    for (auto it = jobs_.begin(); it != jobs_.end() && it->first.first <= limit;) {
      // With laterFrame, a job scheduled in frame 7 is passed over at frame 7 and can run from
      // frame 8.
      if (options_.laterFrame && it->second.frame >= frame) {
        ++it;  // scheduled in this frame: it waits for the next one
        continue;
      }
      batch.push_back(std::move(it->second.job));
      it = jobs_.erase(it);
    }
    // Stored under mutex_, so it cannot overwrite the lower value of a simultaneous Schedule.
    nextDue_.store(jobs_.empty() ? kNever : jobs_.begin()->first.first, std::memory_order_release);
  }
  if (batch.empty()) return false;
  switch (how) {
    case Delivery::MainThread: RunBatch(batch); break;
    case Delivery::Joined:
      joined_ = std::thread([this, batch = std::move(batch)]() mutable { RunBatch(batch); });
      break;
    case Delivery::Concurrent: {
      std::lock_guard lock(deliveryMutex_);
      handed_.push_back(std::move(batch));
      if (!delivery_.joinable()) delivery_ = std::thread([this] { DeliveryLoop(); });
      deliveryWake_.notify_one();
      break;
    }
  }
  return true;
}

void DueQueue::FinishRun() {
  if (joined_.joinable()) joined_.join();
}

void DueQueue::Quiesce() {
  std::unique_lock lock(deliveryMutex_);
  // An empty handed_ is not enough, since a batch is popped before it runs.
  deliveryIdle_.wait(lock, [this] { return handed_.empty() && !running_; });
}

void DueQueue::RunBatch(Batch& batch) const {
  for (Job& job : batch) {
    try {
      job();
    } catch (const std::exception& e) {
      if (log_) log_->Error(options_.failureText + ": " + e.what());
    } catch (...) {
      if (log_) log_->Error(options_.failureText);
    }
  }
}

void DueQueue::DeliveryLoop() {
  std::unique_lock lock(deliveryMutex_);
  for (;;) {
    deliveryWake_.wait(lock, [this] { return stopping_ || !handed_.empty(); });
    if (handed_.empty()) return;  // stopping, and everything handed over has run
    Batch batch = std::move(handed_.front());
    handed_.pop_front();
    running_ = true;
    lock.unlock();
    RunBatch(batch);
    batch.clear();  // the jobs' captures die on this thread, before the queue reports idle
    lock.lock();
    running_ = false;
    deliveryIdle_.notify_all();
  }
}

}  // namespace sim
