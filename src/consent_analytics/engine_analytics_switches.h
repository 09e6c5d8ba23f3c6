#pragma once
// The engine's built-in analytics switches: device statistics and collection. The scene runtime
// has no built-in analytics of its own, so this per-World record stands in for them: the consent
// flow writes both switches with the analytics decision, and a host that has such analytics reads
// them from here. Both start on, as an engine's built-in analytics do until they are switched off.
// Main thread only.

#include "engine/world.h"

struct EngineAnalyticsSwitches {
  bool deviceStatisticsEnabled = true;
  bool collectionEnabled = true;

  static EngineAnalyticsSwitches& Of(engine::World& world) { return world.Statics<EngineAnalyticsSwitches>(); }
};
