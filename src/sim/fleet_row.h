#pragma once
// One player's figures in a fleet run, made from the session's events and report, and the bytes
// they travel in between the ranks of a run (FleetRanks::Gather).

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sim/session_event.h"
#include "sim/session_report.h"

namespace sim {

// The advert formats of a row, in this order.
inline constexpr std::array<const char*, 3> kRowFormats = {"banner", "interstitial", "rewarded"};

struct PlayerRow {
  uint64_t player = 0;
  std::array<double, kRowFormats.size()> revenue{};  // by format, kRowFormats' order
  int impressions = 0;
  // The app on the phone's screen (adverts included), the time in the background left out.
  double foregroundSeconds = 0;
  // Days on which the app was started: day d is the d-th 24 hours after the first start.
  int daysPlayed = 0;
  int levelsStarted = 0;
  int levelsWon = 0;
  int levelsFailed = 0;
  int interstitialsShown = 0;
  // "format:reason" (as the summary names them) -> refusals.
  std::map<std::string, int> refusals;
  int rewards = 0;
  bool returnedDay1 = false;                  // started on day 1
  bool returnedDay7 = false;                  // started on day 7
  std::vector<std::string> monitorsViolated;  // monitor ids, each once, sorted
  // Why the session could not be played (the row's figures are then empty).
  std::string error;

  double revenueTotal() const;
  // Interstitials per hour in the foreground; 0 without foreground time.
  double interstitialsPerHour() const;
  bool operator==(const PlayerRow&) const = default;
};

// Collects a session's events for its row: feed it every event (RunOptions::onEvent), then take
// the row with the session's report. One session, one thread.
class PlayerRowBuilder {
 public:
  void Observe(const SessionEvent& event);
  PlayerRow Finish(uint64_t player, const SessionReport& report) const;

 private:
  int launch_ = -1;  // the launch the events are in, 0-based
  double backgroundSince_ = -1;
  std::vector<double> backgroundSeconds_;  // by launch
};

// Rows as bytes and back. Decode raises std::runtime_error for bytes that Encode did not make.
std::string EncodeRows(const std::vector<PlayerRow>& rows);
std::vector<PlayerRow> DecodeRows(std::string_view bytes);

}  // namespace sim
