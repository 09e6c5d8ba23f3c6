// The ranks of a fleet run as the processes of an MPI job.
//
// Every call is one numbered step on the run's own communicator (a duplicate of the world's, so
// that nothing else that uses MPI in the process can match its messages). A step waits by
// polling its request, and between polls it takes the notices that ended ranks send: a rank that
// ended after fewer steps than the current one will never join it, so the run is ended
// (MPI_Abort) instead of waiting for it. Only the small part of a step is waited for that way:
// the sizes of a gather travel first, to every rank, and once they are in, every rank is known
// to be inside the step and the bytes go through one blocking MPI_Gatherv at full speed.
//
// MPI errors are fatal (the communicator keeps the world's MPI_ERRORS_ARE_FATAL): an MPI call
// that fails ends the whole job, so the calls' return codes are not looked at.
#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sim/fleet_ranks.h"

namespace sim {
namespace {

// The tag of a notice an ending rank sends every other one: the number of steps it made.
constexpr int kLeftTag = 1;
// bubblesim's exit status for a run that failed.
constexpr int kRunFailed = 2;

// Polls without taking a core from the players: a short spin, then sleeps growing to a
// millisecond (a step's small messages are there within microseconds once every rank has sent).
class Backoff {
 public:
  void Pause() {
    if (++polls_ <= kSpins) return;
    const int64_t micros = std::min<int64_t>(50 * (polls_ - kSpins), 1000);
    std::this_thread::sleep_for(std::chrono::microseconds(micros));
  }

 private:
  static constexpr int64_t kSpins = 200;
  int64_t polls_ = 0;
};

}  // namespace

struct FleetRanks::Impl {
  MPI_Comm comm = MPI_COMM_NULL;
  int rank = 0;
  // The steps this rank has entered: the number of the one it is in, while it is in one.
  int steps = 0;
  // Per rank, the steps it made before it ended (from its notice); -1 while none has come.
  std::vector<int> leftAfter;

  [[noreturn]] void EndAll(const std::string& why) const {
    std::fprintf(stderr, "fleet ranks: %s: ending every rank\n", why.c_str());
    std::fflush(stderr);
    MPI_Abort(comm, kRunFailed);
    std::abort();  // not reached: MPI_Abort ends this process too
  }

  // Ends the run when rank `r` has ended and can no longer meet this one: while this rank is in
  // a step (`ending` false), because it made fewer steps and will never join this one; at this
  // rank's own end (`ending` true), because any other count means the ranks went different ways.
  void Check(size_t r, bool ending) const {
    const int made = leftAfter[r];
    if (made < 0 || (ending ? made == steps : made >= steps)) return;
    EndAll("rank " + std::to_string(r) + " ended after " + std::to_string(made) + " collective calls, rank " +
           std::to_string(rank) + (ending ? " after " : " is in call ") + std::to_string(steps));
  }

  void CheckAll(bool ending) const {
    for (size_t r = 0; r < leftAfter.size(); ++r) Check(r, ending);
  }

  // Receives the notices that have come, and checks each.
  void TakeNotices(bool ending) {
    for (;;) {
      int arrived = 0;
      MPI_Status status;
      MPI_Iprobe(MPI_ANY_SOURCE, kLeftTag, comm, &arrived, &status);
      if (!arrived) return;
      const auto from = static_cast<size_t>(status.MPI_SOURCE);
      MPI_Recv(&leftAfter[from], 1, MPI_INT, status.MPI_SOURCE, kLeftTag, comm, MPI_STATUS_IGNORE);
      Check(from, ending);
    }
  }

  // Starts the next step. A notice taken during an earlier step may show a rank that can never
  // join this one.
  void Enter() {
    ++steps;
    CheckAll(false);
  }

  void Wait(MPI_Request* request) {
    Backoff backoff;
    for (;;) {
      int done = 0;
      MPI_Test(request, &done, MPI_STATUS_IGNORE);
      if (done) return;
      TakeNotices(false);
      backoff.Pause();
    }
  }

