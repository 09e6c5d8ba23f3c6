#include "sim/sim_services_pump.h"

#include <exception>
#include <string>
#include <utility>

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
  slot.pump = pump;
  return *pump;
}

engine::EventToken SimServicesPump::Add(std::function<void()> pump) {
  // Each pump is guarded on its own, so that one raising does not starve the others.
  return pumps_.Add([this, pump = std::move(pump)] {
    try {
      pump();
    } catch (const std::exception& e) {
      world().log().Error(std::string("SimServicesPump: a pump raised: ") + e.what());
    } catch (...) {
      world().log().Error("SimServicesPump: a pump raised");
    }
  });
}

bool SimServicesPump::Remove(engine::EventToken token) { return pumps_.Remove(token); }

void SimServicesPump::Update() { pumps_.Invoke(); }

}  // namespace sim
