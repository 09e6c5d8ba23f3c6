#pragma once
// The report of a simulated session: one timeline line per session event, and the summary the
// run ends with (adverts asked for, shown and refused with the reasons; impressions and revenue
// per format; consent decisions; analytics events by name; HTTP requests by endpoint; dialogs;
// notifications; the game's levels). Text for people, JSON for tools. The formats are stable:
// the same events give the same bytes.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/log.h"
#include "sim/screen_state.h"
#include "sim/session_event.h"

namespace sim {

// "   12.345  ads          shown        format=interstitial unit=sim-interstitial". Values with
// spaces, quotes or an equals sign are quoted (JSON string rules); an empty value is "".
std::string FormatTimelineLine(const SessionEvent& event);
// The event as one JSON object: {"t":12.345,"frame":740,"category":"ads","name":"shown",
// "fields":{"format":"interstitial",...}} (fields in their order).
std::string EventJson(const SessionEvent& event);
// `text` with every control character (C0, DEL and the two-byte C1 codes) written as \u00XX, so
// that a name from a scenario or a server cannot move a terminal's cursor or change its colours.
std::string EscapeControls(std::string_view text);

// An absence as the timeline and the summary show it: "3d2h", "45m", "1h30m12.5s", "0s".
std::string AbsenceText(double seconds);

// A line of the device's log at `time` (the timeline's clock) in the timeline's layout:
// "    12.345  | INFO game=10.200 text", the game time second.
std::string FormatLogLineText(double time, const engine::LogLine& line);
// The same as a timeline object: {"t":12.345,"frame":740,"category":"log","name":"INFO",
// "fields":{"game":"10.2","text":"..."}}.
std::string LogLineJson(double time, const engine::LogLine& line);
// The line's text starts with one of `prefixes` (all lines pass an empty list).
bool LogLineMatches(const engine::LogLine& line, const std::vector<std::string>& prefixes);

// Every request ("asked") ends once: shown, refused (a display failure included) or still pending
// when the session ends, so asked = shown + refused + pending.
struct AdFormatCounts {
  int asked = 0;
  int refused = 0;
  std::map<std::string, int> refusedBy;  // by reason; "display_failed" for a display failure
  int loads = 0;
  int loadFailures = 0;
  int shows = 0;      // shows asked of the mediation service
  int displayed = 0;  // full-screen ads on screen; banner requests that put the banner up
  int displayFailures = 0;
  // A banner that the unit could not put up again by itself after a reload (not a request).
  int refreshFailures = 0;
  int pending() const { return asked - displayed - refused; }
  int rewards = 0;
  int impressions = 0;
  double revenue = 0;
};

// One analytics channel's events: sent (at once or from the queue) and queued; `waiting` are the
// queued ones still there.
struct ChannelCounts {
  int sent = 0;
  int queued = 0;
  int sentFromQueue = 0;
  int waiting() const { return queued - sentFromQueue; }
};

struct SessionSummary {
  double seconds = 0;  // real time the session ran
  int64_t frames = 0;
  std::map<std::string, AdFormatCounts> ads;  // "banner", "interstitial", "rewarded"
  int rewardCallbacks = 0;
  int rewardCallbacksRewarded = 0;
  // "ads=true", "analytics=false", ...: each decision as announced, counted.
  std::map<std::string, int> consentDecisions;
  int consentPanelsShown = 0;
  std::map<std::string, int> analyticsEvents;
  std::map<std::string, ChannelCounts> analyticsChannels;  // by channel name
  // The statistics sender: requests sent, held back by the throttle, dropped (by reason); scores
  // the cool-down held.
  int statsRequests = 0;
  int statsThrottled = 0;
  std::map<std::string, int> statsDropped;
  int statsHeld = 0;
  // The crash reports' user tag: "none" (never set), "empty", "identifier" (the last one set).
  std::string crashTag = "none";
  std::map<std::string, int> httpRequests;  // by endpoint ("-": no route)
  std::map<std::string, int> httpFailures;  // by endpoint: an error or a status >= 400
  int dialogsOpened = 0;
  std::map<std::string, int> dialogAnswers;  // by button text, "dismissed"
  int notificationsScheduled = 0;
  int notificationsCancelled = 0;
  std::map<std::string, int> notificationsDelivered;  // by the app's state: "background", ...
  int notificationsRemoved = 0;
  int reviewRequests = 0;
  std::map<std::string, int> reviewRequestResults;  // by error code name
  int reviewLaunches = 0;
  std::map<std::string, int> reviewLaunchResults;
  int levelsStarted = 0;
  int levelsWon = 0;
  int levelsFailed = 0;
  int revives = 0;
  // The revive offer: pre-failed popups opened (with the rewarded button shown), and how each
  // ended: revived by video or gems, declined (closed without a try), given up after a try.
  int reviveOffers = 0;
  int reviveOffersWithVideo = 0;
  int revivedByVideo = 0;
  int revivedByGems = 0;
  int reviveDeclined = 0;
  int reviveGivenUp = 0;
  // Lives: lost in levels (game over, a level left for the map), spent by the system (its
  // "spent" counts), and of those the ones spent in a process before its first level started
  // (a launch taking the life of a level abandoned in the launch before).
  int livesLost = 0;
  int livesSpent = 0;
  int livesTakenAtLaunch = 0;
  bool levelStartedInProcess = false;
  int cubsFreed = 0;
  int targetsCompleted = 0;  // level targets that reached their goal
  int lampTaps = 0;
  int hintsShown = 0;
  std::string vpnPassed = "never";                // "true", "false" or "never" (no test result came)
  int vpnAnswersValid = 0;                        // usable answers that accepted the user
  int vpnAnswersRefused = 0;                      // usable answers that did not
  std::map<std::string, int> vpnAnswersUnusable;  // by reason
  int consentDownloadsGivenUp = 0;
  std::string adBlock;  // what held every advert back at the end ("ads blocked"), or empty
  bool gaidSendable = false;
  int remoteUpdates = 0;
  std::map<std::string, int> remoteFetches;  // by outcome
  int screenChanges = 0;

