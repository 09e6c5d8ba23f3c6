// The single-process ranks of a build without MPI.
#include "sim/fleet_ranks.h"

namespace sim {

struct FleetRanks::Impl {};

FleetRanks::FleetRanks(int*, char***) {}
FleetRanks::~FleetRanks() = default;

std::vector<std::string> FleetRanks::Gather(const std::string& local) const { return {local}; }

int FleetRanks::Broadcast(int value) const { return value; }

}  // namespace sim
