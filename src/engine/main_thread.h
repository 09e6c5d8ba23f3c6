#pragma once
// The one way from other threads to a World's main thread.
//
// The World owns a MainThreadQueue; other threads reach it through a MainThread handle, a weak
// reference taken on the main thread (World::mainThread()) and copied to wherever work arrives.
// Post queues a function that the World runs on its thread once per frame, after the Update
// hooks, in the order posted. Work that the drained functions post themselves runs in the same
// drain, after them; work that other threads post meanwhile waits for the next frame's, so that
// a busy service thread cannot hold a frame. Posting to a World that has ended, or is ending, does nothing and returns
// false; the functions still queued when the World ends are dropped without running, on the World's thread. An empty
// queue costs the frame one atomic load.
//
// A service callback that may arrive on another thread captures, on the main thread, a handle
// and a guard of what it will reach (a Ref, a weak pointer) and touches nothing else off the
// main thread: the posted function checks the guard when it runs.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

class Log;

namespace detail {
struct MainThreadState {
  std::mutex mutex;
  std::vector<std::function<void()>> queued;
  std::atomic<size_t> count{0};
  bool open = true;
  std::thread::id thread;
  // The World's thread only: a drain runs, and what its functions posted.
  bool draining = false;
  std::vector<std::function<void()>> postedByDrain;
};
}  // namespace detail

// A weak handle to a World's main-thread queue. Copyable; any thread.
class MainThread {
 public:
  MainThread() = default;

  // Queues `fn` for the World's next drain; false (and `fn` dropped here) once the World has
  // ended or when the handle is empty.
  bool Post(std::function<void()> fn) const;
  // The calling thread is the World's (the thread that made it) and the World still exists.
  bool IsCurrent() const;
  // Runs `fn` at once on the World's thread, else posts it.
  void RunOrPost(std::function<void()> fn) const;

 private:
  friend class MainThreadQueue;
  explicit MainThread(std::weak_ptr<detail::MainThreadState> state) : state_(std::move(state)) {}
  std::weak_ptr<detail::MainThreadState> state_;
};

class MainThreadQueue {
 public:
  MainThreadQueue();
  ~MainThreadQueue();
  MainThreadQueue(const MainThreadQueue&) = delete;
  MainThreadQueue& operator=(const MainThreadQueue&) = delete;

  MainThread handle() const { return MainThread(state_); }
  // Runs the queued functions in order; one that raises is logged to `log` as an error and the
  // others still run. Main thread.
  void Drain(Log& log) {
    if (state_->count.load(std::memory_order_acquire) != 0) DrainQueued(log);
  }
  // Refuses later posts and drops what is queued. Main thread.
  void Close();
  size_t size() const { return state_->count.load(std::memory_order_acquire); }

 private:
  void DrainQueued(Log& log);
  std::shared_ptr<detail::MainThreadState> state_;
};

// What a posted function may reach: `self` while `life` has not expired. For objects that are
// not scene objects (a scene object's guard is its Ref). get() is main-thread only.
template <class T>
struct LifeGuard {
  std::weak_ptr<const void> life;
  T* self = nullptr;
  T* get() const { return life.expired() ? nullptr : self; }
};

// A handler for an event that may be raised on any thread: calls `fn(object, args...)` (a
// callable or a member function) on the
// World's thread while `guard` (a Ref or a LifeGuard, taken on the main thread) still reaches the
// object; at once when raised there, else with copies of the arguments at the next drain. Off
// the main thread it touches only its own captures.
template <class Guard, class Fn>
auto OnMainThread(MainThread main, Guard guard, Fn fn) {
  return [main = std::move(main), guard = std::move(guard), fn = std::move(fn)](const auto&... args) {
    main.RunOrPost([guard, fn, args...] {
      if (auto* self = guard.get()) std::invoke(fn, *self, args...);
    });
  };
}

}  // namespace engine
