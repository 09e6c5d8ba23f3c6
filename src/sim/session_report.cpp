/*
 * Turns the event stream of a session into counts, and the finished counts into a text summary or
 * a JSON document. SessionSummary::Observe takes one event at a time and keeps running state
 * between calls, so events must arrive in the order they happened. FormatSummaryText and
 * ReportJson read a complete SessionReport without changing it, and share helpers for rounding, ad
 * totals and the screen section. Single events and log lines are formatted apart from the counts,
 * as a timeline line or as a compact JSON object, and violations in both reports reuse those event
 * formats.
 */
#include "sim/session_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "sim/makers_servers.h"

namespace sim {

namespace {

// Decides whether a timeline value can stand bare after "key=". An empty value, a space, a quote,
// an equals sign, a backslash or a control code would make the line ambiguous to split, so these
// get quotes: level=5 stays bare, title="No lives" does not.
bool NeedsQuotes(std::string_view value) {
  if (value.empty()) return true;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    // Plain char may be signed, and then the bytes of a letter such as "é" would be negative and
    // pass the test for control codes below.
    const auto u = static_cast<unsigned char>(c);
    if (u <= ' ' || c == '"' || c == '=' || c == '\\' || u == 0x7f) return true;
    // A C1 control code (U+0080 to U+009F).
    if (u == 0xc2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) <= 0x9f) return true;
  }
  return false;
}

