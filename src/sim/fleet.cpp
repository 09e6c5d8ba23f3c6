/*
 * Spreads every pairing of player and variant over ranks and threads, then puts the rows back
 * together on rank 0. PlayersOfRank picks this rank's share, PlayRows fills a variant-by-player
 * grid through PlayPlayer, and the grid travels as bytes from EncodeRankRows to DecodeRankRows.
 * Report places rows by player number, so arrival order does not matter. Every rank has to reach
 * Gather and then Broadcast in RunFleet, even when its share is empty or rank 0's report fails.
 */
#include "sim/fleet.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <exception>
#include <new>
#include <stdexcept>
#include <thread>

#include "sim/fleet_report.h"
#include "sim/population.h"
#include "sim/scenario_runner.h"

namespace sim {

// Both handlers turn an exception into a row, because one that escaped a worker thread of PlayRows
// would end the process. bad_alloc comes first since it is itself a std::exception. The row keeps
// its player number so that Report can place it and name the player.
PlayerRow PlayPlayer(const Scenario& scenario, uint64_t player) {
  PlayerRowBuilder builder;
  try {
    RunOptions options;
    options.onEvent = [&builder](const SessionEvent& e) { builder.Observe(e); };
    ScenarioRunner runner(PlayerScenario(scenario, player), std::move(options));
    const SessionReport report = runner.Run();
    return builder.Finish(player, report);
  } catch (const std::bad_alloc&) {
    PlayerRow row;
    row.player = player;
    row.error = "out of memory";
    return row;
  } catch (const std::exception& e) {
    PlayerRow row;
    row.player = player;
    row.error = e.what();
    return row;
  }
}

std::vector<std::vector<PlayerRow>> PlayRows(const std::vector<Variant>& variants, const std::vector<uint64_t>& players,
                                             unsigned jobs) {
  // The grid has its full size before any thread starts, so each task writes one element of its
  // own and needs no lock.
  std::vector<std::vector<PlayerRow>> rows(variants.size(), std::vector<PlayerRow>(players.size()));
  const size_t tasks = variants.size() * players.size();
  // Tasks go out player by player, each player's variants together, so that a run cut short by
  // its slowest sessions still has every variant of the players done.
  std::atomic<size_t> next{0};
  auto work = [&] {
    // Relaxed order is enough: fetch_add hands out each index once, and the joins below publish
    // the rows. With 3 variants, t = 7 is player index 2 and variant index 1. With no variants,
    // tasks is 0 and the divisions are never reached.
    for (size_t t; (t = next.fetch_add(1, std::memory_order_relaxed)) < tasks;) {
      const size_t p = t / variants.size();
      const size_t v = t % variants.size();
      rows[v][p] = PlayPlayer(variants[v].scenario, players[p]);
    }
  };
  // The calling thread counts as one of these, so 4 jobs and 10 tasks start 3 workers; jobs of 0
  // is taken as 1.
  const size_t threads = std::min<size_t>(std::max(1u, jobs), tasks);
  std::vector<std::thread> workers;
  for (size_t i = 1; i < threads; ++i) workers.emplace_back(work);
  work();
  for (std::thread& w : workers) w.join();
  return rows;
}

std::vector<uint64_t> PlayersOfRank(uint64_t players, int rank, int size) {
  std::vector<uint64_t> owned;
  // Rank 1 of 3 with 8 players owns 2, 5 and 8; a rank past the last player owns none.
  for (uint64_t k = kFirstPlayer + static_cast<uint64_t>(rank); k <= players; k += static_cast<uint64_t>(size)) {
    owned.push_back(k);
  }
  return owned;
}

namespace {

// A rank's rows: each variant's EncodeRows, as its length, ':' and its bytes.
std::string EncodeRankRows(const std::vector<std::vector<PlayerRow>>& rows) {
  std::string out;
  for (const auto& variant : rows) {
    const std::string bytes = EncodeRows(variant);
    out += std::to_string(bytes.size()) + ":" + bytes;
  }
  return out;
}

// For 2 variants, "3:abc2:de" hands "abc" and then "de" to DecodeRows. Each length is checked
// against the bytes left, since substr would silently shorten a slice that runs past the end.
std::vector<std::vector<PlayerRow>> DecodeRankRows(std::string_view in, size_t variants) {
  std::vector<std::vector<PlayerRow>> rows;
  for (size_t v = 0; v < variants; ++v) {
    size_t n = 0;
    const auto [end, ec] = std::from_chars(in.data(), in.data() + in.size(), n);
    if (ec != std::errc() || end == in.data() + in.size() || *end != ':') {
      throw std::runtime_error("the rows' bytes are damaged");
    }
    in.remove_prefix(static_cast<size_t>(end - in.data()) + 1);
    if (n > in.size()) throw std::runtime_error("the rows' bytes are damaged");
    rows.push_back(DecodeRows(in.substr(0, n)));
    in.remove_prefix(n);
  }
  if (!in.empty()) throw std::runtime_error("the rows' bytes are damaged");
  return rows;
}

// Rank 0: every rank's rows in their players' places, then the report.
FleetResult Report(const std::vector<std::string>& gathered, const std::string& scenarioName,
                   const std::vector<Variant>& variants, const FleetOptions& options) {
  FleetTable table;
  table.scenario = scenarioName;
  table.scenarioPath = options.scenarioPath;
  table.variantsPath = options.variantsPath;
  table.players = options.players;
  for (const Variant& v : variants) table.variants.push_back(v.name);
  table.rows.assign(variants.size(), std::vector<PlayerRow>(options.players));
  std::vector<std::vector<bool>> filled(variants.size(), std::vector<bool>(options.players, false));
  for (const std::string& bytes : gathered) {
    const std::vector<std::vector<PlayerRow>> rows = DecodeRankRows(bytes, variants.size());
    for (size_t v = 0; v < rows.size(); ++v) {
      for (const PlayerRow& row : rows[v]) {
        // The range tests come first, so that filled is indexed only for a player in range; a
        // second row for the same player and variant is refused too.
        if (row.player < kFirstPlayer || row.player > options.players || filled[v][row.player - 1]) {
          throw std::runtime_error("a rank sent player " + std::to_string(row.player) + " unasked");
        }
        filled[v][row.player - 1] = true;
        table.rows[v][row.player - 1] = row;
      }
    }
  }
  FleetResult result;
  for (size_t v = 0; v < variants.size(); ++v) {
    for (uint64_t k = 0; k < options.players; ++k) {
      if (!filled[v][k]) throw std::runtime_error("no rank sent player " + std::to_string(k + 1));
      const PlayerRow& row = table.rows[v][k];
      // The first failed session, by variant and then by player, becomes the error, and no report
      // is built from the rows.
      if (!row.error.empty()) {
        result.error = "player " + std::to_string(k + 1) + " of variant " + variants[v].name +
                       " could not be played: " + row.error;
        result.status = 2;
        return result;
      }
    }
  }
  result.output = options.json ? FleetReportJson(table) : FleetReportText(table);
  if (options.page) result.page = FleetPageHtml(FleetPageDataOf(table));
  result.status = FleetExitStatus(table);
  return result;
}

}  // namespace

FleetResult RunFleet(const FleetRanks& ranks, const std::string& scenarioName, const std::vector<Variant>& variants,
                     const FleetOptions& options) {
  const std::vector<uint64_t> mine = PlayersOfRank(options.players, ranks.rank(), ranks.size());
  const std::vector<std::string> gathered = ranks.Gather(EncodeRankRows(PlayRows(variants, mine, options.jobs)));
  FleetResult result;
  if (ranks.rank() == 0) {
    // An exception must not skip the Broadcast below, where the other ranks wait for rank 0's
    // status.
    try {
      result = Report(gathered, scenarioName, variants, options);
    } catch (const std::exception& e) {
      result = {};
      result.error = std::string("the fleet's results could not be put together: ") + e.what();
      result.status = 2;
    }
  }
  result.status = ranks.Broadcast(result.status);
  return result;
}

}  // namespace sim