  bool HeardFromAll() const {
    for (size_t r = 0; r < leftAfter.size(); ++r) {
      if (static_cast<int>(r) != rank && leftAfter[r] < 0) return false;
    }
    return true;
  }
};

FleetRanks::FleetRanks(int* argc, char*** argv) : impl_(std::make_unique<Impl>()) {
  int provided = MPI_THREAD_SINGLE;
  MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided);
  MPI_Comm_dup(MPI_COMM_WORLD, &impl_->comm);
  MPI_Comm_rank(impl_->comm, &rank_);
  MPI_Comm_size(impl_->comm, &size_);
  impl_->rank = rank_;
  impl_->leftAfter.assign(static_cast<size_t>(size_), -1);
  // Every rank has the same library, so every rank stops here alike.
  if (provided < MPI_THREAD_FUNNELED) impl_->EndAll("this MPI library cannot run beside worker threads");
}

// Tells every other rank how many steps this one made, then waits for theirs (taken by the steps
// already, or now) before MPI_Finalize, which waits for every rank in turn.
FleetRanks::~FleetRanks() {
  Impl& m = *impl_;
  std::vector<MPI_Request> sends;
  sends.reserve(static_cast<size_t>(size_));
  for (int r = 0; r < size_; ++r) {
    if (r == rank_) continue;
    sends.emplace_back();
    MPI_Isend(&m.steps, 1, MPI_INT, r, kLeftTag, m.comm, &sends.back());
  }
  m.CheckAll(true);
  Backoff backoff;
  while (!m.HeardFromAll()) {
    m.TakeNotices(true);
    backoff.Pause();
  }
  MPI_Waitall(static_cast<int>(sends.size()), sends.data(), MPI_STATUSES_IGNORE);
  MPI_Comm_free(&m.comm);
  MPI_Finalize();
}

std::vector<std::string> FleetRanks::Gather(const std::string& local) const {
  Impl& m = *impl_;
  m.Enter();
  const int64_t mine = static_cast<int64_t>(local.size());
  std::vector<int64_t> sizes(static_cast<size_t>(size_));
  MPI_Request request;
  MPI_Iallgather(&mine, 1, MPI_INT64_T, sizes.data(), 1, MPI_INT64_T, m.comm, &request);
  m.Wait(&request);

  // Every rank has every size now, so every rank is in this step and judges the total alike.
  int64_t total = 0;
  for (const int64_t size : sizes) {
    total += std::min<int64_t>(size, int64_t{INT_MAX} + 1);  // no overflow, however many ranks
    if (total > INT_MAX) {
      throw std::length_error("the ranks' results come to more than " + std::to_string(INT_MAX) +
                              " bytes, more than one gather carries");
    }
  }
  std::vector<int> counts;
  std::vector<int> offsets;
  std::string all;
  if (rank_ == 0) {
    try {
      all.resize(static_cast<size_t>(total));
    } catch (const std::bad_alloc&) {
      m.EndAll("rank 0 is out of memory for " + std::to_string(total) + " gathered bytes");
    }
    int offset = 0;
    for (const int64_t size : sizes) {
      counts.push_back(static_cast<int>(size));
      offsets.push_back(offset);
      offset += static_cast<int>(size);
    }
  }
  MPI_Gatherv(local.data(), static_cast<int>(mine), MPI_BYTE, all.data(), counts.data(), offsets.data(), MPI_BYTE, 0,
              m.comm);
  if (rank_ != 0) return {};
  std::vector<std::string> gathered;
  gathered.reserve(sizes.size());
  for (size_t r = 0; r < sizes.size(); ++r) {
    gathered.push_back(all.substr(static_cast<size_t>(offsets[r]), static_cast<size_t>(counts[r])));
  }
  return gathered;
}

int FleetRanks::Broadcast(int value) const {
  Impl& m = *impl_;
  m.Enter();
  MPI_Request request;
  MPI_Ibcast(&value, 1, MPI_INT, 0, m.comm, &request);
  m.Wait(&request);
  return value;
}

}  // namespace sim
