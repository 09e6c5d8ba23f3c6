#pragma once
// The report of a session, and of a fleet of sessions, as one self-contained HTML page to look at
// in a browser: the charts are SVG written here, the page's own small inline script draws the
// swim lanes for the visible time window (zoom with the wheel, pan by dragging) and fills the
// hover details. The page fetches nothing (its Content-Security-Policy forbids every request) and
// uses the system's fonts only.
//
// Same input, same bytes: no clock, no addresses, numbers written without the locale. Every text
// that comes from a scenario, a server or an event is escaped for HTML, and for the script where
// it goes into the page's data (a "</script>" in a name cannot end the data block).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/session_event.h"
#include "sim/session_report.h"

namespace sim {

// What the session page cannot read from the events: the phone as it was at boot.
struct SessionPageContext {
  // The network interface names at boot (a "tun0" among them is a VPN tunnel); later changes
  // come as "network" "interfaces" events.
  std::vector<std::string> interfacesAtBoot;
};

// The session page: the swim lanes of `timeline` (the events of the run, in order), the
// cumulative revenue by format, the refusal reasons, the summary text and the monitors, with the
// events of every violation highlighted on the lanes (a violation's event missing from
// `timeline` is drawn all the same).
std::string SessionPageHtml(const SessionReport& report, const std::vector<SessionEvent>& timeline,
                            const SessionPageContext& context = {});

// One figure's paired difference of a variant to the first variant: the mean of the per-player
// differences and its confidence interval.
struct FleetDifference {
  std::string figure;  // e.g. "revenue per player"
  double mean = 0;
  double low = 0;
  double high = 0;
};

struct FleetPageVariant {
  std::string name;
  // Each player's total revenue (dollars), in player order (the same players in every variant).
  std::vector<double> revenue;
  // The paired differences to the first variant (empty for the first variant itself).
  std::vector<FleetDifference> differences;
  // Advert refusals over all players, by format, then by reason.
  std::map<std::string, std::map<std::string, int64_t>> refusals;
};

struct FleetPageData {
  std::string scenario;
  std::string confidence = "95%";  // the level of the intervals, as shown
  std::vector<FleetPageVariant> variants;
};

// The fleet page: the distribution of revenue per player for each variant, the paired
// differences with their intervals, and the refusals by reason per variant.
std::string FleetPageHtml(const FleetPageData& data);

}  // namespace sim