// A JSON string literal of `value` (invalid UTF-8 replaced, never an exception), with the control
// codes JSON leaves as they are (DEL, C1) escaped too.
std::string Quoted(std::string_view value) {
  return EscapeControls(
      nlohmann::json(std::string(value)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string Seconds(double t) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f", t);
  return buffer;
}

std::string Money(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4f", value);
  return buffer;
}

// Reads a field's text without regard to the locale. Empty, unreadable or out-of-range text gives
// 0, so a missing field adds nothing to a sum. Reading stops at the first character that does not
// fit: "12abc" gives 12.
double ParseNumber(std::string_view text) {
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() ? value : 0.0;
}

// `v` rounded to a multiple of 1/`scale`, so that JSON numbers print without binary noise.
double Rounded(double v, double scale) {
  // The cast cuts toward zero, so half a unit is added away from zero first: 1.2346 at scale 1000
  // becomes 1235.1, then 1235, then 1.235, and -1.2346 gives -1.235. The scaled value must fit in
  // int64_t.
  return static_cast<double>(static_cast<int64_t>(v * scale + (v < 0 ? -0.5 : 0.5))) / scale;
}
// Times to the millisecond (as the timeline shows them), revenue to the millionth of a dollar.
double Millis(double t) { return Rounded(t, 1e3); }
double Micros(double v) { return Rounded(v, 1e6); }

// Impressions and revenue of every format.
std::pair<int, double> AdTotals(const SessionSummary& s) {
  // The map is walked whole, so a format outside the three that the reports print would count here
  // too.
  std::pair<int, double> totals{0, 0.0};
  for (const auto& [format, f] : s.ads) {
    totals.first += f.impressions;
    totals.second += f.revenue;
  }
  return totals;
}

// Keys keep the order in which they are set, so the output is stable from run to run. Times are
// rounded here, while field values stay strings even when they hold numbers.
nlohmann::ordered_json EventObject(const SessionEvent& event) {
  nlohmann::ordered_json j;
  j["t"] = Millis(event.time);
  j["frame"] = event.frame;
  j["category"] = event.category;
  j["name"] = event.name;
  // Starting from an explicit object makes an event without fields print {} and not null.
  nlohmann::ordered_json fields = nlohmann::ordered_json::object();
  // If a key occurs twice the last value stays, whereas SessionEvent::Field returns the first;
  // producers should keep keys distinct within an event.
  for (const auto& [key, value] : event.fields) fields[key] = value;
  j["fields"] = std::move(fields);
  return j;
}

// A negative indent gives a single line, as EventJson needs, and 2 gives the readable report.
// Invalid UTF-8 is replaced, since the library's default handler would throw and lose the whole
// output.
std::string Dump(const nlohmann::ordered_json& j, int indent) {
  return j.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Four significant digits: 6.094, 0.8205, 67.58.
std::string Figure(double v) {
  // The %g form drops trailing zeros, so 5.0 prints as "5". From 10000 up it changes to an
  // exponent, as 12340 gives "1.234e+04".
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4g", v);
  return buffer;
}

std::string SafeAreaText(const engine::Rect& r) {
  return Figure(r.x) + "," + Figure(r.y) + " " + Figure(r.width) + "x" + Figure(r.height);
}

// "5" when it stayed, "5 -> 6.094" when it changed, "none" without one.
std::string StartToEnd(bool has, float start, float end) {
  // The callers pass the presence at the end of the session. A camera that appeared midway
  // therefore shows as "0 -> 5", because the start snapshot holds 0 for a missing one.
  if (!has) return "none";
  return start == end ? Figure(start) : Figure(start) + " -> " + Figure(end);
}

// Size, orientation, safe area and moves come from the end snapshot; the start snapshot serves
// just the two start-to-end figures. The number of changes is counted from events, so a screen
// that changed and went back still shows them.
std::string ScreenText(const SessionReport& report) {
  const ScreenState& a = report.screen.start;
  const ScreenState& b = report.screen.end;
  std::string text = "screen: " + std::to_string(b.screen.width) + "x" + std::to_string(b.screen.height) + " " +
                     OrientationName(b.screen.orientation) + ", safe area " + SafeAreaText(b.screen.safeArea) +
                     ", changes " + std::to_string(report.summary.screenChanges) + "; camera size " +
                     StartToEnd(b.hasCamera, a.cameraSize, b.cameraSize) + "; canvas match " +
                     StartToEnd(b.hasCanvas, a.canvasMatch, b.canvasMatch) + "; safe-area moves " +
                     std::to_string(b.moves.size());
  std::string moves;
  for (const SafeAreaMove& m : b.moves) {
    // Zero marks a rectangle laid over the safe area. ReadScreenState drops top-anchored shifts
    // below 1e-4, so a recorded downward move cannot be mistaken for it. Two entries could read
    // "Top down 44, Panel laid over".
    moves += (moves.empty() ? "" : ", ") + m.object + (m.down != 0 ? " down " + Figure(m.down) : " laid over");
  }
  if (!moves.empty()) text += " (" + moves + ")";
  return text;
}

nlohmann::ordered_json ScreenJson(const SessionReport& report) {
  const ScreenState& a = report.screen.start;
  const ScreenState& b = report.screen.end;
  const engine::Rect& safe = b.screen.safeArea;
  // An explicit array keeps the type stable for readers: with no moves the key holds [] and not
  // null.
  nlohmann::ordered_json moves = nlohmann::ordered_json::array();
  // These are floats, and widening one to double would expose its binary tail, such as
  // 0.8205000042915344 for 0.8205. Rounding to four decimals brings the short form back.
  for (const SafeAreaMove& m : b.moves) moves.push_back({{"object", m.object}, {"down", Rounded(m.down, 1e4)}});
  nlohmann::ordered_json j = {{"width", b.screen.width},
                              {"height", b.screen.height},
                              {"orientation", OrientationName(b.screen.orientation)},
                              {"safeArea",
                               {{"x", safe.x}, {"y", safe.y}, {"width", safe.width}, {"height", safe.height}}},
                              {"changes", report.summary.screenChanges}};
  // 0 for a scene without a main camera or without a canvas that scales with the screen.
  j["cameraSize"] = {{"start", Rounded(a.cameraSize, 1e4)}, {"end", Rounded(b.cameraSize, 1e4)}};
  j["canvasMatch"] = {{"start", Rounded(a.canvasMatch, 1e4)}, {"end", Rounded(b.canvasMatch, 1e4)}};
  j["safeAreaMoves"] = std::move(moves);
  return j;
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  // Returns how many bytes the control code at i takes: 1 for ASCII controls and DEL, 2 for a C1
  // code in UTF-8, 0 for ordinary text. The bounds test comes before the second byte is read, so a
  // lone 0xc2 at the end counts as ordinary.
  auto isControl = [&text](size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return 1;
    if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      return 2;
    }
    return 0;
  };
  std::string out;
  // Everything before this index is already in `out`; clean stretches are copied in one piece when
  // the next control code turns up.
  size_t done = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const int n = isControl(i);
    if (n == 0) continue;
    out.append(text.substr(done, i - done));
    const unsigned code = n == 1 ? static_cast<unsigned char>(text[i]) : static_cast<unsigned char>(text[i + 1]);
    // An escape is six characters and a terminator, as the code is at most 0x9f.
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", code);
    out += escape;
    // Skips the second byte of a C1 pair. The loop adds the other step, and `done` then points
    // just past the code.
    i += static_cast<size_t>(n - 1);
    done = i + 1;
  }
  // `done` is at least 1 after any escape, even one at index 0, so zero means that nothing was
  // found.
  if (done == 0) return std::string(text);
  out.append(text.substr(done));
  return out;
}

// Pads time, category and name into columns and appends the fields in the producer's order. The
// fixed buffer holds the head alone, which is cut at 95 characters if the names are very long;
// fields go into the string and have no such limit.
std::string FormatTimelineLine(const SessionEvent& event) {
  char head[96];
  std::snprintf(head, sizeof head, "%10.3f  %-12s %-14s", event.time, event.category.c_str(), event.name.c_str());
  std::string line = head;
  for (const auto& [key, value] : event.fields) {
    line += ' ';
    line += key;
    line += '=';
    line += NeedsQuotes(value) ? Quoted(value) : value;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string EventJson(const SessionEvent& event) { return Dump(EventObject(event), -1); }

// Writes a duration in days, hours, minutes and seconds, leaving out units that are zero. For
// 93784.5 it takes 1 day and leaves 7384.5, then 2 hours and leaves 184.5, then 3 minutes and
// leaves 4.5: "1d2h3m4.5s".
std::string AbsenceText(double seconds) {
  std::string text;
  double rest = seconds;
  for (const auto& [unit, length] : {std::pair{'d', 86400.0}, std::pair{'h', 3600.0}, std::pair{'m', 60.0}}) {
    const double whole = std::floor(rest / length);
    if (whole >= 1) {
      text += std::to_string(static_cast<int64_t>(whole)) + unit;
      rest -= whole * length;
    }
  }
  // The small threshold keeps a float remainder from printing as a stray seconds part, so 86400
  // gives "1d". Zero has no unit at all and falls through to "0s".
  if (rest > 1e-9 || text.empty()) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%gs", rest);
    text += buffer;
  }
  return text;
}

// Shows two clocks: the session time in the timeline's column and the log line's own time after
// "game=". The text is joined outside the fixed buffer, so a long message is not cut.
std::string FormatLogLineText(double time, const engine::LogLine& line) {
  char head[96];
  std::snprintf(head, sizeof head, "%10.3f  | %s game=%.3f ", time, engine::LogLevelName(line.level), line.time);
  return head + line.text;
}

// Dresses the log line as an event of category "log", so that one reader can parse logs and events
// alike. The session time becomes "t", and the line's own time travels as a string field with
// three decimals.
std::string LogLineJson(double time, const engine::LogLine& line) {
  SessionEvent event;
  event.time = time;
  event.frame = line.frame;
  event.category = "log";
  event.name = engine::LogLevelName(line.level);
  event.fields = {{"game", Seconds(line.time)}, {"text", line.text}};
  return EventJson(event);
}

bool LogLineMatches(const engine::LogLine& line, const std::vector<std::string>& prefixes) {
  // No prefixes means no filter.
  if (prefixes.empty()) return true;
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&line](const std::string& p) { return line.text.compare(0, p.size(), p) == 0; });
}

