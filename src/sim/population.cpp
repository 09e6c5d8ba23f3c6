#include "sim/population.h"

namespace sim {

Scenario PlayerScenario(const Scenario& scenario, uint64_t player) {
  Scenario played = scenario;
  played.seed = player;
  return played;
}

}  // namespace sim
