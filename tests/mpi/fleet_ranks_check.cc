// Checks the MPI ranks of a fleet run from inside an MPI job; tests/mpi/fleet_ranks_check.sh
// starts it under mpirun with a few ranks and judges the outcome.
//
//   fleet_ranks_check                 two gathers of strings of different sizes (one empty, one of
//                                     several MiB) and a broadcast; rank 0 checks the order and
//                                     the bytes, every rank the broadcast value. Prints "ok".
//   fleet_ranks_check oversize        rank 1 gathers 2 GiB: every rank must get length_error, and
//                                     the ranks must still meet for a broadcast afterwards.
//   fleet_ranks_check leave R CALLS [throw]
//                                     rank R ends after CALLS collective calls (returning 2, or by
//                                     an exception caught in main) while the others go on with
//                                     the default checks: the run must end, not hang.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/fleet_ranks.h"

namespace {

// What rank `rank` gathers in round `round`: cycles through empty, large and small.
std::string Payload(int rank, int round) {
  switch ((rank + round) % 3) {
    case 1: return {};
    case 2: {
      std::string large(size_t{5} * 1024 * 1024 + static_cast<size_t>(rank), '\0');
      for (size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>((i * 7 + static_cast<size_t>(rank) * 131 + static_cast<size_t>(round)) & 0xff);
      }
      return large;
    }
    default: return "rank " + std::to_string(rank) + " round " + std::to_string(round);
  }
}

int failures = 0;

void Expect(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "fleet_ranks_check: %s\n", what.c_str());
  ++failures;
}

void CheckGather(const sim::FleetRanks& ranks, int round) {
  const std::vector<std::string> got = ranks.Gather(Payload(ranks.rank(), round));
  if (ranks.rank() != 0) {
    Expect(got.empty(), "rank " + std::to_string(ranks.rank()) + " got rows");
    return;
  }
  Expect(got.size() == static_cast<size_t>(ranks.size()), "rank 0 got " + std::to_string(got.size()) + " rows");
  for (size_t r = 0; r < got.size(); ++r) {
    const std::string want = Payload(static_cast<int>(r), round);
    Expect(got[r] == want, "round " + std::to_string(round) + ": row " + std::to_string(r) + " has " +
                               std::to_string(got[r].size()) + " bytes, not the " + std::to_string(want.size()) +
                               " rank " + std::to_string(r) + " sent");
  }
}

void CheckBroadcast(const sim::FleetRanks& ranks) {
  const int sent = ranks.rank() == 0 ? -7000 - ranks.size() : ranks.rank();
  const int got = ranks.Broadcast(sent);
  Expect(got == -7000 - ranks.size(), "rank " + std::to_string(ranks.rank()) + " got " + std::to_string(got));
}

int Run(int argc, char** argv) {
  sim::FleetRanks ranks(&argc, &argv);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "oversize") {
    std::string mine = ranks.rank() == 1 ? std::string(size_t{1} << 31, 'x') : std::string("small");
    try {
      ranks.Gather(mine);
      Expect(false, "rank " + std::to_string(ranks.rank()) + ": a gather of 2 GiB went through");
    } catch (const std::length_error&) {
    }
    CheckBroadcast(ranks);
  } else {
    const int leaver = mode == "leave" && argc > 3 ? std::atoi(argv[2]) : -1;
    const int callsBefore = leaver >= 0 ? std::atoi(argv[3]) : 0;
    const bool byException = argc > 4 && std::string(argv[4]) == "throw";
    for (int call = 0;; ++call) {
      if (ranks.rank() == leaver && call == callsBefore) {
        if (byException) throw std::runtime_error("rank " + std::to_string(leaver) + " gives up");
        return 2;
      }
      if (call == 4) break;
      if (call == 2) {
        CheckBroadcast(ranks);
      } else {
        CheckGather(ranks, call);
      }
    }
  }
  if (failures == 0 && ranks.rank() == 0) std::printf("ok\n");
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fleet_ranks_check: %s\n", e.what());
    return 2;
  }
}
