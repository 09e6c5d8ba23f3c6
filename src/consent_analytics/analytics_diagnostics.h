#pragma once
// What the analytics channels and the statistics sender do, for session reports and monitoring:
// an event a channel queued or sent, a statistics request held back by the throttle or dropped,
// a score the cool-down holds, a multiplier set or ended. The notes are raised on the main
// thread, synchronously, in the current World; a World without listeners pays one empty event
// call per note. They carry no identifier: a statistics request's address is never in a note.

#include <string>
#include <utility>
#include <vector>

#include "engine/event.h"

struct AnalyticsNote {
  // Channel notes: "queued" (the event waits for the channel's readiness) and "sent" (handed to
  // the channel's delivery; queued = "true" when it left the queue). Statistics notes: "throttled" (the request waits
  // for the throttle), "dropped" (reason = "no_identifier" | "cooldown"), "held" (the cool-down keeps the sum),
  // "multiplier" (multiplier, seconds when timed; "expired" when a timed one ended).
  std::string what;
  // The channel's name ("FirebaseLogger", "FacebookEventLogger", "appspot-stats-sender").
  std::string channel;
  std::vector<std::pair<std::string, std::string>> fields;
};

class AnalyticsDiagnostics {
 public:
  // The current World's channel.
  static engine::Event<const AnalyticsNote&>& onNote();

  static void Note(std::string what, std::string channel, std::vector<std::pair<std::string, std::string>> fields = {});
};