// Adds one event to the counts. Categories and names it does not know change just the time and
// frame, which are overwritten by each event, so the last one observed sets the length of the
// session.
void SessionSummary::Observe(const SessionEvent& e) {
  seconds = e.time;
  frames = e.frame;
  const std::string& c = e.category;
  if (c == ev::kAds) {
    // The events handled before the format lookup carry no format. They must return early, because
    // the lookup below would otherwise create an entry under an empty name.
    if (e.name == "reward_callback") {
      ++rewardCallbacks;
      if (e.Field("rewarded") == "true") ++rewardCallbacksRewarded;
      return;
    }
    if (e.name == "blocked" || e.name == "unblocked") {  // of every format
      // One assignment serves both names: "unblocked" carries no reason, so the field reads as
      // empty and clears the block. What remains after the last event is the state at the end.
      adBlock = std::string(e.Field("reason"));
      return;
    }
    if (e.name == "overlay") {
      overlayOn = e.Field("state") == "shown";
      ++(overlayOn ? overlayShown : overlayHidden);
      return;
    }
    if (e.name == "resume") {
      ++resumeAsks;
      return;
    }
    // Creates a zeroed entry the first time a format is seen; the reference stays valid because
    // nothing else is inserted while it is in use.
    AdFormatCounts& f = ads[std::string(e.Field("format"))];
    if (e.name == "asked") {
      ++f.asked;
    } else if (e.name == "refused") {
      ++f.refused;
      ++f.refusedBy[std::string(e.Field("reason"))];
    } else if (e.name == "load") {
      ++f.loads;
    } else if (e.name == "load_failed") {
      ++f.loadFailures;
    } else if (e.name == "show") {
      // "show" counts the attempt; whether an advert reached the screen is counted from the
      // outcome events below.
      ++f.shows;
    } else if (e.name == "displayed" || e.name == "shown") {
      // A banner request ends with "shown" and a full-screen one with "displayed", so one counter
      // covers the successful end of both.
      ++f.displayed;
    } else if (e.name == "display_failed") {
      ++f.displayFailures;
      // A failed display also ends a request, so it joins the refusals under a reason of its own.
      // One "refused" and one "display_failed" give refused 2 and displayFailures 1.
      ++f.refused;
      ++f.refusedBy["display_failed"];
    } else if (e.name == "refresh_failed") {
      // Kept out of `refused`, since no request was asked that this could end.
      ++f.refreshFailures;
    } else if (e.name == "reward") {
      ++f.rewards;
    } else if (e.name == "impression") {
      ++f.impressions;
      f.revenue += ParseNumber(e.Field("revenue"));
    }
  } else if (c == ev::kConsent) {
    // The key joins kind and value, for example "ads=true", so a player who changes their mind is
    // counted under both values.
    if (e.name == "decision") ++consentDecisions[std::string(e.Field("kind")) + "=" + std::string(e.Field("value"))];
    if (e.name == "panel" && e.Field("state") == "shown") ++consentPanelsShown;
    if (e.name == "download" && e.Field("outcome") == "given_up") ++consentDownloadsGivenUp;
  } else if (c == ev::kAnalytics) {
    if (e.name == "event") ++analyticsEvents[std::string(e.Field("name"))];
    if (e.name == "queued") ++analyticsChannels[std::string(e.Field("channel"))].queued;
    if (e.name == "sent") {
      ChannelCounts& channel = analyticsChannels[std::string(e.Field("channel"))];
      // `sent` covers direct and queued deliveries. Those that left the queue are also counted
      // apart, because just they can be set against `queued`.
      ++channel.sent;
      if (e.Field("queued") == "true") ++channel.sentFromQueue;
    }
  } else if (c == ev::kStats) {
    if (e.name == "throttled") ++statsThrottled;
    if (e.name == "dropped") ++statsDropped[std::string(e.Field("reason"))];
    if (e.name == "held") ++statsHeld;
  } else if (c == ev::kCrash) {
    // Records whether the tag was filled and not the tag itself, so no identifier enters the
    // reports.
    if (e.name == "user_id") crashTag = e.Field("user_id").empty() ? "empty" : "identifier";
  } else if (c == ev::kHttp) {
    const std::string endpoint(e.Field("endpoint"));
    if (e.name == "request") ++httpRequests[endpoint];
    if (e.name == "request" && endpoint == MakersServers::kStatsProgress) ++statsRequests;
    // An answer fails if it has an error field, whatever its value, or a status from 400 up: 503
    // counts, 302 does not. Without a status the number reads as 0 and does not count.
    if (e.name == "answer" && (e.Has("error") || ParseNumber(e.Field("status")) >= 400)) ++httpFailures[endpoint];
  } else if (c == ev::kDialog) {
    if (e.name == "open") ++dialogsOpened;
    if (e.name == "answer") ++dialogAnswers[std::string(e.Field("button"))];
  } else if (c == ev::kNotification) {
    if (e.name == "scheduled") ++notificationsScheduled;
    if (e.name == "cancelled") ++notificationsCancelled;
    if (e.name == "delivered") ++notificationsDelivered[std::string(e.Field("app"))];
    if (e.name == "removed") ++notificationsRemoved;
  } else if (c == ev::kReview) {
    if (e.name == "requested") ++reviewRequests;
    if (e.name == "request_result") ++reviewRequestResults[std::string(e.Field("result"))];
    if (e.name == "launched") ++reviewLaunches;
    if (e.name == "launch_result") ++reviewLaunchResults[std::string(e.Field("result"))];
  } else if (c == ev::kGame) {
    if (e.name == "level_start") {
      ++levelsStarted;
      // Remembers that this process has reached a level, which later decides how lives spent by
      // the system are classed.
      levelStartedInProcess = true;
    }
    if (e.name == "level_won") ++levelsWon;
    if (e.name == "level_failed") ++levelsFailed;
    if (e.name == "cub") ++cubsFreed;
    // One complete target is not enough: a "targets" event with count 2 of total 3 is passed over,
    // and 3 of 3 counts. The numbers are compared as text, so producers must write both in the
    // same form.
    if (e.name == "targets" && e.Field("complete") == "true" && e.Field("count") == e.Field("total")) {
      ++targetsCompleted;
    }
    if (e.name == "lamp") ++lampTaps;
    if (e.name == "lamp" && e.Field("hint") == "shown") ++hintsShown;
    if (e.name == "revived") {
      ++revives;
      if (e.Field("by") == "video") ++revivedByVideo;
      if (e.Field("by") == "gems") ++revivedByGems;
    }
    if (e.name == "revive_offer") {
      ++reviveOffers;
      if (e.Field("video") == "shown") ++reviveOffersWithVideo;
    }
    if (e.name == "revive_declined") ++reviveDeclined;
    if (e.name == "revive_given_up") ++reviveGivenUp;
    if (e.name == "lives") {
      const std::string_view reason = e.Field("reason");
      // These two reasons stand for one life per event, while "spent" carries its own count.
      if (reason == "lost" || reason == "abandoned") ++livesLost;
      if (reason == "spent") {
        const int count = static_cast<int>(ParseNumber(e.Field("count")));
        livesSpent += count;
        // Lives spent before the first level_start of a process are also put down to the launch. A
        // count of 2 then adds 2 to both totals; after a level has started it adds 2 to livesSpent
        // alone.
        if (!levelStartedInProcess) livesTakenAtLaunch += count;
      }
    }
  } else if (c == ev::kApp && (e.name == "boot" || e.name == "launch")) {
    // A new process has started no level yet. Without this reset, lives taken at a second launch
    // would be missed whenever the first had played a level.
    levelStartedInProcess = false;
  } else if (c == ev::kVpn) {
    if (e.name == "test") vpnPassed = std::string(e.Field("passed"));
    if (e.name == "answer") {
      // Usability is tested first, because an answer that could not be used says nothing about
      // validity. A usable answer without valid = "true" counts as refused.
      if (e.Field("usable") != "true") {
        ++vpnAnswersUnusable[std::string(e.Field("reason"))];
      } else if (e.Field("valid") == "true") {
        ++vpnAnswersValid;
      } else {
        ++vpnAnswersRefused;
      }
    }
  } else if (c == ev::kIdentity) {
    if (e.name == "gaid") gaidSendable = e.Field("sendable") == "true";
  } else if (c == ev::kRemote) {
    if (e.name == "updated") ++remoteUpdates;
    if (e.name == "fetch") ++remoteFetches[std::string(e.Field("outcome"))];
  } else if (c == ev::kEarly) {
    if (e.name == "decision") {
      const std::string_view source = e.Field("source");
      // The "show" field matters just when the server answered. Other sources, such as "failed" or
      // "disabled", become the decision under their own name.
      earlyDecision = source == "server" ? (e.Field("show") == "true" ? "show" : "no_show") : std::string(source);
    }
    if (e.name == "timer") ++earlyTimers;
    if (e.name == "show") ++earlyShows;
  } else if (c == ev::kOffer) {
    const std::string kind(e.Field("kind"));
    if (e.name == "offered") ++offersOffered[kind];
    if (e.name == "hidden") ++offersHidden[kind];
    if (e.name == "result") {
      if (e.Field("rewarded") == "true") {
        ++offersGranted[kind];
      } else {
        // Unrewarded ends share one total, unlike grants, which are kept by kind.
        ++offersNotGranted;
      }
    }
  } else if (c == ev::kScreen) {
    if (e.name == "changed") ++screenChanges;
  }
}

