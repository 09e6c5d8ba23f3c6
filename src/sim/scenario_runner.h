#pragma once
// Plays a scenario on the simulated device: boots the start-up scene, carries out the player's
// actions one after the other (each starts when the previous one is done), applies the
// scenario's network changes on time, and watches every session event with the summary and the
// invariant monitors. A run is a pure function of the scenario: same scenario, same events.
//
// A scenario is one or more launches of the app on one phone. Each launch is a new Device and
// World (the app's process and its services' libraries) on the same preference store, with the
// phone's clock moved on by the absence before it, the network as the phone has it then, and the
// services answering as the launch says. The summary and the monitors run across the launches;
// event times are on the phone's timeline (seconds since the first launch, absences included).

#include <functional>
#include <memory>

#include "engine/log.h"
#include "sim/device.h"
#include "sim/invariant_monitors.h"
#include "sim/phone_prefs.h"
#include "sim/population.h"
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
  // After each launch's last frame (launch `n`, 1-based), for tests to look at its device; after
  // a kill the World has already ended (device.world() must not be used).
  std::function<void(Device& device, int n)> onLaunchEnded;
  // Asked between frames: true ends the run there (a host whose output has failed), with no
  // later launch. The report's end reason is then "stopped".
  std::function<bool()> stop;
  // Keep the last launch going (the player idle) until this much real time has passed in it.
  double minSeconds = 0;
  // The launches' preference store: the real SQLite store in a private temporary file (removed
  // at the end), or memory.
  PrefsStore prefsStore = PrefsStore::TemporaryFile;
  // A folder to keep the store's file in (PhonePrefs): the run starts from the file found there.
  std::string keepPrefsDirectory;
  // Every change of the preference store as it is taken, and every commit that kept changes
  // (PrefsWriteObserver).
  PrefsWriteObserver onPrefsWrite;
};

class ScenarioRunner {
 public:
  // A scenario with a population plays its player of the scenario's seed (PlayedScenario).
  explicit ScenarioRunner(Scenario scenario, RunOptions options = {});
  ~ScenarioRunner();
  ScenarioRunner(const ScenarioRunner&) = delete;
  ScenarioRunner& operator=(const ScenarioRunner&) = delete;

  // Plays the whole session and returns its report. Once.
  SessionReport Run();

  // The current (after Run, the last) launch's device.
  Device& device() { return *device_; }
  const Scenario& scenario() const { return scenario_; }
  // The preference file the launches share; empty with the memory store.
  const std::string& prefsPath() const { return prefs_.path(); }

 private:
  class Player;
  // The phone's scheduled network changes, applied across launches.
  struct NetworkSchedule {
    std::vector<ReachabilityChange> reachability;
    size_t nextReachability = 0;
    engine::NetworkReachability current = engine::NetworkReachability::ReachableViaLocalAreaNetwork;
    std::vector<InterfacesChange> interfaces;
    size_t nextInterfaces = 0;
    std::vector<std::string> currentNames;
  };
  // The phone's scheduled screen changes, applied across launches.
  struct ScreenSchedule {
    std::vector<ScreenChange> changes;
    size_t next = 0;
    engine::Screen current;
  };

  // Makes the device and player of launch `n` (1-based), whose actions start at `firstAction`.
  void StartLaunch(int n, size_t firstAction, double launchAt, int64_t framesBefore);
  // Every session event of the run: the summaries, the monitors and the host's timeline.
  void Observe(const SessionEvent& e, bool inLaunch);
  // The phone without the app from `at` on the timeline, for `seconds`: the notifications due
  // meanwhile are shown.
  void PassAbsence(double at, double seconds, int64_t frames);

  Scenario scenario_;
  // The leaving model's draws, across the launches: a stream of the player's seed of its own, so
  // that they do not shift the device's draws.
  PlayerRandom leaving_;
  RunOptions options_;
  SessionSummary summary_;
  SessionSummary launchSummary_;  // the current launch's
  InvariantMonitors monitors_;
  NetworkSchedule network_;
  ScreenSchedule screen_;
  // The screen adaptation as last read: at boot, at each screen change, before a quit, at the end.
  ScreenState lastScreen_;
  PhonePrefs prefs_;
  // The phone's notifications, kept across the launches.
  SimNotifications notifications_;
  std::unique_ptr<Device> device_;
  std::unique_ptr<Player> player_;
};

// Moves the phone's clock on by `seconds` with `advance` (in steps), delivering the notifications
// that fall due on `clock` on the way, each at its time, to an app in the state `app`.
void PassTime(SimNotifications& notifications, double seconds, SimNotifications::App app,
              const std::function<void(double)>& advance, const engine::DeviceClock& clock);

// The expected simulated play time of a scenario (no background time), for progress.
double ExpectedPlaySeconds(const Scenario& scenario);
// The part of it that one action takes.
double ExpectedActionSeconds(const PlayerAction& action);

}  // namespace sim
