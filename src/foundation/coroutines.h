#pragma once
// Deferred actions and tasks for code that has no host component of its own. Everything runs on
// the HelperMono singleton and waits in game time (standing still while the time scale is 0);
// it dies with that host. Main thread only.

#include <functional>

#include "engine/world.h"

class Coroutines {
 public:
  // Runs `action` after `delay` seconds of game time; a delay of 0 (or less) means the next frame,
  // never the calling frame. The action is called without an emptiness test: an empty one ends
  // its task with an error when it is due.
  static void ActionDelayed(std::function<void()> action, float delay);
  static void ActionDelayed(std::function<void()> action) { ActionDelayed(std::move(action), 0.0f); }

  // Starts `coroutine` on the host; its first step runs before this returns.
  static engine::TaskHandle StartCoroutine(engine::Task coroutine);
  static void StopCoroutine(engine::TaskHandle coroutine);
  // The host's scene object.
  static engine::GameObject* Helper();

  // One task with start and stop, which knows whether it is running. The object must outlive the
  // task it runs: destroying it stops the task.
  class CoroutineExtended {
   public:
    CoroutineExtended(engine::Task enumerator, bool isRun);
    ~CoroutineExtended();
    CoroutineExtended(const CoroutineExtended&) = delete;
    CoroutineExtended& operator=(const CoroutineExtended&) = delete;

    // Starts the wrapped task (logs "Coroutine is running now! Can't start!" if it is running).
    // A task runs once: after it has finished or been stopped, Start runs nothing more.
    void Start();
    // Stops and discards the wrapped task (logs "Coroutine is not running! Can't stop!" if it is
    // not running).
    void Stop();
    bool isRunning() const { return _isRunning; }

   private:
    engine::Task Wrapper(engine::Task inner);

    bool _isRunning = false;
    engine::Task _enumerator;
    engine::TaskHandle _wrapper;
  };

 private:
  static class HelperMono& CheckHelperMono();
  static engine::Task ActionDelayedTask(std::function<void()> action, float delay);
};
