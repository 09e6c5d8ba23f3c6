#pragma once
// The processes a fleet run is spread over. A plain build runs as one rank; a build with MPI
// (BUBBLE_MPI) started under mpirun runs one rank per process, each playing its share of the
// players, and rank 0 gathers what every rank found. Construct one FleetRanks per process, on
// the main thread, before any other thread starts; its calls are collective (every rank makes
// them, in the same order).

#include <string>
#include <vector>

namespace sim {

class FleetRanks {
 public:
  // Joins the run of the ranks (the MPI start-up reads and may change the arguments).
  FleetRanks(int* argc, char*** argv);
  ~FleetRanks();
  FleetRanks(const FleetRanks&) = delete;
  FleetRanks& operator=(const FleetRanks&) = delete;

  int rank() const { return rank_; }
  int size() const { return size_; }
  // Every rank's `local`, in rank order, on rank 0; an empty list on the others.
  std::vector<std::string> Gather(const std::string& local) const;
  // Rank 0's `value` on every rank.
  int Broadcast(int value) const;

 private:
  int rank_ = 0;
  int size_ = 1;
};

}  // namespace sim
