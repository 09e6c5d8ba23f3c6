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
// the fleet runner's aggregation. The runner's own scaling, over jobs and over MPI ranks, is timed
// by bench/fleet_scaling.sh.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <thread>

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

}  // namespace

BENCHMARK_MAIN();
