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

#include <functional>

#include "engine/event.h"
#include "engine/world.h"

namespace sim {

class SimServicesPump final : public engine::Component {
 public:
  static constexpr const char* kObjectName = "SimServicesPump";

  // The world's pump component, made on first use. Main thread.
  static SimServicesPump& Of(engine::World& world);

  // Registers `pump` to run once per frame; the token removes exactly this registration. A pump
  // added while the pumps run starts at the next frame.
  engine::EventToken Add(std::function<void()> pump);
  bool Remove(engine::EventToken token);
  size_t size() const { return pumps_.size(); }

  void Update() override;

 private:
  engine::Event<> pumps_;
};

}  // namespace sim
