/*
 * Forwards counting to a target that exists only for RescuePets; without one, changes are dropped
 * and both counts read 0.
 */
#include "game/target_manager.h"

#include "engine/world.h"

TargetManager::TargetManager(TargetType type) : targetType(type) {
  if (type == TargetType::RescuePets) {
    target = std::make_unique<CubTarget>();
  } else if (engine::World* world = engine::World::Current()) {
    world->log().Error("Please add some cubs to the level!");
  }
}

void TargetManager::AddTargetCount(int inc) {
  if (target) target->AddTargetCount(inc);
}

// Without a target this is false although the counts read 0 of 0; a CubTarget whose total is 0 is
// complete at once.
bool TargetManager::CheckTargetComplete() { return target && target->CheckTargetComplete(); }

void TargetManager::SetTotalTargetCount(int count) {
  if (target) target->total_target_count = count;
}

int TargetManager::GetTargetCount() const { return target ? target->target_count : 0; }

int TargetManager::GetTotalTargetCount() const { return target ? target->total_target_count : 0; }
