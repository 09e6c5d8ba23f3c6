/*
 * Turns the rows of all variants into a text report, a JSON document, the data of the fleet page
 * and an exit status. Metrics makes one list of named figures from the whole table, and the three
 * builders walk it: Values or Differences pulls one number per player, MeanWithInterval reduces
 * them, and small helpers write the result. The first variant is the base of every difference, so
 * the table needs at least one variant, and all variants need their rows in the same player order.
 * Return rates take a separate path through RateWithInterval.
 */
#include "sim/fleet_report.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "sim/session_report.h"

namespace sim {

namespace {

using Json = nlohmann::ordered_json;

// How a metric's figures are written in the text report.
enum class Unit { Money, Count, Seconds, Rate };

// One reader function serves both the means and the paired differences, so the two cannot disagree
// on what a figure is. The name is the text report's label and the JSON key alike, and
// FleetPageDataOf selects by it, so renaming a metric touches all three.
struct Metric {
  std::string name;
  Unit unit;
  std::function<double(const PlayerRow&)> value;
};

// The per-player metrics of the report, in its order; a refusal reason found in any variant is
// one metric more ("refusals.interstitial:interval"), 0 for a player without it.
std::vector<Metric> Metrics(const FleetTable& t) {
  std::vector<Metric> metrics;
  for (size_t f = 0; f < kRowFormats.size(); ++f) {
    // The index is captured by value, because the function is called long after this loop has
    // ended.
    metrics.push_back(
        {std::string("revenue.") + kRowFormats[f], Unit::Money, [f](const PlayerRow& r) { return r.revenue[f]; }});
  }
  metrics.push_back({"revenue.total", Unit::Money, [](const PlayerRow& r) { return r.revenueTotal(); }});
  metrics.push_back({"impressions", Unit::Count, [](const PlayerRow& r) { return r.impressions; }});
  metrics.push_back({"playSeconds", Unit::Seconds, [](const PlayerRow& r) { return r.foregroundSeconds; }});
  metrics.push_back({"daysPlayed", Unit::Count, [](const PlayerRow& r) { return r.daysPlayed; }});
  metrics.push_back({"levels.started", Unit::Count, [](const PlayerRow& r) { return r.levelsStarted; }});
  metrics.push_back({"levels.won", Unit::Count, [](const PlayerRow& r) { return r.levelsWon; }});
  metrics.push_back({"levels.failed", Unit::Count, [](const PlayerRow& r) { return r.levelsFailed; }});
  metrics.push_back({"interstitials", Unit::Count, [](const PlayerRow& r) { return r.interstitialsShown; }});
  metrics.push_back({"interstitialsPerHour", Unit::Rate, [](const PlayerRow& r) { return r.interstitialsPerHour(); }});
  metrics.push_back({"rewards", Unit::Count, [](const PlayerRow& r) { return r.rewards; }});
  // A set drops repeats and sorts the reasons, so the order of these metrics does not depend on
  // which player met a reason first.
  std::set<std::string> reasons;
  for (const auto& rows : t.rows) {
    for (const PlayerRow& r : rows) {
      for (const auto& [reason, n] : r.refusals) reasons.insert(reason);
    }
  }
  for (const std::string& reason : reasons) {
    metrics.push_back({"refusals." + reason, Unit::Count, [reason](const PlayerRow& r) {
                         const auto it = r.refusals.find(reason);
                         return it == r.refusals.end() ? 0.0 : it->second;
                       }});
  }
  return metrics;
}

std::vector<double> Values(const std::vector<PlayerRow>& rows, const Metric& m) {
  std::vector<double> values;
  values.reserve(rows.size());
  for (const PlayerRow& r : rows) values.push_back(m.value(r));
  return values;
}

// Player k's value in `rows` less its value in `base` (the same players, in the same order).
std::vector<double> Differences(const std::vector<PlayerRow>& rows, const std::vector<PlayerRow>& base,
                                const std::function<double(const PlayerRow&)>& value) {
  std::vector<double> d;
  d.reserve(rows.size());
  // Pairing goes by position and not by player number, so base must be at least as long as rows.
  for (size_t i = 0; i < rows.size(); ++i) d.push_back(value(rows[i]) - value(base[i]));
  return d;
}

// Any day other than 1 reads the day 7 flag; the callers pass 1 or 7. As 1 or 0, a player's
// difference between two variants is -1, 0 or 1, and the mean of these is the difference of the
// two return rates.
double DayReturn(const PlayerRow& r, int day) { return (day == 1 ? r.returnedDay1 : r.returnedDay7) ? 1 : 0; }

RateInterval Returned(const std::vector<PlayerRow>& rows, int day) {
  size_t hits = 0;
  for (const PlayerRow& r : rows) hits += DayReturn(r, day) > 0 ? 1 : 0;
  return RateWithInterval(hits, rows.size());
}

struct Totals {
  int64_t playerDays = 0;
  double revenue = 0;
  // Divides the sums instead of averaging each player's own ratio, so long-staying players weigh
  // more. Revenue of 2 over 1 day and 2 over 3 days gives 4 / 4 = 1, where averaging the ratios
  // would give 1.33. With no days played the result is 0, not a division by zero.
  double perPlayerDay() const { return playerDays > 0 ? revenue / static_cast<double>(playerDays) : 0; }
};

Totals TotalsOf(const std::vector<PlayerRow>& rows) {
  Totals t;
  for (const PlayerRow& r : rows) {
    t.playerDays += r.daysPlayed;
    t.revenue += r.revenueTotal();
  }
  return t;
}

// Monitor id -> the players that broke it, in player order.
std::map<std::string, std::vector<uint64_t>> Violations(const std::vector<PlayerRow>& rows) {
  std::map<std::string, std::vector<uint64_t>> out;
  for (const PlayerRow& r : rows) {
    for (const std::string& m : r.monitorsViolated) out[m].push_back(r.player);
  }
  return out;
}

// The format has to take exactly one double. snprintf cuts the text at 63 characters, so an
// enormous figure is shortened but cannot overrun the buffer.
std::string Format(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

std::string Figure(Unit unit, double v) {
  switch (unit) {
    // The sign is written ahead of the dollar sign: -0.5 becomes "-$0.500000".
    case Unit::Money: return (v < 0 ? "-" : "") + Format("$%.6f", std::fabs(v));
    case Unit::Seconds: return Format("%.1f", v);
    case Unit::Count:
    case Unit::Rate: return Format("%.3f", v);
  }
  return "";
}

std::string Percent(double v) { return Format("%.1f%%", v * 100); }

// Text already at the width or beyond comes back whole, so a long metric name pushes its line to
// the right and loses no characters.
std::string Pad(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string IntervalText(const MeanInterval& m, Unit unit) {
  std::string text = Pad(Figure(unit, m.mean), 14);
  text += m.hasInterval() ? "[" + Figure(unit, m.low) + ", " + Figure(unit, m.high) + "]" : "(no interval: one player)";
  return text;
}

// Needs no case for a single player, unlike IntervalText, because the Wilson interval has a width
// even for n = 1.
std::string RateText(const RateInterval& r) {
  return Pad(Percent(r.rate), 14) + "[" + Percent(r.low) + ", " + Percent(r.high) + "]";
}

std::string Replay(const FleetTable& t, const std::string& variant, uint64_t player) {
  std::string command = "bubblesim " + t.scenarioPath + " --player " + std::to_string(player);
  if (!t.variantsPath.empty()) command += " --variants " + t.variantsPath + " --variant " + variant;
  return command;
}

// Without an interval, low and high hold the mean, which would read as perfect certainty; null
// says there is none and keeps the keys the same for every metric.
Json IntervalJson(const MeanInterval& m) {
  Json j = {{"mean", m.mean}};
  j["low"] = m.hasInterval() ? Json(m.low) : Json(nullptr);
  j["high"] = m.hasInterval() ? Json(m.high) : Json(nullptr);
  return j;
}

Json RateJson(const RateInterval& r) { return {{"rate", r.rate}, {"low", r.low}, {"high", r.high}}; }

Json RowJson(const PlayerRow& r) {
  Json revenue = Json::object();
  for (size_t f = 0; f < kRowFormats.size(); ++f) revenue[kRowFormats[f]] = r.revenue[f];
  revenue["total"] = r.revenueTotal();
  return {{"player", r.player},
          {"revenue", revenue},
          {"impressions", r.impressions},
          {"playSeconds", r.foregroundSeconds},
          {"daysPlayed", r.daysPlayed},
          {"levels", {{"started", r.levelsStarted}, {"won", r.levelsWon}, {"failed", r.levelsFailed}}},
          {"interstitials", r.interstitialsShown},
          {"interstitialsPerHour", r.interstitialsPerHour()},
          {"refusals", r.refusals},
          {"rewards", r.rewards},
          {"returnedDay1", r.returnedDay1},
          {"returnedDay7", r.returnedDay7},
          {"monitorsViolated", r.monitorsViolated}};
}

}  // namespace

// The factor that turns a standard error into the half width of a two-sided 95% interval, for df
// degrees of freedom. Entry df - 1 of the table serves 1 to 30, and the expansion takes over from
// 31, where it gives about 2.0395, just below the table's last 2.0423. Zero degrees give NaN, so a
// caller must handle a single value before asking.
double StudentT975(size_t df) {
  // clang-format off
  static constexpr double kTable[] = {
      12.7062, 4.3027, 3.1824, 2.7764, 2.5706, 2.4469, 2.3646, 2.3060, 2.2622, 2.2281,
      2.2010,  2.1788, 2.1604, 2.1448, 2.1314, 2.1199, 2.1098, 2.1009, 2.0930, 2.0860,
      2.0796,  2.0739, 2.0687, 2.0639, 2.0595, 2.0555, 2.0518, 2.0484, 2.0452, 2.0423};
  // clang-format on
  if (df == 0) return std::nan("");
  if (df <= std::size(kTable)) return kTable[df - 1];
  // The Cornish-Fisher expansion about the normal quantile: within 1e-5 from 30 degrees on.
  const double z = 1.959963984540054;
  const double v = static_cast<double>(df);
  const double z3 = z * z * z, z5 = z3 * z * z, z7 = z5 * z * z;
  return z + (z3 + z) / (4 * v) + (5 * z5 + 16 * z3 + 3 * z) / (96 * v * v) +
         (3 * z7 + 19 * z5 + 17 * z3 - 15 * z) / (384 * v * v * v);
}

// Takes two passes, as the squared deviations need the finished mean. For 1, 2 and 3 the mean is
// 2, the standard deviation (over n - 1) is 1, and the half width is 4.3027 / sqrt(3) = 2.484,
// giving -0.484 to 4.484.
MeanInterval MeanWithInterval(const std::vector<double>& values) {
  MeanInterval m;
  m.n = values.size();
  if (m.n == 0) return m;
  double sum = 0;
  for (const double v : values) sum += v;
  m.mean = sum / static_cast<double>(m.n);
  // Set before the early return, so that a single value leaves both bounds on the mean.
  m.low = m.high = m.mean;
  if (m.n < 2) return m;
  double squares = 0;
  for (const double v : values) squares += (v - m.mean) * (v - m.mean);
  const double sd = std::sqrt(squares / static_cast<double>(m.n - 1));
  const double half = StudentT975(m.n - 1) * sd / std::sqrt(static_cast<double>(m.n));
  m.low = m.mean - half;
  m.high = m.mean + half;
  return m;
}

// The Wilson interval keeps a width when no player or every player is a hit. For 0 hits of 10,
// centre and half are both about 0.139, so the interval runs from 0 to about 0.277.
RateInterval RateWithInterval(size_t hits, size_t n) {
  if (n == 0) return {};
  const double z = 1.959963984540054;
  const double nn = static_cast<double>(n);
  const double p = static_cast<double>(hits) / nn;
  const double centre = (p + z * z / (2 * nn)) / (1 + z * z / nn);
  const double half = z / (1 + z * z / nn) * std::sqrt(p * (1 - p) / nn + z * z / (4 * nn * nn));
  // The exact bounds already lie within 0 and 1; the clamps remove what rounding may add, such as
  // a tiny negative low.
  return {p, std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

FleetPageData FleetPageDataOf(const FleetTable& t) {
  // Only selects metrics; the differences keep the order of Metrics, not of this set.
  static const std::set<std::string> kDrawn = {"revenue.total", "impressions", "playSeconds", "interstitialsPerHour",
                                               "rewards"};
  const std::vector<Metric> metrics = Metrics(t);
  FleetPageData data;
  data.scenario = t.scenario;
  const std::vector<PlayerRow>& base = t.rows.front();
  for (size_t v = 0; v < t.variants.size(); ++v) {
    FleetPageVariant variant;
    variant.name = t.variants[v];
    for (const PlayerRow& r : t.rows[v]) {
      variant.revenue.push_back(r.revenueTotal());
      for (const auto& [key, n] : r.refusals) {
        const size_t colon = key.find(':');
        // Splits at the first colon, so "interstitial:interval" is counted under "interstitial"
        // and then "interval". A key without a colon is kept whole, with an empty inner key.
        // Counts add up over the variant's players.
        variant.refusals[key.substr(0, colon)][colon == std::string::npos ? "" : key.substr(colon + 1)] += n;
      }
    }
    if (v > 0) {
      for (const Metric& m : metrics) {
        if (kDrawn.count(m.name) == 0) continue;
        const MeanInterval d = MeanWithInterval(Differences(t.rows[v], base, m.value));
        variant.differences.push_back({m.name, d.mean, d.low, d.high});
      }
    }
    data.variants.push_back(std::move(variant));
  }
  return data;
}

// One broken monitor in any variant, the base included, makes the status 1. Report sets 2 for a
// session that could not be played and returns before calling this.
int FleetExitStatus(const FleetTable& table) {
  for (const auto& rows : table.rows) {
    for (const PlayerRow& r : rows) {
      if (!r.monitorsViolated.empty()) return 1;
    }
  }
  return 0;
}

std::string FleetReportText(const FleetTable& t) {
  // Built from all variants at once, so each variant lists the same metrics, even a refusal reason
  // that only one of them met.
  const std::vector<Metric> metrics = Metrics(t);
  std::string out = "== fleet: " + EscapeControls(t.scenario) + ", " + std::to_string(t.players) + " player" +
                    (t.players == 1 ? "" : "s") + ", " + std::to_string(t.variants.size()) + " variant" +
                    (t.variants.size() == 1 ? "" : "s") + " ==\n";
  out +=
      "per-player means with 95% intervals (mean +- t(0.975, n-1) s / sqrt(n)); return rates with Wilson\n"
      "intervals; differences are paired: each player's figure less the same player's in the first variant\n";
  const std::vector<PlayerRow>& base = t.rows.front();
  for (size_t v = 0; v < t.variants.size(); ++v) {
    const std::vector<PlayerRow>& rows = t.rows[v];
    const Totals totals = TotalsOf(rows);
    out += "\nvariant " + t.variants[v] + ": " + std::to_string(rows.size()) + " players, " +
           std::to_string(totals.playerDays) + " player-days, revenue per player-day " +
           Figure(Unit::Money, totals.perPlayerDay()) + "\n";
    for (const Metric& m : metrics)
      out += "  " + Pad(m.name, 36) + IntervalText(MeanWithInterval(Values(rows, m)), m.unit) + "\n";
    out += "  " + Pad("return.day1", 36) + RateText(Returned(rows, 1)) + "\n";
    out += "  " + Pad("return.day7", 36) + RateText(Returned(rows, 7)) + "\n";
    const auto violations = Violations(rows);
    if (violations.empty()) out += "  monitors: none broken\n";
    for (const auto& [monitor, players] : violations) {
      out += "  monitor " + monitor + " broken by " + std::to_string(players.size()) + " player" +
             (players.size() == 1 ? "" : "s") + ":";
      constexpr size_t kListed = 20;
      // The count printed before stays complete: for 25 players, 20 numbers follow and then "
      // ...".
      for (size_t i = 0; i < players.size() && i < kListed; ++i) out += " " + std::to_string(players[i]);
      if (players.size() > kListed) out += " ...";
      // Violations makes an entry only when it adds a player, so front() exists; it is the first
      // in row order.
      out += " (replay: " + Replay(t, t.variants[v], players.front()) + ")\n";
    }
    // The base has nothing to be compared with. Lines added below this point are skipped for the
    // first variant.
    if (v == 0) continue;
    out += "  difference to " + t.variants.front() + ":\n";
    for (const Metric& m : metrics) {
      // An indent of 4 and a width of 34 end at the same column as the 2 and 36 above, so the
      // figures line up.
      out += "    " + Pad(m.name, 34) + IntervalText(MeanWithInterval(Differences(rows, base, m.value)), m.unit) + "\n";
    }
    for (const int day : {1, 7}) {
      // Return differences are not in Metrics and can be negative, so they use the t interval of
      // paired values and not the Wilson one. A mean of 0.2 is printed as 20.0%, meaning
      // percentage points.
      const MeanInterval d =
          MeanWithInterval(Differences(rows, base, [day](const PlayerRow& r) { return DayReturn(r, day); }));
      out += "    " + Pad("return.day" + std::to_string(day), 34) + Pad(Percent(d.mean), 14) +
             (d.hasInterval() ? "[" + Percent(d.low) + ", " + Percent(d.high) + "]" : "(no interval: one player)") +
             "\n";
    }
  }
  return out;
}

std::string FleetReportJson(const FleetTable& t) {
  const std::vector<Metric> metrics = Metrics(t);
  Json doc = {{"scenario", t.scenario}, {"players", t.players}};
  Json variants = Json::array();
  const std::vector<PlayerRow>& base = t.rows.front();
  for (size_t v = 0; v < t.variants.size(); ++v) {
    const std::vector<PlayerRow>& rows = t.rows[v];
    const Totals totals = TotalsOf(rows);
    Json j = {{"name", t.variants[v]},
              {"players", rows.size()},
              {"playerDays", totals.playerDays},
              {"revenuePerPlayerDay", totals.perPlayerDay()}};
    Json means = Json::object();
    for (const Metric& m : metrics) means[m.name] = IntervalJson(MeanWithInterval(Values(rows, m)));
    j["means"] = std::move(means);
    j["returnDay1"] = RateJson(Returned(rows, 1));
    j["returnDay7"] = RateJson(Returned(rows, 7));
    Json monitors = Json::object();
    // Unlike the text report, this lists every player that broke the monitor.
    for (const auto& [monitor, players] : Violations(rows)) monitors[monitor] = players;
    j["monitorsBroken"] = std::move(monitors);
    // The first variant has no "difference" key at all, so a reader must test for it.
    if (v > 0) {
      Json diff = {{"to", t.variants.front()}};
      for (const Metric& m : metrics) diff[m.name] = IntervalJson(MeanWithInterval(Differences(rows, base, m.value)));
      for (const int day : {1, 7}) {
        diff["return.day" + std::to_string(day)] = IntervalJson(
            MeanWithInterval(Differences(rows, base, [day](const PlayerRow& r) { return DayReturn(r, day); })));
      }
      j["difference"] = std::move(diff);
    }
    Json list = Json::array();
    for (const PlayerRow& r : rows) list.push_back(RowJson(r));
    j["rows"] = std::move(list);
    variants.push_back(std::move(j));
  }
  doc["variants"] = std::move(variants);
  // Indents by one space. dump throws on a string that is not valid UTF-8, and RunFleet turns that
  // into status 2.
  return doc.dump(1) + "\n";
}

}  // namespace sim
