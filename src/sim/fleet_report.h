#pragma once
// The report of a fleet run: per variant the players, player-days and revenue per player-day;
// per-player means with 95% confidence intervals; day-1 and day-7 return rates; the monitors
// broken and by which players; and for each variant after the first the paired difference to
// the first. Text for people, JSON for tools (the JSON also carries every player's row). The
// same rows give the same bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "sim/fleet_row.h"
#include "sim/html_report.h"

namespace sim {

struct FleetTable {
  std::string scenario;      // the scenario's name
  std::string scenarioPath;  // as given on the command line, for the replay commands
  std::string variantsPath;  // empty without a variants file
  uint64_t players = 0;
  std::vector<std::string> variants;
  // rows[v][k - 1]: player k of variant v. Every variant has all the players.
  std::vector<std::vector<PlayerRow>> rows;
};

// A mean with its 95% interval (Student's t on the sample's standard deviation); without an
// interval for fewer than two values.
struct MeanInterval {
  size_t n = 0;
  double mean = 0;
  double low = 0;
  double high = 0;
  bool hasInterval() const { return n >= 2; }
};
MeanInterval MeanWithInterval(const std::vector<double>& values);
// A share of `n` with its 95% Wilson score interval.
struct RateInterval {
  double rate = 0;
  double low = 0;
  double high = 0;
};
RateInterval RateWithInterval(size_t hits, size_t n);
// The 0.975 quantile of Student's t distribution with `df` degrees of freedom (df >= 1).
double StudentT975(size_t df);

std::string FleetReportText(const FleetTable& table);
std::string FleetReportJson(const FleetTable& table);
// What the fleet page draws: each player's total revenue per variant, the paired differences of
// the headline figures (total revenue, impressions, play time, interstitials per hour, rewards)
// to the first variant, and the refusals by format and reason.
FleetPageData FleetPageDataOf(const FleetTable& table);
// 1 when a player broke a monitor in any variant, else 0.
int FleetExitStatus(const FleetTable& table);

}  // namespace sim
