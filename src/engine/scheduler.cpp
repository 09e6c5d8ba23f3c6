/*
 * Runs coroutine tasks and resumes each when its wait is over. Start runs a task's first step at
 * once; a wait inside it reaches Park, which files an entry on a list or timer heap by the kind of
 * wait. Each frame BeginFrame makes the parked lists ready, RunFrameTasks resumes what is due, and
 * RunEndOfFrame works out whether the next frame can skip the lists. A task that completes, is
 * stopped or has a failing wait condition leaves through Finish, while DestroyAll drops whatever
 * remains.
 */
#include "engine/scheduler.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "engine/world.h"

namespace engine::detail {
namespace {
std::string DescribeError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}
}  // namespace

void ParkCurrentTask(std::coroutine_handle<> h, WaitKind kind, double seconds, const std::function<bool()>* until) {
  World* world = World::Current();
  // Checked in every build: a wait with nothing to resume it would never return. The error is
  // raised into the awaiting coroutine, as any error of a task is.
  if (!world) throw std::logic_error("a wait was awaited on a thread with no current World");
  world->scheduler_->Park(h, kind, seconds, until);
}

Scheduler::~Scheduler() { DestroyAll(); }

TaskHandle Scheduler::Start(Component& host, Task task) {
  if (!task) return {};
  auto state = std::make_unique<TaskState>();
  state->id = nextId_++;
  state->host = &host;
  state->root = task.Release();
  state->resumePoint = state->root;
  TaskState& t = *state;
  // Registered here and on the host before the first step, because a Stop or an end during that
  // step looks the task up in both places. `t` stays valid, as the map moves only the pointer to
  // it.
  tasks_.emplace(t.id, std::move(state));
  host.extras().tasks.push_back(t.id);
  // Copied out before Resume, which may finish the task and free `t`.
  const TaskHandle handle{t.id};
  Resume(t, /*firstStep=*/true);
  return handle;
}

void Scheduler::Stop(uint64_t id) {
  auto it = tasks_.find(id);
  if (it == tasks_.end()) return;
  TaskState& t = *it->second;
  // A coroutine may be destroyed only while suspended, so a task that is running, or has started
  // the one that is, can only be marked here; Resume finishes it.
  if (t.running) {
    // Destroyed as soon as it suspends; from now on it belongs to no host, which may be gone by
    // then.
    t.cancelled = true;
    DetachFromHost(t);
    return;
  }
  Finish(id);
}

void Scheduler::Park(std::coroutine_handle<> h, WaitKind kind, double seconds, const std::function<bool()>* until) {
  if (!current_) throw std::logic_error("a wait was awaited outside a task started by StartCoroutine");
  TaskState& t = *current_;
  // The innermost coroutine that awaits, which may be nested below `root`; resuming continues
  // there.
  t.resumePoint = h;
  t.parked = true;
  t.parkedOn = kind;
  // Only the pointer is kept, so the condition must outlive the wait.
  t.until = until;
  // The new number outdates earlier entries: once a task parks as 5, a leftover entry with 4 fails
  // the check in Live.
  const Parked entry{t.id, ++t.seq};
  switch (kind) {
    case WaitKind::NextFrame:
      nextFrameParked_.push_back(entry);
      listsIdle_ = false;
      break;
    // Stored as an absolute time: 1.5 seconds asked for at time 10 is due at 11.5. listsIdle_ can
    // stay set, since RunFrameTasks looks at the heap tops regardless.
    case WaitKind::GameTime: gameTimers_.push({world_.time() + seconds, nextOrder_++, entry.id, entry.seq}); break;
    case WaitKind::RealTime:
      realTimers_.push({world_.realtimeSinceStartup() + seconds, nextOrder_++, entry.id, entry.seq});
      break;
    case WaitKind::Until:
      untilParked_.push_back({&t, entry.seq});
      listsIdle_ = false;
      break;
    case WaitKind::FixedUpdate:
      fixed_.push_back(entry);
      listsIdle_ = false;
      break;
    case WaitKind::EndOfFrame:
      endOfFrame_.push_back(entry);
      listsIdle_ = false;
      break;
  }
}

