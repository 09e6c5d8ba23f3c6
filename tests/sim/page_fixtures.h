#pragma once
// Inputs of the report pages shared by the page tests and the program that writes pages for the
// browser checks (tests/browser/violation_page.cpp).

#include <algorithm>
#include <utility>
#include <vector>

#include "sim/html_report.h"
#include "sim/invariant_monitors.h"
#include "sim/scenario.h"
#include "sim/session_report.h"
#include "sim/session_run.h"

namespace sim::testing {

inline SessionEvent DialogOpen(double t, const char* id, const char* title) {
  SessionEvent e;
  e.time = t;
  e.frame = static_cast<int64_t>(t * 60);
  e.category = ev::kDialog;
  e.name = "open";
  e.fields = {{"id", id}, {"title", title}, {"message", "Injected to break the rule"}, {"buttons", "OK"}};
  return e;
}

// A session whose page shows a broken rule: the default scenario as the simulator plays it, with
// a second native dialog opened over a first one at 30 s, and the report's monitors and
// violations replaced by what the invariant monitors make of that timeline.
inline testing_support::Session ViolationSession() {
  testing_support::Session session = testing_support::Play(DefaultScenario());
  std::vector<SessionEvent>& timeline = session.events;
  for (const SessionEvent& open :
       {DialogOpen(30.0, "first", "First dialog"), DialogOpen(30.5, "second", "Second dialog")}) {
    const auto at = std::upper_bound(timeline.begin(), timeline.end(), open.time,
                                     [](double t, const SessionEvent& e) { return t < e.time; });
    timeline.insert(at, open);
  }
  session.timeline.clear();
  InvariantMonitors monitors;
  for (const SessionEvent& e : timeline) {
    session.timeline += FormatTimelineLine(e) + '\n';
    monitors.Observe(e);
  }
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

// A fleet of three variants of five players: the second earns more than the first (an interval
// above zero) and has more interstitials per hour (an interval across zero), the third, whose
// name is markup, earns less.
inline FleetPageData SampleFleet() {
  FleetPageData data;
  data.scenario = "default";
  data.variants = {
      {"control", {0.0, 0.01, 0.02, 0.05, 0.5}, {}, {{"interstitial", {{"interval", 40}, {"not_loaded", 2}}}}},
      {"delay 30",
       {0.01, 0.02, 0.02, 0.06, 0.7},
       {{"revenue per player", 0.048, 0.01, 0.09}, {"interstitials per hour", 1.5, -0.2, 3.1}},
       {{"interstitial", {{"interval", 12}}}}},
      {"<b>bold</b>", {0.0, 0.0, 0.01, 0.01, 0.02}, {{"revenue per player", -0.1, -0.2, -0.01}}, {}},
  };
  return data;
}

}  // namespace sim::testing
