/*
 * Counts each start, so that a repeated one shows.
 */
#include "sim/sim_audience_network.h"

namespace sim {

void SimAudienceNetwork::Initialize() { ++initializeCalls_; }

}  // namespace sim