// Builds the summary section by section, in a fixed order that does not depend on which events
// occurred. Most sections print zeros or "none" when nothing happened, which keeps two runs easy
// to compare.
std::string FormatSummaryText(const SessionReport& report) {
  const SessionSummary& s = report.summary;
  std::string out;
  // Names come from the scenario and the servers: no control character reaches the terminal.
  auto line = [&out](const std::string& text) {
    out += EscapeControls(text);
    out += '\n';
  };
  // The map is sorted by key, so the order does not depend on which event came first: {"b": 1,
  // "a": 2} reads "a 2, b 1".
  auto counts = [](const std::map<std::string, int>& m) {
    if (m.empty()) return std::string("none");
    std::string text;
    for (const auto& [key, n] : m) text += (text.empty() ? "" : ", ") + key + " " + std::to_string(n);
    return text;
  };

  line("== summary: " + report.scenario + " (seed " + std::to_string(report.seed) + ") ==");
  line("ended: " + report.endReason + " after " + Seconds(s.seconds) + " s, " + std::to_string(s.frames) + " frames");
  // A single launch would repeat the session totals, so the list starts at two. ReportJson follows
  // the same rule.
  if (report.launches.size() > 1) {
    line("launches: " + std::to_string(report.launches.size()));
    for (const LaunchLine& l : report.launches) {
      const auto [impressions, revenue] = AdTotals(l.summary);
      // Counts here come from the launch's own summary and not from the session's. The first
      // launch has no absence before it and leaves out "after".
      line("  " + std::to_string(l.n) + ": " + (l.n == 1 ? std::string() : "after " + AbsenceText(l.after) + ", ") +
           "at " + Seconds(l.at) + " s, ran " + Seconds(l.seconds) + " s, " + std::to_string(l.frames) +
           " frames, ended " + l.endReason + "; levels won " + std::to_string(l.summary.levelsWon) + ", failed " +
           std::to_string(l.summary.levelsFailed) + "; impressions " + std::to_string(impressions) + ", revenue $" +
           Money(revenue) + "; consent panels " + std::to_string(l.summary.consentPanelsShown));
    }
  }
  line("game: levels started " + std::to_string(s.levelsStarted) + ", won " + std::to_string(s.levelsWon) +
       ", failed " + std::to_string(s.levelsFailed) + ", revived " + std::to_string(s.revives));
  line("lives: lost " + std::to_string(s.livesLost) + ", spent by the system " + std::to_string(s.livesSpent) +
       " (taken at a launch before any level " + std::to_string(s.livesTakenAtLaunch) + ")");
  line("revive offers: " + std::to_string(s.reviveOffers) + " (video button shown " +
       std::to_string(s.reviveOffersWithVideo) + "); revived by video " + std::to_string(s.revivedByVideo) +
       ", by gems " + std::to_string(s.revivedByGems) + "; declined " + std::to_string(s.reviveDeclined) +
       ", given up " + std::to_string(s.reviveGivenUp));
  // Scenarios without these game features get no line. The same condition guards the matching keys
  // in ReportJson, so change both together.
  if (s.cubsFreed > 0 || s.lampTaps > 0) {
    line("  cubs freed " + std::to_string(s.cubsFreed) + ", level targets reached " +
         std::to_string(s.targetsCompleted) + "; lamp taps " + std::to_string(s.lampTaps) + ", hints shown " +
         std::to_string(s.hintsShown));
  }
  line("adverts:");
  double totalRevenue = 0;
  // The names are listed here, not taken from the map, to fix the order and to show a format that
  // had no events. The total below adds up just these three.
  for (const char* format : {"banner", "interstitial", "rewarded"}) {
    const auto it = s.ads.find(format);
    // An absent format is replaced by zeroed counts; find() is needed because the summary is
    // const, which rules out operator[].
    const AdFormatCounts f = it == s.ads.end() ? AdFormatCounts{} : it->second;
    totalRevenue += f.revenue;
    std::string text = std::string("  ") + format + ": asked " + std::to_string(f.asked) + ", shown " +
                       std::to_string(f.displayed) + ", refused " + std::to_string(f.refused);
    if (!f.refusedBy.empty()) text += " (" + counts(f.refusedBy) + ")";
    text += ", pending " + std::to_string(f.pending());
    if (f.refreshFailures > 0) text += "; refresh failures " + std::to_string(f.refreshFailures);
    text += "; loads " + std::to_string(f.loads) + " (failed " + std::to_string(f.loadFailures) + ")";
    if (std::string_view(format) == "rewarded") text += ", rewards " + std::to_string(f.rewards);
    text += "; impressions " + std::to_string(f.impressions) + ", revenue $" + Money(f.revenue);
    line(text);
  }
  line("  revenue total: $" + Money(totalRevenue));
  // Left out when the last change was an "unblocked", or when none was reported.
  if (!s.adBlock.empty()) line("  blocked at the end: " + s.adBlock);
  line("  reward callbacks: " + std::to_string(s.rewardCallbacks) + " (rewarded " +
       std::to_string(s.rewardCallbacksRewarded) + ")");
  line("consent: " + counts(s.consentDecisions) + "; panels shown " + std::to_string(s.consentPanelsShown) +
       (s.consentDownloadsGivenUp > 0 ? "; texts download given up" : ""));
  line("identifier sendable: " + std::string(s.gaidSendable ? "yes" : "no") + "; VPN test passed: " + s.vpnPassed);
  line("VPN answers: accepted " + std::to_string(s.vpnAnswersValid) + ", refused " +
       std::to_string(s.vpnAnswersRefused) + "; unusable " + counts(s.vpnAnswersUnusable));
  line("remote config: fetches " + counts(s.remoteFetches) + "; updates " + std::to_string(s.remoteUpdates));
  line("analytics events: " + counts(s.analyticsEvents));
  std::string channels;
  for (const auto& [name, n] : s.analyticsChannels) {
    channels += (channels.empty() ? "" : "; ") + name + " sent " + std::to_string(n.sent) + ", waiting " +
                std::to_string(n.waiting());
  }
  line("analytics channels: " + (channels.empty() ? std::string("none") : channels));
  line("statistics: requests " + std::to_string(s.statsRequests) + ", throttled " + std::to_string(s.statsThrottled) +
       ", dropped " + counts(s.statsDropped) + "; cool-down held " + std::to_string(s.statsHeld) + "; crash tag " +
       s.crashTag);
  line("http requests: " + counts(s.httpRequests) + "; failed " + counts(s.httpFailures));
  line("dialogs: opened " + std::to_string(s.dialogsOpened) + "; answers " + counts(s.dialogAnswers));
  // The total is derived from the counts by app state, so it agrees with the breakdown printed in
  // brackets.
  int delivered = 0;
  for (const auto& [app, n] : s.notificationsDelivered) delivered += n;
  line("notifications: scheduled " + std::to_string(s.notificationsScheduled) + ", cancelled " +
       std::to_string(s.notificationsCancelled) + ", delivered " + std::to_string(delivered) +
       (delivered > 0 ? " (" + counts(s.notificationsDelivered) + ")" : "") + ", removed " +
       std::to_string(s.notificationsRemoved));
  line("in-app review: requested " + std::to_string(s.reviewRequests) + " (" + counts(s.reviewRequestResults) +
       "); launched " + std::to_string(s.reviewLaunches) + " (" + counts(s.reviewLaunchResults) + ")");
  // Looks up a single endpoint and gives 0 when it had no traffic, without inserting it.
  const auto count = [](const std::map<std::string, int>& m, const char* key) {
    const auto it = m.find(key);
    return std::to_string(it == m.end() ? 0 : it->second);
  };
  line("early interstitial: requests " + count(s.httpRequests, "early_interstitial") + " (failed " +
       count(s.httpFailures, "early_interstitial") + "); decision " + s.earlyDecision + "; timers " +
       std::to_string(s.earlyTimers) + "; shown " + std::to_string(s.earlyShows));
  line("banner overlay: shown " + std::to_string(s.overlayShown) + ", hidden " + std::to_string(s.overlayHidden) +
       "; on at the end: " + (s.overlayOn ? "yes" : "no"));
  line("adverts on resume: asked " + std::to_string(s.resumeAsks));
  line("rewarded offers: offered " + counts(s.offersOffered) + "; hidden without a video " + counts(s.offersHidden) +
       "; granted " + counts(s.offersGranted) + "; not granted " + std::to_string(s.offersNotGranted));
  line(ScreenText(report));
  line("invariants:");
  for (const MonitorLine& m : report.monitors) {
    // "ok" is padded to the width of "FAIL" so that the monitor names line up, and the count of
    // violations appears for failures alone.
    line("  " + std::string(m.violations == 0 ? "ok  " : "FAIL") + " " + m.id + ": " + m.description +
         (m.violations == 0 ? "" : " (" + std::to_string(m.violations) + " violations)"));
  }
  for (const ViolationLine& v : report.violations) {
    line("  violation at " + Seconds(v.time) + " s [" + v.monitor + "]: " + v.message);
    // The events attached to a violation are indented below it in timeline form, so they can be
    // searched for in the timeline as written.
    for (const SessionEvent& e : v.events) line("      " + FormatTimelineLine(e));
  }
  return out;
}

