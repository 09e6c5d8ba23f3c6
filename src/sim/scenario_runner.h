#pragma once
// Plays a scenario on the simulated device: boots the start-up scene, carries out the player's
// actions one after the other (each starts when the previous one is done), applies the
// scenario's network changes on time, and watches every session event with the summary and the
// invariant monitors. A run is a pure function of the scenario: same scenario, same events.

#include <functional>
#include <memory>

#include "engine/log.h"
#include "sim/device.h"
#include "sim/invariant_monitors.h"
#include "sim/scenario.h"
#include "sim/session_report.h"

namespace sim {

struct RunOptions {
  // Every session event, in order, on the main thread (the timeline).
  std::function<void(const SessionEvent&)> onEvent;
  // The device's log lines (the services' diagnostics, when the scenario is verbose), with the
  // timeline's clock: real seconds since boot (the line keeps its game time and frame). On the
  // thread that writes the line.
  std::function<void(double time, const engine::LogLine&)> onLog;
  // Progress, about once per simulated ten seconds: seconds of play done against the expected
  // total; or, when the scenario's time limit comes before the expected end, real seconds since
  // boot against the limit. done / total is the fraction of the run done.
  std::function<void(double done, double total)> onProgress;
  // Asked between frames: true ends the session there (a host whose output has failed). The
  // report's end reason is then "stopped".
  std::function<bool()> stop;
  // Keep the session going (the player idle) until this much real time has passed.
  double minSeconds = 0;
};

class ScenarioRunner {
 public:
  explicit ScenarioRunner(Scenario scenario, RunOptions options = {});
  ~ScenarioRunner();
  ScenarioRunner(const ScenarioRunner&) = delete;
  ScenarioRunner& operator=(const ScenarioRunner&) = delete;

  // Plays the whole session and returns its report. Once.
  SessionReport Run();

  Device& device() { return *device_; }
  const Scenario& scenario() const { return scenario_; }

 private:
  class Player;

  Scenario scenario_;
  RunOptions options_;
  SessionSummary summary_;
  InvariantMonitors monitors_;
  std::unique_ptr<Device> device_;
  std::unique_ptr<Player> player_;
};

// The expected simulated play time of a scenario (no background time), for progress.
double ExpectedPlaySeconds(const Scenario& scenario);

}  // namespace sim
