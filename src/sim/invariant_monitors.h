#pragma once
// Invariant monitors: they watch the session events of one run and record every moment a rule
// that must always hold was broken. Twelve independent monitors, each with a short stable id:
//
//   "gaid_without_consent"   an HTTP request (the statistics requests among them) or the crash
//                            reports' user tag carried the advertising or the app-set identifier
//                            (anywhere: its "identifiers" field, or a "gaid" query value) while
//                            the ads or the analytics consent was not given
//   "ad_before_vpn"          an advert was loaded or shown before the VPN test passed
//   "interstitial_interval"  an interstitial was shown before its interval allowed it (shows that
//                            were asked for with the timers skipped are exempt)
//   "two_dialogs"            a native dialog opened while another one was open
//   "double_reward"          the rewarded callback was called twice for one show
//   "ad_accounting"          an advert request ended twice, or an outcome came with no request
//                            (each request is shown, refused or pending: see AdFormatCounts)
//   "consent_panel_again"    the consent panel was shown after the player's answer had been
//                            stored (a later launch asked again)
//   "early_once"             a second early interstitial was requested in one run of the app
//   "reward_without_video"   a menu offer granted its reward with no rewarded video watched to
//                            the end that had not already paid for a reward
//   "reminder_at_night"      a reminder notification was scheduled to fire inside the night window
//                            in force (the default 22 to 12 until the remote configuration was
//                            updated in the process, then the configured one)
//   "review_twice"           the in-app review was requested a second time on the installation
//                            (across launches; a launch that clears the app's data starts afresh)
//   "abandoned_level_life"   a level left in the background and ended there did not cost exactly
//                            one life at the next launch (taken before that launch's first level
//                            or its end), or the system took a life with none at stake
//
// An `app`/`launch` event starts a new process: consent decisions are unknown again until
// announced, the VPN test has not passed, no dialog is open, the interval clock starts at that
// time and no interstitial has been shown in the new run. What the app stored outlives it: a
// stored consent answer is forgotten only by a launch with `cleared` = "true".
//
// Not thread-safe: Observe and SetIntervalRule run on the main thread or under the lock of the
// SessionEvents sink the monitors listen to; read the results the same way or after the run.
// Observe costs O(1) per event (amortised).

#include <memory>
#include <string>
#include <vector>

#include "sim/session_event.h"

namespace sim {

namespace detail {
class InvariantMonitor;
class IntervalMonitor;
class NightReminderMonitor;
}  // namespace detail

struct Violation {
  std::string monitor;  // the monitor's id
  double time = 0;      // the offending event's time
  std::string message;  // one line saying what was broken
  // The offending event last, after the events that made the state it broke (at most a few).
  std::vector<SessionEvent> events;
};

struct MonitorOptions {
  // Without a VPN check in the scene the test counts as passed from the start.
  bool vpnCheckPresent = true;
  // The interstitial interval rule in force: seconds required since app start before the first
  // interstitial of a run (`firstDelay`; negative: `betweenDelay` applies) and between adverts.
  double firstDelay = -1;
  double betweenDelay = 0;
  // The store the run starts from (kept from an earlier run) owes the life of a level abandoned
  // in that run: the first launch must take it.
  bool lifeOwedAtStart = false;
  // Slack for main-thread hand-off delays (a frame or two).
  double toleranceSeconds = 0.05;
  // The reminders' night window the remote configuration holds (start hour included, end hour
  // excluded), in force once it has been updated.
  int nightFrom = 22;
  int nightTo = 12;
};

class InvariantMonitors {
 public:
  struct Status {
    std::string id;
    std::string description;
    int violations = 0;
  };

  explicit InvariantMonitors(MonitorOptions options = {});
  ~InvariantMonitors();
  InvariantMonitors(InvariantMonitors&&) noexcept;
  InvariantMonitors& operator=(InvariantMonitors&&) noexcept;

  // Replaces the interval rule (remote values changed); applies to the shows that follow.
  void SetIntervalRule(double firstDelay, double betweenDelay);
  // Replaces the configured night window (a launch whose remote values differ).
  void SetNightWindow(int from, int to);

  void Observe(const SessionEvent& event);

  // Every violation so far, in the order they were detected.
  const std::vector<Violation>& violations() const { return violations_; }
  // One entry per monitor, in the order listed above.
  std::vector<Status> statuses() const;

 private:
  std::vector<std::unique_ptr<detail::InvariantMonitor>> monitors_;
  std::vector<Violation> violations_;
  detail::IntervalMonitor* interval_ = nullptr;  // one of monitors_
  detail::NightReminderMonitor* night_ = nullptr;
};

}  // namespace sim