TaskState* Scheduler::Live(uint64_t id, uint32_t seq) {
  auto it = tasks_.find(id);
  if (it == tasks_.end()) return nullptr;
  TaskState* t = it->second.get();
  return t->parked && t->seq == seq ? t : nullptr;
}

void Scheduler::Resume(TaskState& t, bool firstStep) {
  t.parked = false;
  t.running = true;
  // Resumes nest when a running task starts another, so the outer task must become current again
  // afterwards for its own next wait.
  TaskState* previous = current_;
  current_ = &t;
  t.resumePoint.resume();
  current_ = previous;
  t.running = false;
  if (t.root.done()) {
    // `error` is a copy, as Finish destroys the frame that holds the promise.
    if (std::exception_ptr error = t.root.promise().error; error && firstStep) {
      // The first step runs inside StartCoroutine: its error goes to the caller.
      Finish(t.id);
      std::rethrow_exception(error);
    }
    if (t.root.promise().error) {
      const char* host = t.host ? t.host->typeName() : "a stopped task";
      world_.log().Error(std::string("Exception in a task of ") + host + ": " + DescribeError(t.root.promise().error));
    }
    Finish(t.id);
  } else if (t.cancelled) {
    // Stopped during its own step. It may have parked since, and Finish discards that wait as
    // well.
    Finish(t.id);
  }
}

void Scheduler::Finish(uint64_t id) {
  auto it = tasks_.find(id);
  if (it == tasks_.end()) return;
  // Out of the map before its frame is destroyed, so a destructor in the frame that stops this id
  // again finds nothing.
  std::unique_ptr<TaskState> state = std::move(it->second);
  tasks_.erase(it);
  if (state->parked && (state->parkedOn == WaitKind::GameTime || state->parkedOn == WaitKind::RealTime)) {
    // A priority queue cannot drop an entry from its middle, so the timer stays behind and is only
    // counted.
    ++staleTimers_;
    listsIdle_ = false;  // the next frame may sweep the heaps
  }
  if (state->parked && state->parkedOn == WaitKind::Until) {
    // Its entry is on exactly one condition list, or on the one the poll is running over.
    const auto same = [&state](const Polled& p) { return p.task == state.get(); };
    // These entries hold a raw pointer to the task, so they must go before it is freed.
    std::erase_if(untilParked_, same);
    std::erase_if(untilReady_, same);
  }
  state->parked = false;
  DetachFromHost(*state);
  // Destroying the root frame destroys the nested tasks it is awaiting.
  state->root.destroy();
  if (polling_) endedWhilePolling_.push_back(std::move(state));
}

void Scheduler::DetachFromHost(TaskState& t) {
  if (!t.host) return;
  auto& ids = t.host->extras().tasks;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] == t.id) {
      // Filling the gap with the last id avoids shifting the rest; the order of a host's ids is
      // not kept.
      ids[i] = ids.back();
      ids.pop_back();
      break;
    }
  }
  t.host = nullptr;
}

void Scheduler::BeginFrameLists() {
  // A task that parks for the next frame while this one runs lands on the parked list, and so
  // waits for the next BeginFrame.
  nextFrameReady_.insert(nextFrameReady_.end(), nextFrameParked_.begin(), nextFrameParked_.end());
  nextFrameParked_.clear();
  untilReady_.insert(untilReady_.end(), untilParked_.begin(), untilParked_.end());
  untilParked_.clear();
  // Sweeps only when stale entries pass the limit and make up over half of both heaps: of 4000
  // entries, 1500 stale ones stay and 2100 are swept.
  if (staleTimers_ > kStaleTimersKept && staleTimers_ * 2 > gameTimers_.size() + realTimers_.size()) {
    DropStaleTimers(gameTimers_);
    DropStaleTimers(realTimers_);
    staleTimers_ = 0;
  }
}

