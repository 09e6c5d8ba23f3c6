#pragma once
// A session whose page shows a broken rule: the default scenario as the simulator plays it, with
// a second native dialog opened over a first one at 30 s, and the report's monitors and
// violations replaced by what the invariant monitors make of that timeline. Shared by the page
// tests and the program that writes the page for the browser checks.

#include <algorithm>
#include <utility>
#include <vector>

#include "sim/invariant_monitors.h"
#include "sim/scenario.h"
#include "sim/scenario_runner.h"
#include "sim/session_report.h"

namespace sim::testing {

struct RecordedSession {
  SessionReport report;
  std::vector<SessionEvent> timeline;
};

// Plays `scenario` on the simulated device and keeps every event.
inline RecordedSession PlayAndRecord(Scenario scenario) {
  RecordedSession session;
  RunOptions options;
  options.prefsStore = PrefsStore::Memory;
  options.onEvent = [&session](const SessionEvent& e) { session.timeline.push_back(e); };
  ScenarioRunner runner(std::move(scenario), std::move(options));
  session.report = runner.Run();
  return session;
}

inline SessionEvent DialogOpen(double t, const char* id, const char* title) {
  SessionEvent e;
  e.time = t;
  e.frame = static_cast<int64_t>(t * 60);
  e.category = ev::kDialog;
  e.name = "open";
  e.fields = {{"id", id}, {"title", title}, {"message", "Injected to break the rule"}, {"buttons", "OK"}};
  return e;
}

inline RecordedSession ViolationSession() {
  RecordedSession session = PlayAndRecord(DefaultScenario());
  std::vector<SessionEvent>& timeline = session.timeline;
  for (const SessionEvent& open : {DialogOpen(30.0, "first", "First dialog"), DialogOpen(30.5, "second", "Second dialog")}) {
    const auto at = std::upper_bound(timeline.begin(), timeline.end(), open.time,
                                     [](double t, const SessionEvent& e) { return t < e.time; });
    timeline.insert(at, open);
  }
  InvariantMonitors monitors;
  for (const SessionEvent& e : timeline) monitors.Observe(e);
  session.report.monitors.clear();
  for (const InvariantMonitors::Status& s : monitors.statuses()) {
    session.report.monitors.push_back({s.id, s.description, s.violations});
  }
  session.report.violations.clear();
  for (const Violation& v : monitors.violations()) {
    session.report.violations.push_back({v.monitor, v.time, v.message, v.events});
  }
  return session;
}

}  // namespace sim::testing