  // The early interstitial: the last decision ("show", "no_show", "failed", "disabled"; "none"
  // when none came), the timers started and the early interstitials requested.
  std::string earlyDecision = "none";
  int earlyTimers = 0;
  int earlyShows = 0;
  // The strip behind the banner: how often it went up and down, and whether it is up at the end.
  int overlayShown = 0;
  int overlayHidden = 0;
  bool overlayOn = false;
  int resumeAsks = 0;  // interstitials asked for on returns to the app
  // The menus' reward offers by kind: shown to the player, hidden for want of a video, granted
  // after a watched video; and videos that ended without the reward.
  std::map<std::string, int> offersOffered;
  std::map<std::string, int> offersHidden;
  std::map<std::string, int> offersGranted;
  int offersNotGranted = 0;
  // Counts one event.
  void Observe(const SessionEvent& event);
};

// One monitor's line in the summary.
struct MonitorLine {
  std::string id;
  std::string description;
  int violations = 0;
};
struct ViolationLine {
  std::string monitor;
  double time = 0;
  std::string message;
  std::vector<SessionEvent> events;
};

// One launch of the app in a run.
struct LaunchLine {
  int n = 1;
  double after = 0;    // the absence before it (0 for the first)
  double at = 0;       // its start on the phone's timeline
  double seconds = 0;  // how long it ran, background time included
  int64_t frames = 0;
  std::string endReason;
  SessionSummary summary;  // what happened in it
};

// The screen adaptation of the last launch: the scene as it was built and as it ended.
struct ScreenReport {
  ScreenState start;
  ScreenState end;
};

struct SessionReport {
  std::string scenario;
  uint64_t seed = 0;
  SessionSummary summary;  // every launch's
  // Every launch, in order; the summary shows them when there are several.
  std::vector<LaunchLine> launches;
  std::vector<MonitorLine> monitors;
  std::vector<ViolationLine> violations;
  std::string endReason;  // "finished", "quit", "killed", "time limit"
  ScreenReport screen;
};

std::string FormatSummaryText(const SessionReport& report);
// The summary, monitors and violations as one JSON object (no timeline).
std::string ReportJson(const SessionReport& report);

}  // namespace sim