// Carries the same counts as the text in a form for programs: times rounded to milliseconds,
// revenue to millionths, and counts as numbers. The key order follows the order of assignment.
std::string ReportJson(const SessionReport& report) {
  const SessionSummary& s = report.summary;
  nlohmann::ordered_json j;
  j["scenario"] = report.scenario;
  j["seed"] = report.seed;
  j["end"] = report.endReason;
  j["seconds"] = Millis(s.seconds);
  j["frames"] = s.frames;
  j["game"] = {{"levelsStarted", s.levelsStarted},
               {"levelsWon", s.levelsWon},
               {"levelsFailed", s.levelsFailed},
               {"revives", s.revives},
               {"lives", {{"lost", s.livesLost}, {"spent", s.livesSpent}, {"takenAtLaunch", s.livesTakenAtLaunch}}},
               {"reviveOffers",
                {{"offers", s.reviveOffers},
                 {"videoShown", s.reviveOffersWithVideo},
                 {"revivedByVideo", s.revivedByVideo},
                 {"revivedByGems", s.revivedByGems},
                 {"declined", s.reviveDeclined},
                 {"givenUp", s.reviveGivenUp}}}};
  // Readers must treat these four keys as optional.
  if (s.cubsFreed > 0 || s.lampTaps > 0) {
    j["game"]["cubsFreed"] = s.cubsFreed;
    j["game"]["targetsReached"] = s.targetsCompleted;
    j["game"]["lampTaps"] = s.lampTaps;
    j["game"]["hintsShown"] = s.hintsShown;
  }
  nlohmann::ordered_json ads = nlohmann::ordered_json::object();
  for (const char* format : {"banner", "interstitial", "rewarded"}) {
    const auto it = s.ads.find(format);
    const AdFormatCounts f = it == s.ads.end() ? AdFormatCounts{} : it->second;
    ads[format] = {{"asked", f.asked},
                   {"shown", f.displayed},
                   {"refused", f.refused},
                   {"refusedBy", f.refusedBy},
                   {"pending", f.pending()},
                   {"loads", f.loads},
                   {"loadFailures", f.loadFailures},
                   {"shows", f.shows},
                   {"displayFailures", f.displayFailures},
                   {"refreshFailures", f.refreshFailures},
                   {"rewards", f.rewards},
                   {"impressions", f.impressions},
                   {"revenue", Micros(f.revenue)}};
  }
  j["ads"] = std::move(ads);
  // An empty string means that nothing held adverts back at the end.
  j["adsBlockedAtEnd"] = s.adBlock;
  j["rewardCallbacks"] = {{"total", s.rewardCallbacks}, {"rewarded", s.rewardCallbacksRewarded}};
  j["consent"] = {{"decisions", s.consentDecisions}, {"panelsShown", s.consentPanelsShown}};
  j["identifierSendable"] = s.gaidSendable;
  // Booleans both: whether a VPN test result came, and whether the last one passed.
  j["vpnTested"] = s.vpnPassed != "never";
  // The summary keeps the result as text with three states. "never" gives false for both keys, so
  // read vpnTested first to tell an absent test from a failed one.
  j["vpnPassed"] = s.vpnPassed == "true";
  j["vpnAnswers"] = {{"accepted", s.vpnAnswersValid},
                     {"refused", s.vpnAnswersRefused},
                     {"unusable", s.vpnAnswersUnusable}};
  // The count is reduced to a yes or no, as in the text summary.
  j["consentDownloadGivenUp"] = s.consentDownloadsGivenUp > 0;
  j["remoteConfig"] = {{"fetches", s.remoteFetches}, {"updates", s.remoteUpdates}};
  j["analyticsEvents"] = s.analyticsEvents;
  nlohmann::ordered_json channels = nlohmann::ordered_json::object();
  for (const auto& [name, n] : s.analyticsChannels) {
    // Gives `queued` as well as `waiting`: the first counts events that entered the queue, the
    // second those still in it.
    channels[name] = {{"sent", n.sent}, {"queued", n.queued}, {"waiting", n.waiting()}};
  }
  j["analyticsChannels"] = std::move(channels);
  j["statistics"] = {{"requests", s.statsRequests},
                     {"throttled", s.statsThrottled},
                     {"dropped", s.statsDropped},
                     {"cooldownHeld", s.statsHeld}};
  j["crashTag"] = s.crashTag;
  j["httpRequests"] = {{"byEndpoint", s.httpRequests}, {"failedByEndpoint", s.httpFailures}};
  j["dialogs"] = {{"opened", s.dialogsOpened}, {"answers", s.dialogAnswers}};
  j["earlyInterstitial"] = {{"decision", s.earlyDecision}, {"timers", s.earlyTimers}, {"shown", s.earlyShows}};
  j["bannerOverlay"] = {{"shown", s.overlayShown}, {"hidden", s.overlayHidden}, {"onAtEnd", s.overlayOn}};
  j["resumeInterstitials"] = s.resumeAsks;
  j["rewardedOffers"] = {{"offered", s.offersOffered},
                         {"hidden", s.offersHidden},
                         {"granted", s.offersGranted},
                         {"notGranted", s.offersNotGranted}};
  j["notifications"] = {{"scheduled", s.notificationsScheduled},
                        {"cancelled", s.notificationsCancelled},
                        {"delivered", s.notificationsDelivered},
                        {"removed", s.notificationsRemoved}};
  j["inAppReview"] = {{"requested", s.reviewRequests},
                      {"requestResults", s.reviewRequestResults},
                      {"launched", s.reviewLaunches},
                      {"launchResults", s.reviewLaunchResults}};
  j["screen"] = ScreenJson(report);
  nlohmann::ordered_json monitors = nlohmann::ordered_json::array();
  for (const MonitorLine& m : report.monitors) {
    // Pushing a braced list of string-keyed pairs onto an array adds one object, so monitors keep
    // the order of the report.
    monitors.push_back({{"id", m.id}, {"description", m.description}, {"violations", m.violations}});
  }
  j["monitors"] = std::move(monitors);
  nlohmann::ordered_json violations = nlohmann::ordered_json::array();
  for (const ViolationLine& v : report.violations) {
    // Each violation gets a fresh array, built with EventObject, so its events have the same shape
    // as those from EventJson.
    nlohmann::ordered_json events = nlohmann::ordered_json::array();
    for (const SessionEvent& e : v.events) events.push_back(EventObject(e));
    violations.push_back({{"monitor", v.monitor}, {"t", Millis(v.time)}, {"message", v.message}, {"events", events}});
  }
  j["violations"] = std::move(violations);
  // With a single launch the key is absent, not an empty array.
  if (report.launches.size() > 1) {
    nlohmann::ordered_json launches = nlohmann::ordered_json::array();
    for (const LaunchLine& l : report.launches) {
      // Totals are taken over the launch's own summary. They stay unrounded until they are
      // written, so rounding errors of the formats do not add up.
      const auto [impressions, revenue] = AdTotals(l.summary);
      launches.push_back({{"n", l.n},
                          {"after", Millis(l.after)},
                          {"at", Millis(l.at)},
                          {"seconds", Millis(l.seconds)},
                          {"frames", l.frames},
                          {"end", l.endReason},
                          {"levelsStarted", l.summary.levelsStarted},
                          {"levelsWon", l.summary.levelsWon},
                          {"levelsFailed", l.summary.levelsFailed},
                          {"impressions", impressions},
                          {"revenue", Micros(revenue)},
                          {"consentPanelsShown", l.summary.consentPanelsShown}});
    }
    j["launches"] = std::move(launches);
  }
  return Dump(j, 2);
}

}  // namespace sim
