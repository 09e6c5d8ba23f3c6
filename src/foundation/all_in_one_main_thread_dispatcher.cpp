#include "foundation/all_in_one_main_thread_dispatcher.h"

#include <stdexcept>

namespace {
AllInOneMainThreadDispatcher::Shared& SharedOf(engine::World& world) {
  return world.Statics<AllInOneMainThreadDispatcher::Shared>();
}
}  // namespace

void AllInOneMainThreadDispatcher::Awake() {
  shared_ = &SharedOf(world());
  self_ = this;
  if (!shared_->instance) {
    shared_->instance = this;
    world().DontDestroyOnLoad(gameObject());
  }
}

void AllInOneMainThreadDispatcher::OnDestroy() {
  if (shared_) shared_->instance.reset();
}

void AllInOneMainThreadDispatcher::Append(std::function<void()> callback) {
  // Only what Awake took on the main thread is read here: the caller may be on any thread.
  if (!shared_) throw std::logic_error("AllInOneMainThreadDispatcher: Enqueue before the dispatcher woke");
  Shared& shared = *shared_;
  std::lock_guard lock(shared.lock);
  shared.executionQueue.push_back(std::move(callback));
  shared.queued.store(shared.executionQueue.size(), std::memory_order_release);
}

void AllInOneMainThreadDispatcher::Enqueue(std::function<void()> action) { Enqueue(ActionWrapper(std::move(action))); }

void AllInOneMainThreadDispatcher::Enqueue(engine::Task task) {
  // std::function needs a copyable callable; the task travels in a shared holder.
  auto holder = std::make_shared<engine::Task>(std::move(task));
  Append([self = self_, holder] {
    // Another dispatcher may drain the queue after this one has gone; the task goes with it.
    if (AllInOneMainThreadDispatcher* d = self.get()) d->StartCoroutine(std::move(*holder));
  });
}

engine::Task AllInOneMainThreadDispatcher::ActionWrapper(std::function<void()> a) {
  a();
  co_await engine::NextFrame();
}

void AllInOneMainThreadDispatcher::Update() {
  Shared& shared = *shared_;
  // A callback enqueued meanwhile is seen at the next drain.
  if (shared.queued.load(std::memory_order_acquire) == 0) return;
  std::lock_guard lock(shared.lock);  // released also when a callback raises
  while (!shared.executionQueue.empty()) {
    std::function<void()> callback = std::move(shared.executionQueue.front());
    shared.executionQueue.pop_front();
    shared.queued.store(shared.executionQueue.size(), std::memory_order_release);
    callback();
  }
}

bool AllInOneMainThreadDispatcher::Exists() {
  engine::World* world = engine::World::Current();
  return world && SharedOf(*world).instance;
}

AllInOneMainThreadDispatcher& AllInOneMainThreadDispatcher::Instance() {
  engine::World* world = engine::World::Current();
  AllInOneMainThreadDispatcher* d = world ? SharedOf(*world).instance.get() : nullptr;
  if (!d) {
    throw std::runtime_error(
        "AllInOneMainThreadDispatcher could not find the main-thread dispatcher object in the "
        "scene. Please add the AllInOneMainThreadDispatcher object template to your scene.");
  }
  return *d;
}
