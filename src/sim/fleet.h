#pragma once
// A fleet run: players 1..N of a scenario play every variant (the same players in each, so that
// differences between variants are paired), each session on its own World, on worker threads
// and over the ranks of the run, and rank 0 reports what they did (fleet_report.h).
//
// Player k plays PlayerScenario(variant's scenario, k), which `bubblesim SCENARIO --player k`
// replays alone. Each rank plays the players it owns (player k belongs to rank (k - 1) mod
// size), encodes their rows and sends them to rank 0, which decodes them and reports them in
// player order: the output is the same bytes whatever the number of threads and ranks.

#include <cstdint>
#include <string>
#include <vector>

#include "sim/fleet_ranks.h"
#include "sim/fleet_row.h"
#include "sim/fleet_variants.h"

namespace sim {

struct FleetOptions {
  uint64_t players = 1;
  unsigned jobs = 1;  // worker threads of each rank
  bool json = false;
  bool page = false;         // also make the fleet page (FleetResult::page)
  std::string scenarioPath;  // as the user gave them, for the replay commands
  std::string variantsPath;
};

// Plays player k's session of `scenario` and makes its row; a session that throws gives a row
// with its error. Safe to call on several threads at once.
PlayerRow PlayPlayer(const Scenario& scenario, uint64_t player);

// The rows of `players` (in the given order) for every variant: result[v][i] is players[i] of
// variant v. Sessions run on `jobs` threads; the result does not depend on `jobs`.
std::vector<std::vector<PlayerRow>> PlayRows(const std::vector<Variant>& variants, const std::vector<uint64_t>& players,
                                             unsigned jobs);

// The players rank `rank` of `size` owns out of 1..`players`.
std::vector<uint64_t> PlayersOfRank(uint64_t players, int rank, int size);

struct FleetResult {
  std::string output;  // what rank 0 prints on standard output; empty on the other ranks
  std::string error;   // what rank 0 prints on standard error (a session that failed)
  std::string page;    // rank 0's fleet page, when FleetOptions::page asks for it
  int status = 0;      // the exit status, the same on every rank
};

// The whole run, collective over `ranks`.
FleetResult RunFleet(const FleetRanks& ranks, const std::string& scenarioName, const std::vector<Variant>& variants,
                     const FleetOptions& options);

}  // namespace sim
