#pragma once
// The World's task scheduler (internal to the engine). Sleeping tasks sit in timer heaps or
// per-kind lists and cost nothing per frame until due; only WaitUntil predicates are polled.
// Every parked entry carries the task's id and park sequence number, so an entry left behind by
// a task that was stopped or has moved on is recognised and skipped.

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <queue>
#include <unordered_map>
#include <vector>

#include "engine/task.h"

namespace engine {
class World;
class Component;
}  // namespace engine

namespace engine::detail {

struct TaskState {
  uint64_t id = 0;
  Component* host = nullptr;
  std::coroutine_handle<TaskPromise> root;
  std::coroutine_handle<> resumePoint;
  const std::function<bool()>* until = nullptr;
  uint32_t seq = 0;
  WaitKind parkedOn = WaitKind::NextFrame;
  bool parked = false;
  bool running = false;
  bool cancelled = false;
};

class Scheduler {
 public:
  explicit Scheduler(World& world) : world_(world) {}
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  TaskHandle Start(Component& host, Task task);
  void Stop(uint64_t id);
  void Park(std::coroutine_handle<> h, WaitKind kind, double seconds, const std::function<bool()>* until);

  // The per-frame phases, inline: while no task waits on a list (listsIdle_), a frame tests one
  // flag and the tops of the two timer heaps, and makes no call.
  void BeginFrame() {
    if (!listsIdle_) BeginFrameLists();
  }
  // `time` and `realTime` are the World's game and real time of the frame.
  void RunFrameTasks(double time, double realTime) {
    if (!listsIdle_ && !nextFrameReady_.empty()) RunList(nextFrameReady_);
    if (TimerDue(gameTimers_, time)) RunTimers(gameTimers_, time);
    if (TimerDue(realTimers_, realTime)) RunTimers(realTimers_, realTime);
    if (!listsIdle_ && !untilReady_.empty()) PollUntil();
  }
  void RunFixedStep() {
    if (!listsIdle_ && !fixed_.empty()) RunList(fixed_);
  }
  // No task waits for a fixed step.
  bool fixedIdle() const { return listsIdle_ || fixed_.empty(); }
  // Runs the end-of-frame waits, then notes whether every list is empty.
  void RunEndOfFrame() {
    if (!listsIdle_) EndFrameLists();
  }
  // Destroys every task frame without resuming it.
  void DestroyAll();

  size_t count() const { return tasks_.size(); }
  bool hasCurrent() const { return current_ != nullptr; }

 private:
  struct Parked {
    uint64_t id;
    uint32_t seq;
  };
  // A task waiting on a condition, held directly: the condition lists are polled every frame, so
  // they skip the task lookup. Finish takes a task's entry off them (see there).
  struct Polled {
    TaskState* task;
    uint32_t seq;
  };
  struct Timer {
    double due;
    uint64_t order;
    uint64_t id;
    uint32_t seq;
    bool operator>(const Timer& o) const { return due != o.due ? due > o.due : order > o.order; }
  };
  using TimerHeap = std::priority_queue<Timer, std::vector<Timer>, std::greater<Timer>>;

  // Accumulated frame times carry rounding error; a timer due within this much of now is due.
  static constexpr double kTimeEpsilon = 1e-7;
  // Entries of stopped tasks left in the timer heaps before they are swept.
  static constexpr size_t kStaleTimersKept = 1024;

  static bool TimerDue(const TimerHeap& heap, double now) {
    return !heap.empty() && heap.top().due <= now + kTimeEpsilon;
  }
  void BeginFrameLists();
  void PollUntil();
  void EndFrameLists();

  TaskState* Live(uint64_t id, uint32_t seq);
  void Resume(TaskState& t, bool firstStep = false);
  void Finish(uint64_t id);
  void DetachFromHost(TaskState& t);
  void RunTimers(TimerHeap& heap, double now);
  void RunList(std::vector<Parked>& list);
  void DropStaleTimers(TimerHeap& heap);

  World& world_;
  std::unordered_map<uint64_t, std::unique_ptr<TaskState>> tasks_;
  TaskState* current_ = nullptr;
  uint64_t nextId_ = 1;
  uint64_t nextOrder_ = 0;
  std::vector<Parked> nextFrameParked_;
  std::vector<Parked> nextFrameReady_;
  std::vector<Polled> untilParked_;
  std::vector<Polled> untilReady_;
  std::vector<Polled> untilPolling_;  // the frame's poll runs over it; empty between polls
  // Tasks ended while the poll runs over them: kept (ended, not parked) until the poll is over,
  // so that its entries for them stay readable.
  std::vector<std::unique_ptr<TaskState>> endedWhilePolling_;
  bool polling_ = false;
  std::vector<Parked> fixed_;
  std::vector<Parked> endOfFrame_;
  std::vector<Parked> scratch_;
  TimerHeap gameTimers_;
  TimerHeap realTimers_;
  size_t staleTimers_ = 0;
  // No task waits on a list and no sweep of the timer heaps is due. Cleared by every Park to a
  // list and by a stopped timer; set again at the end of a frame that finds it so.
  bool listsIdle_ = false;
};

}  // namespace engine::detail
