/*
 * Runs the registered pump functions of one World from a single component's Update. Plain pumps
 * run every frame, whereas pumps with a DueQueue run only when the wake time in the shared clock_
 * has come, so idle queues cost one comparison a frame. Add returns a Registration that removes
 * its pump through Reset. Adding and removing are allowed while the pumps run: RunPumps applies
 * both to the list after its loop.
 */
#include "sim/sim_services_pump.h"

#include <exception>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace sim {

namespace {
struct PumpSlot {
  engine::Ref<SimServicesPump> pump;
};
}  // namespace

SimServicesPump& SimServicesPump::Of(engine::World& world) {
  PumpSlot& slot = world.Statics<PumpSlot>();
  if (SimServicesPump* existing = slot.pump.get()) return *existing;
  engine::GameObject* object = world.CreateGameObject(kObjectName);
  world.DontDestroyOnLoad(object);
  SimServicesPump* pump = object->AddComponent<SimServicesPump>();
  // Sets the time at once, so that a queue added before the first Update doesn't read an unset
  // clock.
  pump->clock_->now.store(world.realtimeSinceStartup(), std::memory_order_relaxed);
  pump->clock_->frame.store(world.frameCount(), std::memory_order_relaxed);
  slot.pump = pump;
  return *pump;
}

SimServicesPump::Registration::Registration(Registration&& other) noexcept
    : pump_(std::move(other.pump_)), id_(std::exchange(other.id_, 0)) {}

SimServicesPump::Registration& SimServicesPump::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    // Gives up the pump held so far, which would otherwise stay registered with no handle to
    // remove it.
    Reset();
    pump_ = std::move(other.pump_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

bool SimServicesPump::Registration::Reset() {
  // Clearing the id first makes a second Reset return false without touching the pump.
  const uint64_t id = std::exchange(id_, 0);
  SimServicesPump* pump = pump_.get();
  pump_ = engine::Ref<SimServicesPump>();
  return id != 0 && pump && pump->Remove(id);
}

SimServicesPump::Registration SimServicesPump::Add(std::function<void()> pump) {
  const uint64_t id = nextId_++;
  // While the pumps run, the list must not move under the running one: the new pump waits aside.
  (running_ ? added_ : pumps_).push_back({id, nullptr, std::move(pump)});
  ++everyFrame_;
  return Registration(*this, id);
}

// The queue is kept as a raw pointer, so it must outlive its registration. everyFrame_ is not
// raised, since the wake time decides when this pump runs.
SimServicesPump::Registration SimServicesPump::Add(DueQueue& queue, std::function<void()> pump) {
  const uint64_t id = nextId_++;
  queue.SetClock(clock_);
  (running_ ? added_ : pumps_).push_back({id, &queue, std::move(pump)});
  return Registration(*this, id);
}

bool SimServicesPump::Remove(uint64_t id) {
  // A pump added during the current run is still waiting here and can be erased directly, because
  // the loop doesn't walk this list.
  for (auto it = added_.begin(); it != added_.end(); ++it) {
    if (it->id == id) {
      if (!it->queue) --everyFrame_;
      added_.erase(it);
      return true;
    }
  }
  for (Slot& slot : pumps_) {
    if (slot.id != id) continue;
    slot.id = 0;
    if (!slot.queue) --everyFrame_;
    if (running_) {
      removed_ = true;  // the running loop may hold this slot's function: dropped afterwards
    } else {
      std::erase_if(pumps_, [](const Slot& s) { return s.id == 0; });
    }
    return true;
  }
  return false;
}

size_t SimServicesPump::size() const {
  size_t live = 0;
  for (const Slot& slot : pumps_) live += slot.id != 0 ? 1 : 0;
  return live + added_.size();
}

void SimServicesPump::Update() {
  const double now = world().realtimeSinceStartup();
  const bool queuesDue = clock_->wake.load() <= now + ServicesClock::kSlack;
  if (queuesDue || everyFrame_ > 0) RunPumps(now, queuesDue);
}

void SimServicesPump::RunPumps(double now, bool queuesDue) {
  ServicesClock& clock = *clock_;
  clock.now.store(now, std::memory_order_relaxed);
  clock.frame.store(world().frameCount(), std::memory_order_relaxed);
  // The queues' jobs scheduled from here on lower the wake again; those left queued by the
  // pumps are added back once they have run.
  if (queuesDue) clock.wake.store(std::numeric_limits<double>::infinity());
  running_ = true;
  // Each pump is guarded on its own, so that one raising does not starve the others.
  for (size_t i = 0; i < pumps_.size(); ++i) {
    // Id 0 marks a pump that was removed earlier in this same run.
    if (pumps_[i].id == 0 || (pumps_[i].queue && !queuesDue)) continue;
    try {
      pumps_[i].pump();
    } catch (const std::exception& e) {
      world().log().Error(std::string("SimServicesPump: a pump raised: ") + e.what());
    } catch (...) {
      world().log().Error("SimServicesPump: a pump raised");
    }
  }
  running_ = false;
  if (removed_) {
    removed_ = false;
    std::erase_if(pumps_, [](const Slot& s) { return s.id == 0; });
  }
  // Merged before the wake is worked out below, so that queues added during the run count too.
  // Their pumps first run in a later call.
  if (!added_.empty()) {
    for (Slot& slot : added_) pumps_.push_back(std::move(slot));
    added_.clear();
  }
  // Restores the wake that was set to infinity above; without this, jobs still queued would not
  // wake their pumps. If two queues are next due at 20 and 15.5, the wake becomes 15.5.
  if (queuesDue) {
    for (const Slot& slot : pumps_) {
      if (slot.queue) clock.Lower(slot.queue->nextDue());
    }
  }
}

}  // namespace sim
