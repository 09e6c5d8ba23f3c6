#pragma once
// Moves work from other threads onto the main thread. Enqueue may be called from any thread on a
// dispatcher obtained on the main thread; every enabled dispatcher component drains the one
// process-wide queue in its Update, first in, first out. Callbacks run with the queue's lock
// held: work that a callback enqueues from the main thread runs in the same drain, and other
// threads that enqueue meanwhile wait for the drain to finish. A callback that raises ends the
// drain (the lock is released); the callbacks still queued run at the next frame. A drain of
// an empty queue reads one atomic count and takes no lock.

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "engine/world.h"

class AllInOneMainThreadDispatcher : public engine::Component {
 public:
  AllInOneMainThreadDispatcher() = default;
  AllInOneMainThreadDispatcher(const AllInOneMainThreadDispatcher& other) : Component(other) {}

  // Runs `action` on the main thread at the next drain, through the task ActionWrapper (the
  // action, then one frame's wait). Any thread.
  void Enqueue(std::function<void()> action);
  // Starts `task` on this dispatcher at the next drain. Any thread.
  void Enqueue(engine::Task task);

  static bool Exists();
  // The registered dispatcher; raises std::runtime_error when there is none.
  static AllInOneMainThreadDispatcher& Instance();

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

  // The process-wide queue and registration.
  struct Shared {
    std::recursive_mutex lock;
    std::deque<std::function<void()>> executionQueue;
    std::atomic<size_t> queued{0};  // executionQueue.size(), readable without the lock
    engine::Ref<AllInOneMainThreadDispatcher> instance;
  };

 private:
  engine::Task ActionWrapper(std::function<void()> a);
  void Append(std::function<void()> callback);

  // Taken on the main thread in Awake, so that other threads reach them without the World.
  Shared* shared_ = nullptr;
  engine::Ref<AllInOneMainThreadDispatcher> self_;
};
