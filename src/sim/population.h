#pragma once
// The players of a fleet run. Player k of a scenario is the scenario played with seed k: every
// random draw of its session comes from that seed, so `bubblesim SCENARIO --player k` replays
// the player alone, byte for byte, and the same player plays every variant of a fleet run.

#include <cstdint>

#include "sim/scenario.h"

namespace sim {

// The smallest and largest player number.
constexpr uint64_t kFirstPlayer = 1;
constexpr uint64_t kLastPlayer = 1000000000;

// The scenario that player `player` (kFirstPlayer … kLastPlayer) plays.
Scenario PlayerScenario(const Scenario& scenario, uint64_t player);

}  // namespace sim
