// The players of a fleet run: player k of the default scenario (its own seed, as a fleet run and
// `bubblesim --player k` play it), on the preference file as bubblesim plays it, its summary
// formatted.
//
// BM_FleetPlayer plays players 1, 2, 3, ... one after another on one thread and is timed by the
// process's processor time (the simulated services' own threads count too), so its
// items_per_second is sessions per core-second.
//
// BM_FleetPlayerThreads plays them on 1, 2, 4, ... threads up to every core, each thread its own
// players and World, timed by the wall clock: its items_per_second is the sessions per second of
// the machine, and their ratio to one thread's is how the players scale over the cores without
// the fleet runner's aggregation.
//
// BM_FleetRows plays a fleet of kFleetPlayers of the default scenario's players through the fleet
// runner's worker threads (sim::PlayRows) on 1, 2, 4, ... jobs up to every core, once each, timed
// by the wall clock: the fleet's wall time by jobs. The runner's scaling as whole processes, over
// jobs and over MPI ranks, is timed by bench/fleet_scaling.sh.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "sim/fleet.h"
#include "sim/fleet_variants.h"
#include "sim/population.h"
#include "sim/scenario.h"
#include "sim/scenario_runner.h"
#include "sim/session_report.h"

namespace {

void PlayPlayers(benchmark::State& state) {
  const sim::Scenario scenario = sim::DefaultScenario();
  const auto threads = static_cast<uint64_t>(state.threads());
  uint64_t player = sim::kFirstPlayer + static_cast<uint64_t>(state.thread_index());
  for (auto _ : state) {
    sim::ScenarioRunner runner(sim::PlayerScenario(scenario, player));
    const sim::SessionReport report = runner.Run();
    benchmark::DoNotOptimize(sim::FormatSummaryText(report));
    player += threads;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_FleetPlayer(benchmark::State& state) { PlayPlayers(state); }
BENCHMARK(BM_FleetPlayer)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(2.0);

void BM_FleetPlayerThreads(benchmark::State& state) { PlayPlayers(state); }
void AllCores(benchmark::internal::Benchmark* b) {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int n = 1; n < cores; n *= 2) b->Threads(n);
  b->Threads(cores);
}
BENCHMARK(BM_FleetPlayerThreads)->Apply(AllCores)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

constexpr uint64_t kFleetPlayers = 64;

void BM_FleetRows(benchmark::State& state) {
  const std::vector<sim::Variant> variants = sim::BaseVariant(sim::DefaultScenario());
  std::vector<uint64_t> players;
  for (uint64_t k = sim::kFirstPlayer; k <= kFleetPlayers; ++k) players.push_back(k);
  for (auto _ : state) {
    benchmark::DoNotOptimize(sim::PlayRows(variants, players, static_cast<unsigned>(state.range(0))).data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFleetPlayers));
}
void AllJobs(benchmark::internal::Benchmark* b) {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int n = 1; n < cores; n *= 2) b->Arg(n);
  b->Arg(cores);
}
BENCHMARK(BM_FleetRows)->Apply(AllJobs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
