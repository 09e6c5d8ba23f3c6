#pragma once
// The per-frame step of the simulated platform services. Fakes that work in simulated time
// (answers after a latency, timers, refreshes) register a pump here; every frame, in its Update,
// the pump component calls each registered pump in registration order, on the main thread.
//
// One pump component per World, on a persistent object ("SimServicesPump") made on first use, so
// it survives scene loads. Made before the scene's own objects (the simulated device makes it
// when it builds the World), it runs before their Update in every frame: what a fake delivers
// through the main-thread dispatcher is drained later in the same frame.
//
// A pump that raises is logged as an error and the remaining pumps still run.
//
// Most pumps serve a DueQueue in real time: they are visited only in frames where the World's
// ServicesClock says a job of some queue may be due (every queue pump is visited then, in
// order). Other pumps run every frame. A frame with nothing due and no every-frame pump costs
// one compare: no call, no lock and no reference count.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/world.h"
#include "sim/due_queue.h"

namespace sim {

class SimServicesPump final : public engine::Component {
 public:
  static constexpr const char* kObjectName = "SimServicesPump";

  // The world's pump component, made on first use. Main thread.
  static SimServicesPump& Of(engine::World& world);

  // One registration, move-only: it removes exactly its pump when destroyed or Reset, and is
  // harmless once the pump component has gone with its World (a fake outlives the World it was
  // attached to). Main thread.
  class [[nodiscard]] Registration {
   public:
    Registration() = default;
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { Reset(); }

    // Removes the pump now; false when there was none to remove.
    bool Reset();
    // Registered with a pump component that is still there.
    explicit operator bool() const { return id_ != 0 && pump_.get() != nullptr; }

   private:
    friend class SimServicesPump;
    Registration(SimServicesPump& pump, uint64_t id) : pump_(&pump), id_(id) {}

    engine::Ref<SimServicesPump> pump_;
    uint64_t id_ = 0;
  };

  // Registers `pump` to run once per frame, for as long as the registration is kept. A pump
  // added while the pumps run starts at the next frame; one removed while they run does not run
  // again, in this frame either. Main thread.
  Registration Add(std::function<void()> pump);
  // Registers the pump of `queue`, whose jobs are due in the World's real time: it runs in the
  // frames where a job of the queue may be due, and is a no-op when none is. The queue lowers the
  // World's clock from now on; it must outlive the registration. Main thread.
  Registration Add(DueQueue& queue, std::function<void()> pump);
  size_t size() const;

  // The World's services clock: its time as of the latest frame whose pumps ran, and the
  // queues' wake.
  const std::shared_ptr<ServicesClock>& clock() const { return clock_; }

  void Update() override;

 private:
  bool Remove(uint64_t id);
  void RunPumps(double now, bool queuesDue);

  struct Slot {
    uint64_t id;      // zero once removed; the slot is dropped after the running frame
    DueQueue* queue;  // null for a pump that runs every frame
    std::function<void()> pump;
  };
  std::shared_ptr<ServicesClock> clock_ = std::make_shared<ServicesClock>();
  std::vector<Slot> pumps_;
  std::vector<Slot> added_;  // added while the pumps ran; joins pumps_ after them
  uint64_t nextId_ = 1;
  size_t everyFrame_ = 0;  // registered pumps with no queue
  bool running_ = false;
  bool removed_ = false;  // slots wait to be dropped
};

}  // namespace sim
