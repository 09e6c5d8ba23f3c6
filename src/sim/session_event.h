#pragma once
// One thing that happened in a simulated session, as the session report and the invariant
// monitors see it: when (real seconds since the device booted), which area, what, and a few named
// fields in a fixed order. Producers (the simulated services, the scripted player, the game
// template, the runner) send events to the device's SessionEvents sink; the timeline prints them,
// the summary counts them and the monitors check them.
//
// The vocabulary (category, name: fields) is listed in SessionEvents below; producers and
// consumers use the constants, not string literals.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

struct SessionEvent {
  double time = 0;  // real (unscaled) seconds since boot
  int64_t frame = 0;
  std::string category;
  std::string name;
  std::vector<std::pair<std::string, std::string>> fields;

  // The value of `key`, or empty.
  std::string_view Field(std::string_view key) const {
    for (const auto& [k, v] : fields) {
      if (k == key) return v;
    }
    return {};
  }
  bool Has(std::string_view key) const {
    for (const auto& field : fields) {
      if (field.first == key) return true;
    }
    return false;
  }
  bool Is(std::string_view cat, std::string_view what) const { return category == cat && name == what; }
};

// Categories and names.
namespace ev {
// player: what the scripted player does. Fields: whatever the action takes ("level", "result",
// "choice", "seconds", "button"). "blocked" (by = "advert" | "loading_screen" | "vpn_overlay" |
// "consent_panel" | "dialog") when something starts keeping the player's next action waiting,
// "unblocked" (by) when it stops.
inline constexpr const char* kPlayer = "player";
// game: the template. "status" (from, to), "level_start" (level, moves), "level_won" (level),
// "level_failed" (level), "revive_offer" (level, video), "revived" (level, by, moves),
// "revive_declined" (level), "revive_given_up" (level, tried), "lives" (lives, reason; count for
// the system's "spent"), "gems" (gems, reason). The player's presses on the pre-failed popup are
// "player" "revive_button" (level, button); "leave" sends the app to the background in a level. Also "cub" (level, n,
// x, y), "targets" (level, count, total, complete), "lamp" (level, powerup, hint), "balls_swapped".
inline constexpr const char* kGame = "game";
// app: the process. "boot", "pause", "resume", "quit", "killed"; "launch" (n, after, utc, local,
// cleared = "true" when the player cleared the app's data before it) starts a launch after the
// first. A pause and resume around a full-screen ad carry "advert" (its format).
inline constexpr const char* kApp = "app";
// ads: "asked" (format, entry, timers = "checked" | "skipped"); "refused" (format, reason);
// "load" (format, unit); "loaded" (format, unit); "load_failed" (format, unit, code);
// "show" (format, unit, placement); "displayed" (format, unit); "display_failed" (format, unit,
// code); "impression" (format, unit, revenue, network); "hidden" (format, unit); "reward"
// (format, unit); "reward_callback" (show, rewarded): the game's rewarded callback was called
// for its `show`-th rewarded request; "banner" (format, unit, state = "shown" | "hidden" |
// "destroyed"); "shown" (format): a banner request put the banner up (full-screen adverts are
// shown when "displayed"); "refresh_failed" (format, reason): a banner the unit tried to put up
// again by itself after a reload could not be (no request, so no refusal); "blocked" (reason =
// "not_initialized" | "consent_pending" | "vpn_refused" | "vpn_test_pending") and "unblocked":
// what holds every advert back, when that changes. Refusal reasons include "replaced" (the
// loading screen took another caller's show instead) and "cancelled" (dropped before it could be
// made). Every "asked" ends once: "shown" / "displayed", "refused" or "display_failed". Of no
// format: "overlay" (state = "shown" | "hidden"): the dark strip behind the banner; "resume"
// (unit): the return to the app asks for an interstitial.
inline constexpr const char* kAds = "ads";
// early: the early interstitial. "decision" (show = "true" | "false", source = "server" |
// "failed" after five failed attempts | "disabled" by the remote switch); "timer" (seconds) started
// by a positive answer; "show": the early interstitial is requested (at most once per process);
// "asked" (unit): a loaded interstitial is asked of the manager, the timers skipped.
inline constexpr const char* kEarly = "early";
// offer: the reward offers of the template's menus. "offered" (kind = "gems" | "life" |
// "continue"): the player opened the menu and the offer showed; "hidden" (kind, reason =
// "no_video"): it hid itself; "result" (kind, rewarded): its video ended, the reward granted when
// rewarded = "true".
inline constexpr const char* kOffer = "offer";
// consent: "decision" (kind = "ads" | "analytics", value = "true" | "false"); "panel" (state =
// "shown" | "hidden"); "download" (outcome = "given_up", attempts): the consent texts could not
// be downloaded and the flow gave up for the run.
inline constexpr const char* kConsent = "consent";
// analytics: "event" (name, then the event's parameters): an event the analytics platform
// logged; "queued" (channel, name): a channel keeps the event until it is ready; "sent"
// (channel, name, queued = "true" when it left the queue): a channel handed the event to its
// delivery.
inline constexpr const char* kAnalytics = "analytics";
// stats: the statistics sender. "throttled" (waiting): a request waits for the throttle;
// "dropped" (reason = "no_identifier" | "cooldown", score for the latter); "held" (score): the
// cool-down keeps the sum; "multiplier" (multiplier, seconds when timed, expired = "true" when a
// timed one ended). Its requests are "http" "request" events of endpoint "stats_progress", with
// their query (the identifier masked).
inline constexpr const char* kStats = "stats";
// crash: "user_id" (user_id = "***" or "" for none, identifiers = the device's identifiers it
// is): the crash reports' user tag was set.
inline constexpr const char* kCrash = "crash";
// http: "request" (endpoint, path, gaid when the request has that query value (masked "***" for
// the statistics endpoint), identifiers =
// the device's identifiers it carries anywhere, "gaid" and/or "app_set_id"; query for the
// statistics endpoint, its identifier masked); "answer" (endpoint,
// status or error). The endpoint is "-" when no route served the request.
inline constexpr const char* kHttp = "http";
// dialog: "open" (id, title, message, buttons joined by "|"); "answer" (id, button text |
// "dismissed").
inline constexpr const char* kDialog = "dialog";
// vpn: "test" (passed = "true" | "false"); "answer" (status when a response came, usable, valid
// unless timed out, reason = "request_error" | "http_status" | "not_json" | "timeout" when not
// usable): a validation request ended; "overlay" (state = "shown" | "hidden"): the blocking
// overlay went up or down.
inline constexpr const char* kVpn = "vpn";
// identity: "gaid" (sendable = "true" | "false").
inline constexpr const char* kIdentity = "identity";
// notification: "scheduled" (id, at = the local fire time, "YYYY-MM-DD HH:MM:SS"); "delivered"
// (id, at, app = "foreground" | "background" | "not running"): shown when the device's local
// clock reached its time; "cancelled" (id): a scheduled one cancelled; "removed" (id): a shown one
// taken off the notification bar.
inline constexpr const char* kNotification = "notification";
// review: the in-app review service. "requested" (n: the service's count of the run),
// "request_result" (result = the error code's name, "NoError" when a ticket was granted),
// "launched", "launch_result" (result).
inline constexpr const char* kReview = "review";
// remote: "fetch" (outcome, status), "updated".
inline constexpr const char* kRemote = "remote";
// network: "reachability" (state = "wifi" | "carrier" | "none"), "interfaces" (names joined by
// ","): the scenario's changes.
inline constexpr const char* kNetwork = "network";
// screen: "changed" (width, height, orientation, safe = "x,y width x height"): the scenario's
// changes of the phone's screen.
inline constexpr const char* kScreen = "screen";
}  // namespace ev

// The device's sink of session events. Thread-safe: a fake may report from a delivery thread.
// Listeners are called under the sink's lock, in the order they were added; a listener must not
// report to the same sink. With no listener, reporting costs one lock.
class SessionEvents {
 public:
  using Listener = std::function<void(const SessionEvent&)>;

  void AddListener(Listener listener) {
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
  }
  // Stamps the event with the clock given by SetClock and hands it to every listener.
  void Report(SessionEvent event) {
    std::lock_guard lock(mutex_);
    if (listeners_.empty()) return;
    if (clock_) clock_(event);
    for (const auto& listener : listeners_) listener(event);
  }
  void Report(std::string category, std::string name, std::vector<std::pair<std::string, std::string>> fields = {}) {
    SessionEvent event;
    event.category = std::move(category);
    event.name = std::move(name);
    event.fields = std::move(fields);
    Report(std::move(event));
  }
  // Sets `time` and `frame` of each reported event (the device stamps its real time).
  void SetClock(std::function<void(SessionEvent&)> clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Listener> listeners_;
  std::function<void(SessionEvent&)> clock_;
};

}  // namespace sim
