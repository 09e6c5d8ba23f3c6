/*
 * Play runs a scenario to its end and gathers what the runner reports through its event callback
 * into a Session, which tests then search by category and name.
 */
#pragma once
// A whole simulated session played for a test: its report, its events and its timeline text.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/scenario.h"
#include "sim/scenario_runner.h"
#include "sim/session_report.h"

namespace testing_support {

// The pointers from All and First refer to elements of events, so they are valid only while this
// Session lives and that vector is unchanged.
struct Session {
  sim::SessionReport report;
  std::vector<sim::SessionEvent> events;
  std::string timeline;

  std::vector<const sim::SessionEvent*> All(std::string_view category, std::string_view name) const {
    std::vector<const sim::SessionEvent*> out;
    for (const sim::SessionEvent& e : events) {
      if (e.Is(category, name)) out.push_back(&e);
    }
    return out;
  }
  // Returns null when nothing matches, so check the result before using it.
  const sim::SessionEvent* First(std::string_view category, std::string_view name) const {
    auto all = All(category, name);
    return all.empty() ? nullptr : all.front();
  }
};

inline Session Play(sim::Scenario scenario) {
  Session s;
  sim::RunOptions options;
  // The callback writes into s by reference; s is declared before the runner and so outlives it.
  options.onEvent = [&s](const sim::SessionEvent& e) {
    s.events.push_back(e);
    s.timeline += sim::FormatTimelineLine(e);
    s.timeline += '\n';
  };
  sim::ScenarioRunner runner(std::move(scenario), std::move(options));
  s.report = runner.Run();
  return s;
}

// One line per violation: its monitor, time and message.
inline std::string ViolationsText(const sim::SessionReport& report) {
  std::string text;
  for (const auto& v : report.violations) text += v.monitor + " at " + std::to_string(v.time) + ": " + v.message + "\n";
  return text;
}

}  // namespace testing_support
