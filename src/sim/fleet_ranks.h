#pragma once
// The processes a fleet run is spread over. A plain build runs as one rank; a build with MPI
// (BUBBLE_MPI) started under mpirun runs one rank per process, each playing its share of the
// players, and rank 0 gathers what every rank found. Construct one FleetRanks per process, on
// the main thread, before any other thread starts; its calls are collective (every rank makes
// them, in the same order) and are made on that main thread only: worker threads may run
// meanwhile but never call it (the MPI build asks for MPI_THREAD_FUNNELED).
//
// A rank that ends early does not leave the others waiting. When a rank's FleetRanks is
// destroyed (a return from main, an exception unwinding), it tells the other ranks how many
// collective calls it made; a rank that is waiting in a later call, or that made a different
// number of calls by its own end, then ends every rank of the run (MPI_Abort) with exit status 2,
// "a run that failed", after one line on standard error naming the rank that left. A rank that
// dies outright (a signal, std::terminate) is ended with the others by mpirun itself.

#include <memory>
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
  // Every rank's `local`, in rank order, on rank 0; an empty list on the others. With MPI, the
  // strings may come to 2 GiB less a byte in all (what one gather carries); past that every rank
  // alike throws std::length_error.
  std::vector<std::string> Gather(const std::string& local) const;
  // Rank 0's `value` on every rank.
  int Broadcast(int value) const;

 private:
  struct Impl;  // what the implementation keeps between calls (none without MPI)

  int rank_ = 0;
  int size_ = 1;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim
