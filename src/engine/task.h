#pragma once
// Resumable tasks: C++20 coroutines advanced by the World on the main thread.
//
//   engine::Task Blink(int times) {
//     for (int i = 0; i < times; ++i) {
//       Toggle();
//       co_await engine::WaitForSeconds(0.5);
//     }
//   }
//   ...
//   StartCoroutine(Blink(3));
//
// A task is started on a host component (Component::StartCoroutine); its first step runs before
// StartCoroutine returns, and later steps run in the World's task phase after the wait it
// awaited has elapsed. A task dies with its host component, or when the host's object is
// deactivated; its frame is destroyed at once (or, if it is running, as soon as it suspends).
//
// Waits, and when they resume:
//   NextFrame()               the next frame's task phase (never the current frame)
//   WaitForSeconds(s)         the first task phase at which game time >= start + s; game time
//                             stands still at time scale 0. s <= 0 means the next frame.
//   WaitForSecondsRealtime(s) the same in unscaled real time
//   WaitUntil(pred)           at once if pred() is already true; otherwise the first task phase,
//                             from the next frame on, at which pred() is true (polled each frame);
//                             awaited as a named object (see below)
//   WaitForFixedUpdate()      after the next fixed step's FixedUpdate hooks
//   WaitForEndOfFrame()       the end-of-frame phase of this frame (the next frame's, if awaited
//                             during the end-of-frame phase)
//   co_await OtherTask()      runs the other task nested: its first step runs now, and the
//                             awaiting task continues in the same frame once it has finished,
//                             rethrowing any exception it ended with.
//
// Waits are values and may be awaited again (`auto tick = WaitForSeconds(5); co_await tick;`).
// Write tasks as member functions or free functions taking parameters by value: the captures of
// a coroutine lambda die with the lambda.
//
// An exception that escapes a task ends that task. In the first step, which runs inside
// StartCoroutine, it then propagates to the caller of StartCoroutine; in a later step the World
// logs it as an error and nothing else is affected.

#include <coroutine>
#include <exception>
#include <functional>
#include <utility>

namespace engine {

class Task;

namespace detail {

enum class WaitKind : unsigned char { NextFrame, GameTime, RealTime, Until, FixedUpdate, EndOfFrame };

// Parks the task that is running now on this thread until the wait elapses; `h` is the
// coroutine to resume then. Defined by the World's scheduler.
void ParkCurrentTask(std::coroutine_handle<> h, WaitKind kind, double seconds, const std::function<bool()>* until);

struct TaskPromise {
  std::coroutine_handle<> continuation;
  std::exception_ptr error;

  Task get_return_object() noexcept;
  std::suspend_always initial_suspend() noexcept { return {}; }
  auto final_suspend() noexcept {
    struct FinalAwaiter {
      bool await_ready() const noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<TaskPromise> h) noexcept {
        std::coroutine_handle<> next = h.promise().continuation;
        return next ? next : std::noop_coroutine();
      }
      void await_resume() const noexcept {}
    };
    return FinalAwaiter{};
  }
  void return_void() noexcept {}
  void unhandled_exception() noexcept { error = std::current_exception(); }
};

}  // namespace detail

class [[nodiscard]] Task {
 public:
  using promise_type = detail::TaskPromise;
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) noexcept : handle_(h) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { Reset(); }

  explicit operator bool() const noexcept { return static_cast<bool>(handle_); }

  // Hands the coroutine frame to the scheduler, which owns it from then on.
  Handle Release() noexcept { return std::exchange(handle_, {}); }

  auto operator co_await() && noexcept {
    struct NestedAwaiter {
      Handle child;
      bool await_ready() const noexcept { return !child || child.done(); }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<> parent) noexcept {
        child.promise().continuation = parent;
        return child;
      }
      void await_resume() const {
        if (child && child.promise().error) std::rethrow_exception(child.promise().error);
      }
    };
    return NestedAwaiter{handle_};
  }

 private:
  void Reset() noexcept {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  Handle handle_;
};

inline Task detail::TaskPromise::get_return_object() noexcept {
  return Task(std::coroutine_handle<TaskPromise>::from_promise(*this));
}

namespace detail {
struct TimedWait {
  WaitKind kind;
  double seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const { ParkCurrentTask(h, kind, seconds, nullptr); }
  void await_resume() const noexcept {}
};
}  // namespace detail

inline detail::TimedWait NextFrame() { return {detail::WaitKind::NextFrame, 0.0}; }
inline detail::TimedWait WaitForFixedUpdate() { return {detail::WaitKind::FixedUpdate, 0.0}; }
inline detail::TimedWait WaitForEndOfFrame() { return {detail::WaitKind::EndOfFrame, 0.0}; }
inline detail::TimedWait WaitForSeconds(double seconds) {
  return {seconds > 0 ? detail::WaitKind::GameTime : detail::WaitKind::NextFrame, seconds};
}
inline detail::TimedWait WaitForSecondsRealtime(double seconds) {
  return {seconds > 0 ? detail::WaitKind::RealTime : detail::WaitKind::NextFrame, seconds};
}

// Awaited as a named object only:
//
//   engine::WaitUntil ready([this] { return isReady(); });
//   co_await ready;
//
// `co_await WaitUntil([...] {...})` does not compile, on purpose: this compiler destroys a lambda
// that is a temporary of a co_await expression twice, which frees its captures early.
class WaitUntil {
 public:
  explicit WaitUntil(std::function<bool()> predicate) : predicate_(std::move(predicate)) {}
  WaitUntil(const WaitUntil&) = delete;
  WaitUntil& operator=(const WaitUntil&) = delete;

  auto operator co_await() const& noexcept {
    struct Awaiter {
      const std::function<bool()>* predicate;
      bool await_ready() const { return (*predicate)(); }
      void await_suspend(std::coroutine_handle<> h) const {
        detail::ParkCurrentTask(h, detail::WaitKind::Until, 0.0, predicate);
      }
      void await_resume() const noexcept {}
    };
    return Awaiter{&predicate_};
  }
  void operator co_await() const&& = delete;

 private:
  std::function<bool()> predicate_;
};

// Names a started task so that it can be stopped; zero names none.
struct TaskHandle {
  unsigned long long id = 0;
  explicit operator bool() const { return id != 0; }
  friend bool operator==(TaskHandle, TaskHandle) = default;
};

}  // namespace engine
