#pragma once
// The time plumbing of the simulated services: jobs scheduled at a time, run in order once due.
//
// A job is due at a pump whose time is at most `epsilon` short of its due time (and, with
// `laterFrame`, whose frame is after the one that scheduled it). A pump takes every job that is
// due, in order of due time and then of scheduling, and runs them as one batch; a job that a job
// of the batch schedules runs at a later pump, never in the same batch. A job that raises is
// logged as an error (when a log is set) and the rest of the batch still runs.
//
// Where a batch runs is the pump's choice (Delivery):
// - MainThread: inside the pump.
// - Joined: on a thread the pump starts and joins before it returns (or at FinishRun): the jobs
//   really run off the main thread, yet the order of events is fixed.
// - Concurrent: on the queue's own delivery thread, while the main thread goes on with its
//   frames. Batches run in the order they were handed over.
//
// Schedule, size and Quiesce may be called from any thread. BeginRun, FinishRun and Run are for
// one thread at a time (the pump's). An idle pump reads one atomic and takes no lock.
//
// Destruction waits for the batches already handed to the delivery thread and drops the jobs
// still queued: a fake declares its queue last, so that no job outlives the state it touches.
//
// The queues of one World's fakes share a ServicesClock (given by the services' pump): each
// lowers its wake to the due time of every job it schedules, so that the pump can tell from one
// atomic that no queue has anything due in a frame.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace engine {
class Log;
}

namespace sim {

enum class Delivery { MainThread, Joined, Concurrent };

// What the simulated services of one World share, read on any thread without a lock. Shared by
// the pump, the fakes and their queues, so that a fake that outlives its World still reads it.
struct ServicesClock {
  // A queue's job may be due at most this much before its due time (at least every queue's
  // epsilon): the pump visits the queues once the frame's time is within this of `wake`.
  static constexpr double kSlack = 1e-6;

  // The World's real time and frame number as of the latest frame whose pumps ran (every batch
  // is handed out by such a frame): the time that work running off the main thread reads.
  std::atomic<double> now{0};
  std::atomic<int64_t> frame{0};
  // At most the earliest due time queued on any of the queues (infinity when none is known).
  std::atomic<double> wake{std::numeric_limits<double>::infinity()};

  void Lower(double due) {
    double current = wake.load();
    while (due < current && !wake.compare_exchange_weak(current, due)) {
    }
  }
};

class DueQueue {
 public:
  using Job = std::function<void()>;

  struct Options {
    // The first words of the log line of a job that raises ("SimHttpClient: a completion raised").
    std::string failureText = "DueQueue: a job raised";
    double epsilon = 1e-9;
    bool laterFrame = false;
  };

  explicit DueQueue(Options options);
  ~DueQueue();
  DueQueue(const DueQueue&) = delete;
  DueQueue& operator=(const DueQueue&) = delete;

  // Where raising jobs are reported; null (the default) reports nowhere. Set before the first run.
  void SetLog(engine::Log* log) { log_ = log; }
  // The clock whose wake this queue lowers from now on (for the jobs already queued too). Any
  // thread.
  void SetClock(std::shared_ptr<ServicesClock> clock);

  // `frame` is the scheduling frame, read only with `laterFrame`.
  void Schedule(double due, int64_t frame, Job job);

  // Takes the jobs due at (`now`, `frame`) and starts them as `how` says; false when none was due.
  // A Joined batch runs until FinishRun (the next BeginRun and destruction finish it too).
  bool BeginRun(double now, int64_t frame, Delivery how);
  void FinishRun();
  // BeginRun, then FinishRun.
  bool Run(double now, int64_t frame, Delivery how) {
    const bool ran = BeginRun(now, frame, how);
    FinishRun();
    return ran;
  }

  // Jobs scheduled and not yet taken by a run.
  size_t size() const;
  // The earliest due time queued; infinity when none. Any thread, without a lock.
  double nextDue() const { return nextDue_.load(); }
  // A run at `now` may find a job due (one scheduled in this frame may still wait, with
  // `laterFrame`). Any thread, without a lock.
  bool MayBeDue(double now) const { return nextDue() <= now + options_.epsilon; }
  // Waits until the delivery thread has run every batch handed to it. Not from a job.
  void Quiesce();

 private:
  using Key = std::pair<double, uint64_t>;  // due time, scheduling order
  struct Entry {
    int64_t frame;
    Job job;
  };
  using Batch = std::vector<Job>;

  void RunBatch(Batch& batch) const;
  void DeliveryLoop();

  const Options options_;
  engine::Log* log_ = nullptr;

  // The earliest due time queued (infinity when none), read without the lock.
  std::atomic<double> nextDue_{std::numeric_limits<double>::infinity()};
  mutable std::mutex mutex_;
  std::map<Key, Entry> jobs_;
  uint64_t nextOrder_ = 0;
  std::shared_ptr<ServicesClock> clock_;

  std::thread joined_;

  // The Concurrent delivery thread, started by its first batch.
  std::mutex deliveryMutex_;
  std::condition_variable deliveryWake_;
  std::condition_variable deliveryIdle_;
  std::deque<Batch> handed_;
  bool running_ = false;  // the delivery thread is inside a batch
  bool stopping_ = false;
  std::thread delivery_;
};

}  // namespace sim