void Scheduler::RunList(std::vector<Parked>& list) {
  if (list.empty()) return;
  // The entries end up in the local `due`, so a task that parks on the same list again is left for
  // the next pass instead of growing the vector being iterated.
  scratch_.swap(list);
  std::vector<Parked> due;
  due.swap(scratch_);
  for (const Parked& p : due) {
    // Checked just before each resume, since an earlier task in the pass may have stopped this
    // one.
    if (TaskState* t = Live(p.id, p.seq)) Resume(*t);
  }
  due.clear();
  if (scratch_.empty()) scratch_.swap(due);  // keep the allocation
}

void Scheduler::RunTimers(TimerHeap& heap, double now) {
  // A timer set while this phase runs waits for a later frame, however short it is.
  const uint64_t setBeforeNow = nextOrder_;
  // With nextOrder_ at 7 on entry, a task that wakes and waits 0 seconds again gets order 7 or
  // higher and ends the loop instead of spinning in it.
  while (!heap.empty() && heap.top().due <= now + kTimeEpsilon && heap.top().order < setBeforeNow) {
    // Copied and popped first, because the resumed task may push onto this heap.
    const Timer timer = heap.top();
    heap.pop();
    if (TaskState* t = Live(timer.id, timer.seq)) {
      Resume(*t);
    } else if (staleTimers_ > 0) {
      // The entry Finish counted has now left the heap; the test above keeps the unsigned count
      // from wrapping.
      --staleTimers_;
    }
  }
}

void Scheduler::DropStaleTimers(TimerHeap& heap) {
  std::vector<Timer> keep;
  while (!heap.empty()) {
    if (Live(heap.top().id, heap.top().seq)) keep.push_back(heap.top());
    heap.pop();
  }
  // The kept timers retain their due time and order, so they fire in the same sequence as before.
  for (const Timer& t : keep) heap.push(t);
}

void Scheduler::PollUntil() {
  // The two lists trade places each frame and keep their capacity: polling allocates nothing.
  std::vector<Polled>& polling = untilPolling_;
  // Leaves untilReady_ empty to collect the conditions that are still false, while the loop runs
  // over the other vector.
  polling.swap(untilReady_);
  polling_ = true;
  for (const Polled& p : polling) {
    TaskState* t = p.task;
    if (!t->parked || t->seq != p.seq) continue;  // ended, or resumed and parked again, meanwhile
    bool ready = false;
    try {
      ready = (*t->until)();
    } catch (const std::exception& e) {
      world_.log().Error(std::string("Exception in a wait condition of ") +
                         (t->host ? t->host->typeName() : "a stopped task") + ": " + e.what());
      // A condition that throws ends its task; the error is logged and not raised into the
      // coroutine.
      Finish(t->id);
      continue;
    }
    if (ready) {
      Resume(*t);
    } else {
      untilReady_.push_back(p);
    }
  }
  polling.clear();
  polling_ = false;
  // Freed only now that no polled entry points at these tasks.
  endedWhilePolling_.clear();
}

void Scheduler::EndFrameLists() {
  RunList(endOfFrame_);
  // Worked out after the end-of-frame tasks have run, as they may have parked again. Too many
  // stale timers also keep the flag down, so that BeginFrameLists gets to sweep them.
  listsIdle_ = nextFrameParked_.empty() && nextFrameReady_.empty() && untilParked_.empty() && untilReady_.empty() &&
               fixed_.empty() && endOfFrame_.empty() && staleTimers_ <= kStaleTimersKept;
}

void Scheduler::DestroyAll() {
  // Takes one task at a time from a fresh begin(), since destroying a frame runs destructors that
  // may change the map.
  while (!tasks_.empty()) {
    std::unique_ptr<TaskState> state = std::move(tasks_.begin()->second);
    tasks_.erase(tasks_.begin());
    // The host's whole list can go at once: its other tasks are destroyed by this loop too.
    if (state->host && state->host->extras_) state->host->extras_->tasks.clear();
    state->parked = false;
    state->root.destroy();
    if (polling_) endedWhilePolling_.push_back(std::move(state));
  }
  nextFrameParked_.clear();
  nextFrameReady_.clear();
  untilParked_.clear();
  untilReady_.clear();
  fixed_.clear();
  endOfFrame_.clear();
  gameTimers_ = {};
  realTimers_ = {};
  staleTimers_ = 0;
}

}  // namespace engine::detail
