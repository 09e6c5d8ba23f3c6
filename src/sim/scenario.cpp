/*
 * Turns the JSON text of a scenario into a filled Scenario and refuses what it does not know.
 * ParseScenario reads the sections in a fixed order, because later ones are checked against
 * earlier ones: a played level against the level count, a consent answer against the mediation and
 * scene settings. Each section reader gets a FieldReader for one JSON object, replaces the options
 * that the text names and keeps the defaults of the rest; the Finish call after it reports fields
 * that no reader asked for. Errors travel as JsonError with a line and a path, and leave
 * ParseScenario as ScenarioError. Files are read whole, up to a size limit, before parsing starts.
 */
#include "sim/scenario.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <sstream>

#include "sim/json_doc.h"
#include "sim/population.h"

namespace sim {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDay = 24 * 3600.0;
// Latencies and durations: a year of simulated time is the most a scenario may ask for.
constexpr double kMaxSeconds = 365 * kDay;

// The embedded copy of scenarios/default.json (generated at build time).
#include "sim/default_scenario.inc"

using Fields = FieldReader;

// The range applies only to a number written in the text. The fallback is returned unchecked, so a
// default may lie outside what a scenario is allowed to write.
double NumberOr(Fields& r, std::string_view key, double fallback, double min = 0, double max = kMaxSeconds) {
  return r.Number(key, min, max).value_or(fallback);
}

// The caller fetches the array first, so it can tell a missing member from an empty list. The
// error is thrown by hand because it must carry the place and path of one element, not of the
// whole member.
std::vector<std::string> Strings(Fields& r, std::string_view key, const JsonValue& array) {
  std::vector<std::string> out;
  size_t i = 0;
  for (const JsonValue& v : array.array()) {
    if (v.kind() != JsonValue::Kind::String) {
      throw JsonError(r.source(), v.line(), v.column(), r.PathOf(key, i), "expected a string");
    }
    out.push_back(v.string());
    ++i;
  }
  return out;
}

// Each element of the array member `key` read as an object, in order.
template <class Read>
void Objects(Fields& r, std::string_view key, Read read) {
  // A missing member means `read` is not called at all, exactly as for an empty list. Callers that
  // must tell the two apart ask the reader themselves, as ReadServers and the "adEvents" part of
  // ReadSceneFields do.
  const JsonValue* array = r.Array(key);
  if (!array) return;
  size_t i = 0;
  for (const JsonValue& v : array->array()) {
    Fields element(v, r.PathOf(key, i), r.source());
    // The raw value goes along with its reader, so that `read` can report a missing field at the
    // line of the element.
    read(element, v);
    // Finish must come after `read`: it can only tell unknown fields from known ones once all the
    // known ones have been asked for.
    element.Finish();
    ++i;
  }
}

// The object member `key`, read by `read` with a reader of its own that must use every field.
template <class Read>
void Section(Fields& r, std::string_view key, Read read) {
  // A section left out does not call `read`, so the options behind it keep the values they came in
  // with.
  if (const JsonValue* v = r.Object(key)) {
    Fields f(*v, r.PathOf(key), r.source());
    read(f);
    f.Finish();
  }
}

// An object of objects by id ("units", "slots"): each starts as a copy of `base`.
template <class T, class Read>
void ById(Fields& r, std::string_view key, const T& base, std::map<std::string, T>& out, Read read) {
  const JsonValue* all = r.Object(key);
  if (!all) return;
  Fields byId(*all, r.PathOf(key), r.source());
  for (const auto& [id, value] : all->object()) {
    // The ids are not known in advance, so they are taken from the object itself. Asking the
    // reader for each one also counts it as used, without which byId.Finish() would reject it.
    const JsonValue* one = byId.Object(id);
    if (!one) byId.Fail(value, id, "expected an object");
    Fields f(*one, byId.PathOf(id), r.source());
    // Each id starts from `base`, not from the id before it. With a base fill of 0.5, a unit that
    // gives only its revenue still fills at 0.5.
    T options = base;
    read(f, options);
    f.Finish();
    // An entry already in `out` is replaced whole, not merged. When a later launch lists a unit
    // again, that unit starts over from the default unit, while units it does not list keep their
    // earlier options.
    out[id] = std::move(options);
  }
  byId.Finish();
}

// "2026-01-01T09:00:00Z" (the Z may be left out; the time is UTC either way).
engine::DateTime ParseClock(Fields& r, std::string_view key) {
  const JsonValue* v = r.Value(key);
  // A fixed moment and not the machine's clock, so a scenario that gives no time starts at the
  // same simulated time on every run.
  if (!v) return engine::DateTime::FromCivil(2026, 1, 1, 9, 0, 0);
  if (v->kind() != JsonValue::Kind::String)
    r.Fail(*v, key, "expected a date and time text like \"2026-01-01T09:00:00Z\"");
  // Exactly "YYYY-MM-DDTHH:MM:SS", with or without a final "Z".
  const std::string& text = v->string();
  // In the shape a 'd' stands for one digit and every other character for itself, 19 characters in
  // all. "2026-1-01T09:00:00" has only 18 and is refused by its length alone.
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
  bool shaped = text.size() == kShape.size() || (text.size() == kShape.size() + 1 && text.back() == 'Z');
  // The length has been checked before the loop, so the index stays inside the text. The loop ends
  // at the first character that does not fit.
  for (size_t i = 0; shaped && i < kShape.size(); ++i) {
    shaped = kShape[i] == 'd' ? (text[i] >= '0' && text[i] <= '9') : text[i] == kShape[i];
  }
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // sscanf alone would also take signs and spaces before a number. The shape check has ruled them
  // out, so the fields cannot be negative and each width matches its digits.
  if (shaped) std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s);
  // Tested apart from the other fields so that a well-formed time with a year out of range gets a
  // message about the year.
  if (shaped && (y < 1971 || y > 9998)) {
    r.Fail(*v, key, "the year must be between 1971 and 9998, not \"" + v->string() + "\"");
  }
  if (!shaped || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) {
    r.Fail(*v, key, "expected a date and time text like \"2026-01-01T09:00:00Z\", not \"" + v->string() + "\"");
  }
  const engine::DateTime t = engine::DateTime::FromCivil(y, mo, d, h, mi, s);
  // The test above lets day 31 through for every month. A day that the month lacks, such as
  // 2026-02-30, shows when the date made from it comes back with another day.
  if (t.day() != d) r.Fail(*v, key, "no such day: \"" + v->string() + "\"");
  return t;
}

// The Enum call in ReadDevice has already limited the text to three names, so the last line stands
// for "wifi". A new name needs a branch here as well as a place in that list.
engine::NetworkReachability Reachability(const std::string& text) {
  if (text == "none") return engine::NetworkReachability::NotReachable;
  if (text == "carrier") return engine::NetworkReachability::ReachableViaCarrierDataNetwork;
  return engine::NetworkReachability::ReachableViaLocalAreaNetwork;
}

// `screen` comes in holding the values to keep: the device's defaults at first, and for a screen
// change the screen before it. Size, density and orientation stay as they are unless the text
// names them.
void ReadScreen(Fields& r, engine::Screen& screen) {
  screen.width = static_cast<int>(r.Integer("width", 1, 100000).value_or(screen.width));
  screen.height = static_cast<int>(r.Integer("height", 1, 100000).value_or(screen.height));
  screen.dpi = static_cast<float>(r.Number("dpi", 1, 10000).value_or(screen.dpi));
  // The safe area is the exception: it is set anew to the full screen on each read, after the size
  // is known. A change that gives only an orientation therefore ends an earlier inset unless it
  // repeats "safeArea".
  screen.safeArea = {0, 0, static_cast<float>(screen.width), static_cast<float>(screen.height)};
  if (const JsonValue* safe = r.Object("safeArea")) {
    Fields s(*safe, r.PathOf("safeArea"), r.source());
    const double x = s.Number("x", 0, screen.width).value_or(0);
    const double y = s.Number("y", 0, screen.height).value_or(0);
    // A width or height left out reaches to the edge of the screen: on a screen 1080 wide, "x":
    // 100 alone gives a width of 980.
    const double w = s.Number("width", 0, screen.width).value_or(screen.width - x);
    const double h = s.Number("height", 0, screen.height).value_or(screen.height - y);
    // The single ranges are not enough, since each value may fit while the sum does not: x 600
    // with width 600 on a screen 1000 wide ends at 1200.
    if (x + w > screen.width || y + h > screen.height) s.Fail(*safe, "", "the safe area must lie inside the screen");
    screen.safeArea = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h)};
    s.Finish();
  }
  if (auto o = r.Enum("orientation", {"portrait", "portrait_upside_down", "landscape_left", "landscape_right"})) {
    screen.orientation = *o == "portrait"               ? engine::ScreenOrientation::Portrait
                         : *o == "portrait_upside_down" ? engine::ScreenOrientation::PortraitUpsideDown
                         : *o == "landscape_left"       ? engine::ScreenOrientation::LandscapeLeft
                                                        : engine::ScreenOrientation::LandscapeRight;
  }
}

void ReadDevice(Fields& r, Scenario& s) {
  Section(r, "screen", [&](Fields& f) { ReadScreen(f, s.device.screen); });
  if (auto sep = r.Enum("decimalSeparator", {".", ","})) {
    s.device.culture.decimalSeparator = *sep;
    // The group separator is always the other of the two characters, so the two can never be the
    // same and make numbers ambiguous.
    s.device.culture.groupSeparator = *sep == "." ? "," : ".";
  }
  // The text gives minutes and the device keeps seconds: 330 becomes 19800. The range is 14 hours
  // either way.
  s.device.localOffsetSeconds = 60 * r.Integer("timeZoneMinutes", -14 * 60, 14 * 60).value_or(0);
  s.device.clockStart = ParseClock(r, "clockStart");
  Objects(r, "timeZoneChanges", [&](Fields& f, const JsonValue& v) {
    // ParseClock gives its default start time for a missing member, which would make a wrong
    // change without any error. Hence the check for "at" before it is called.
    if (!f.Has("at")) f.Fail(v, "at", "a change needs its UTC time, like \"2026-03-29T01:00:00Z\"");
    if (!f.Has("minutes")) f.Fail(v, "minutes", "a change needs the new offset from UTC in minutes");
    TimeZoneChange c;
    c.at = ParseClock(f, "at");
    c.offsetSeconds = 60 * *f.Integer("minutes", -14 * 60, 14 * 60);
    s.device.timeZoneChanges.push_back(c);
  });
  // Time zone changes may be listed in any order, because each carries its complete offset. The
  // sort is stable, so of two changes at the same moment the one listed later stays later.
  std::stable_sort(s.device.timeZoneChanges.begin(), s.device.timeZoneChanges.end(),
                   [](const TimeZoneChange& a, const TimeZoneChange& b) { return a.at < b.at; });
  Objects(r, "network", [&](Fields& f, const JsonValue&) {
    ReachabilityChange c;
    c.at = NumberOr(f, "at", 0);
    c.reachability = Reachability(f.Enum("reachability", {"wifi", "carrier", "none"}).value_or("wifi"));
    s.reachability.push_back(c);
  });
  if (const JsonValue* interfaces = r.Array("interfaces")) {
    // Either the names at start, or a list of changes over time.
    const bool timed = !interfaces->array().empty() && interfaces->array().front().kind() == JsonValue::Kind::Object;
    // The first element decides how the whole list is read. An empty list counts as names and
    // leaves the device with no interfaces, whereas a missing member keeps the default ones.
    if (timed) {
      Objects(r, "interfaces", [&](Fields& f, const JsonValue&) {
        InterfacesChange c;
        c.at = NumberOr(f, "at", 0);
        if (const JsonValue* names = f.Array("names")) c.names = Strings(f, "names", *names);
        s.interfaces.push_back(std::move(c));
      });
    } else {
      s.device.networkInterfaces = Strings(r, "interfaces", *interfaces);
    }
  }
  // Each change starts from the screen before it.
  engine::Screen screen = s.device.screen;
  Objects(r, "screenChanges", [&](Fields& f, const JsonValue& v) {
    ScreenChange c;
    c.at = NumberOr(f, "at", 0);
    // These changes cannot be sorted afterwards as the time zone changes are, since each one has
    // already been built on the screen read before it. Equal times are accepted.
    if (!s.screenChanges.empty() && c.at < s.screenChanges.back().at) {
      f.Fail(v, "at", "the screen changes are listed in time order, each from the screen before it");
    }
    // `screen` lives outside the callback and carries over from one element to the next, so a
    // change needs to name only what differs.
    ReadScreen(f, screen);
    c.screen = screen;
    s.screenChanges.push_back(c);
  });
  Objects(r, "installedPackages", [&](Fields& f, const JsonValue& v) {
    SimAndroidBridge::InstalledPackage p;
    // The package must be there and not empty; the launcher flag may be left out and is then true.
    auto id = f.String("package");
    if (!id || id->empty()) f.Fail(v, "package", "a package needs its identifier");
    p.packageId = *id;
    p.hasLauncherActivity = f.Bool("launcher").value_or(true);
    s.device.installedPackages.push_back(std::move(p));
  });
}

ViewerBehaviour Viewer(const std::string& text) {
  if (text == "closes_early") return ViewerBehaviour::ClosesEarly;
  if (text == "display_fails") return ViewerBehaviour::DisplayFails;
  return ViewerBehaviour::WatchesToEnd;
}

// Shared by the "viewer" field and the check of "viewerScript". A name added here also needs a
// branch in Viewer, which reads an unknown name as WatchesToEnd, and a place in the Enum call,
// which picks the names by index.
constexpr std::string_view kViewers[] = {"watches", "closes_early", "display_fails"};

// `u` arrives filled, either with the default unit's options or with a copy of them made by ById,
// and each field falls back to the value already there.
void ReadUnit(Fields& r, SimAdUnitOptions& u) {
  u.fillProbability = NumberOr(r, "fill", u.fillProbability, 0, 1);
  u.loadLatency = NumberOr(r, "loadLatency", u.loadLatency);
  if (const JsonValue* codes = r.Array("loadFailureCodes")) {
    // A list in the text replaces the inherited codes instead of adding to them, and an empty list
    // leaves none.
    u.loadFailureCodes.clear();
    size_t i = 0;
    for (const JsonValue& c : codes->array()) {
      // The order matters: first that the number is an integer, then that it fits an int, so that
      // the cast below cannot change its value.
      if (!c.isInteger() || c.integer() < std::numeric_limits<int>::min() ||
          c.integer() > std::numeric_limits<int>::max()) {
        throw JsonError(r.source(), c.line(), c.column(), r.PathOf("loadFailureCodes", i),
                        "expected an error code (an integer)");
      }
      u.loadFailureCodes.push_back(static_cast<int>(c.integer()));
      ++i;
    }
  }
  if (auto v = r.Enum("viewer", {kViewers[0], kViewers[1], kViewers[2]})) u.viewer = Viewer(*v);
  if (const JsonValue* script = r.Array("viewerScript")) {
    size_t i = 0;
    for (const JsonValue& v : script->array()) {
      // Array elements do not pass through Enum, so the name is compared by hand. Viewer would
      // silently turn an unknown name into WatchesToEnd.
      bool known = v.kind() == JsonValue::Kind::String;
      if (known) {
        known = false;
        for (std::string_view k : kViewers) known = known || v.string() == k;
      }
      if (!known) {
        throw JsonError(r.source(), v.line(), v.column(), r.PathOf("viewerScript", i),
                        "expected one of \"watches\", \"closes_early\", \"display_fails\"");
      }
      u.viewerScript.push_back(Viewer(v.string()));
      ++i;
    }
  }
  u.displayLatency = NumberOr(r, "displayLatency", u.displayLatency);
  u.watchSeconds = NumberOr(r, "watchSeconds", u.watchSeconds);
  u.closeEarlySeconds = NumberOr(r, "closeEarlySeconds", u.closeEarlySeconds);
  u.displayFailureCode =
      static_cast<int>(r.Integer("displayFailureCode", -1000000, 1000000).value_or(u.displayFailureCode));
  u.clickProbability = NumberOr(r, "clickProbability", u.clickProbability, 0, 1);
  u.revenue = NumberOr(r, "revenue", u.revenue, 0, 1000);
  if (auto n = r.String("network")) u.networkName = *n;
  u.bannerRefreshSeconds = NumberOr(r, "bannerRefreshSeconds", u.bannerRefreshSeconds);
}

void ReadMediation(Fields& r, SimMediationOptions& m) {
  m.startupLatency = NumberOr(r, "startupLatency", m.startupLatency);
  if (auto c = r.Enum("consentDialog", {"unknown", "applies", "does_not_apply"})) {
    m.consentDialogState = *c == "applies"          ? platform::ConsentDialogState::Applies
                           : *c == "does_not_apply" ? platform::ConsentDialogState::DoesNotApply
                                                    : platform::ConsentDialogState::Unknown;
  }
  m.backgroundDelivery = r.Bool("backgroundDelivery").value_or(m.backgroundDelivery);
  m.fullscreenTakesFocus = r.Bool("fullscreenTakesFocus").value_or(m.fullscreenTakesFocus);
  Section(r, "defaultUnit", [&](Fields& f) { ReadUnit(f, m.defaultUnit); });
  // The default unit must be complete before this line, because ById copies it for each listed
  // unit. Read the other way round, the units would miss what "defaultUnit" sets.
  ById(r, "units", m.defaultUnit, m.units, ReadUnit);
  m.strictUnits = r.Bool("strictUnits").value_or(m.strictUnits);
}

SimBidAnswer BidAnswer(const std::string& text) {
  if (text == "failure") return SimBidAnswer::Failure;
  if (text == "never") return SimBidAnswer::Never;
  return SimBidAnswer::Success;
}

void ReadBidSlot(Fields& r, SimBidSlotOptions& slot) {
  if (auto a = r.Enum("answer", {"success", "failure", "never"})) slot.answer = BidAnswer(*a);
  slot.latency = NumberOr(r, "latency", slot.latency);
}

void ReadHeaderBidding(Fields& r, SimHeaderBiddingOptions& h) {
  // The default slot has no object of its own: "answer" and "latency" stand directly in the header
  // bidding section, and are read before the slots that copy them.
  ReadBidSlot(r, h.defaultSlot);
  ById(r, "slots", h.defaultSlot, h.slots, ReadBidSlot);
}

// A remote value as the service stores it: text; numbers and booleans written as JSON give their
// text ("0.5", "true").
std::string RemoteText(Fields& r, const std::string& key, const JsonValue& v) {
  switch (v.kind()) {
    case JsonValue::Kind::String: return v.string();
    case JsonValue::Kind::Bool: return v.boolean() ? "true" : "false";
    case JsonValue::Kind::Number: {
      // Integers take their own way so that they come out without an exponent or a fraction:
      // 1000000 gives "1000000".
      if (v.isInteger()) return std::to_string(v.integer());
      std::ostringstream text;
      // The classic locale fixes the decimal point as "." whatever the process locale is.
      text.imbue(std::locale::classic());
      // 17 significant digits are enough to get the same double back from the text. The price is
      // that 0.1 comes out as "0.10000000000000001", while 0.5 stays "0.5".
      text.precision(17);
      text << v.number();
      return text.str();
    }
    default: r.Fail(v, key, "a remote value must be a string, a number or a boolean");
  }
}

}  // namespace

// Merges into `values`: a name in the text replaces its old value, and names that the text does
// not mention stay.
void ReadRemoteValues(FieldReader& r, std::string_view key, std::map<std::string, std::string>& values) {
  if (const JsonValue* object = r.Object(key)) {
    Fields byKey(*object, r.PathOf(key), r.source());
    for (const auto& [name, value] : object->object()) {
      // The result is not needed. The call marks the name as used, since any name is allowed here
      // and byKey.Finish() would otherwise reject them.
      byKey.Value(name);
      values[name] = RemoteText(byKey, name, value);
    }
    byKey.Finish();
  }
}

namespace {

void ReadAnalytics(Fields& r, SimAnalyticsOptions& a) {
  if (const JsonValue* deps = r.Array("dependencies")) {
    // The list in the text replaces the default results completely, which is why an empty one is
    // refused after the loop: nothing would be left to answer with.
    a.dependencyResults.clear();
    size_t i = 0;
    for (const JsonValue& v : deps->array()) {
      // An element that is not a string is not treated apart. It matches none of the names and
      // ends in the same error as an unknown one.
      const std::string text = v.kind() == JsonValue::Kind::String ? v.string() : "";
      // Left unset on purpose of the chain below: each named branch assigns it and the last one
      // throws, so it has a value wherever it is used.
      platform::DependencyStatus status;
      if (text == "available") {
        status = platform::DependencyStatus::Available;
      } else if (text == "disabled") {
        status = platform::DependencyStatus::UnavailableDisabled;
      } else if (text == "invalid") {
        status = platform::DependencyStatus::UnavailableInvalid;
      } else {
        throw JsonError(r.source(), v.line(), v.column(), r.PathOf("dependencies", i),
                        "expected one of \"available\", \"disabled\", \"invalid\"");
      }
      a.dependencyResults.push_back(status);
      ++i;
    }
    if (a.dependencyResults.empty()) r.Fail(*deps, "dependencies", "the list must not be empty");
  }
  a.dependencyLatency = NumberOr(r, "dependencyLatency", a.dependencyLatency);
  ReadRemoteValues(r, "remoteValues", a.remoteValues);
  if (const JsonValue* fetches = r.Array("fetch")) {
    // Works as for the dependencies: the defaults go first, each name adds one scripted answer in
    // order, and an empty list is an error.
    a.fetchResults.clear();
    size_t i = 0;
    for (const JsonValue& v : fetches->array()) {
      const std::string text = v.kind() == JsonValue::Kind::String ? v.string() : "";
      if (text == "success") {
        a.fetchResults.push_back(FetchScript::Success());
      } else if (text == "error") {
        a.fetchResults.push_back(FetchScript::Error());
      } else if (text == "cancelled") {
        a.fetchResults.push_back(FetchScript::Cancelled());
      } else if (text == "never") {
        a.fetchResults.push_back(FetchScript::NeverAnswers());
      } else {
        throw JsonError(r.source(), v.line(), v.column(), r.PathOf("fetch", i),
                        "expected one of \"success\", \"error\", \"cancelled\", \"never\"");
      }
      ++i;
    }
    if (a.fetchResults.empty()) r.Fail(*fetches, "fetch", "the list must not be empty");
  }
  a.fetchLatency = NumberOr(r, "fetchLatency", a.fetchLatency);
}

// One answer of a maker's server: {"status": 200, "body": "...", "latency": 0.2}, {"refused":
// true}, {"never": true}; the VPN validation also takes {"valid": true}, the early-interstitial
// server {"show": true}.
RouteAnswer ReadAnswer(Fields& r, const JsonValue& at, std::string_view endpoint) {
  RouteAnswer answer;
  const bool refused = r.Bool("refused").value_or(false);
  const bool never = r.Bool("never").value_or(false);
  // The endpoint's own short form: "valid" or "show", or none.
  const char* own = endpoint == MakersServers::kVpnValidation       ? "valid"
                    : endpoint == MakersServers::kEarlyInterstitial ? "show"
                                                                    : nullptr;
  // An optional, because `false` is an answer here: {"valid": false} counts as given, while
  // {"refused": false} counts as left out.
  std::optional<bool> flag;
  // Only the endpoint's own short form is asked for. "show" sent to the VPN endpoint therefore
  // stays unread and is reported by Finish.
  if (own) flag = r.Bool(own);
  const std::optional<int64_t> status = r.Integer("status", 100, 599);
  const std::optional<std::string> body = r.String("body");
  // Status and body together make one kind, and a latency is none. {"status": 500, "latency": 2}
  // counts 1 and is accepted, {"refused": true, "body": "x"} counts 2 and {} counts 0, and both of
  // these fail.
  const int kinds = (refused ? 1 : 0) + (never ? 1 : 0) + (flag ? 1 : 0) + (status || body ? 1 : 0);
  if (kinds != 1) {
    r.Fail(at, "",
           std::string("an answer is one of ") + (own ? std::string("{\"") + own + "\": bool}, " : std::string()) +
               "{\"status\": n, \"body\": text}, {\"refused\": true}, {\"never\": true}");
  }
  if (refused) {
    answer = RouteAnswer::Refused();
  } else if (never) {
    answer = RouteAnswer::NeverAnswers();
  } else if (flag) {
    answer = endpoint == MakersServers::kVpnValidation ? MakersServers::VpnValidationAnswer(*flag)
                                                       : MakersServers::EarlyInterstitialAnswer(*flag);
  } else {
    // Either half may be left out: a body alone is sent with status 200, a status alone with an
    // empty body.
    answer = RouteAnswer::Status(static_cast<int>(status.value_or(200)), body.value_or(""), RouteAnswer::kJson);
  }
  // Comes last because the branches above replace `answer` as a whole; a latency set earlier would
  // be lost. It applies to every kind of answer.
  if (auto latency = r.Number("latency", 0, kMaxSeconds)) answer = answer.WithLatency(*latency);
  return answer;
}

void ReadServers(Fields& r, DeviceOptions& device) {
  device.http.latencySeconds = NumberOr(r, "latency", device.http.latencySeconds);
  device.http.totalTimeoutSeconds = NumberOr(r, "timeout", device.http.totalTimeoutSeconds);
  for (const char* endpoint :
       {MakersServers::kVpnValidation, MakersServers::kConsentData, MakersServers::kConsentFallback,
        MakersServers::kEarlyInterstitial, MakersServers::kStatsProgress}) {
    std::vector<RouteAnswer> answers;
    Objects(r, endpoint, [&](Fields& f, const JsonValue& v) { answers.push_back(ReadAnswer(f, v, endpoint)); });
    // Objects does nothing both for a missing member and for an empty list, so the member is
    // looked up again to refuse only the empty list.
    if (const JsonValue* list = r.Array(endpoint); list && answers.empty()) {
      r.Fail(*list, endpoint, "the list of answers must not be empty");
    }
    // The new list replaces the endpoint's earlier answers. An endpoint that the text does not
    // name keeps those it had, including those inherited from an earlier launch.
    if (!answers.empty()) device.serverAnswers[endpoint] = std::move(answers);
  }
}

void ReadIdentifier(Fields& r, SimGaidOptions& g) {
  if (auto id = r.String("gaid")) g.gaid = *id;
  if (auto id = r.String("appSetId")) g.appSetId = *id;
  g.gaidLatencySeconds = NumberOr(r, "latency", g.gaidLatencySeconds);
  // One "latency" serves both identifiers. It is copied even when the field is left out, so the
  // two are equal after every read.
  g.appSetIdLatencySeconds = g.gaidLatencySeconds;
  if (const JsonValue* errors = r.Array("errors")) g.gaidErrors = Strings(r, "errors", *errors);
}

// A name without a branch ends as NoError, so a code added to the two lists in ReadReview needs a
// branch here too.
platform::ReviewErrorCode ReviewAnswer(const std::string& name) {
  if (name == "ErrorRequestingFlow") return platform::ReviewErrorCode::ErrorRequestingFlow;
  if (name == "ErrorLaunchingFlow") return platform::ReviewErrorCode::ErrorLaunchingFlow;
  if (name == "PlayStoreNotFound") return platform::ReviewErrorCode::PlayStoreNotFound;
  return platform::ReviewErrorCode::NoError;
}

void ReadReview(Fields& r, SimReviewOptions& o) {
  if (auto code = r.Enum("request", {"NoError", "ErrorRequestingFlow", "ErrorLaunchingFlow", "PlayStoreNotFound"})) {
    o.request = ReviewAnswer(*code);
  }
  if (auto code = r.Enum("launch", {"NoError", "ErrorRequestingFlow", "ErrorLaunchingFlow", "PlayStoreNotFound"})) {
    o.launch = ReviewAnswer(*code);
  }
  o.requestSeconds = NumberOr(r, "requestLatency", o.requestSeconds);
  o.launchSeconds = NumberOr(r, "launchLatency", o.launchSeconds);
}

// Runs once for the device and again for each launch that has its own "services", then on a copy
// of the device. Because absent fields keep what is there, such a launch states only its
// differences.
void ReadServices(Fields& r, DeviceOptions& device) {
  Section(r, "mediation", [&](Fields& f) { ReadMediation(f, device.mediation); });
  Section(r, "headerBidding", [&](Fields& f) { ReadHeaderBidding(f, device.headerBidding); });
  Section(r, "analytics", [&](Fields& f) { ReadAnalytics(f, device.analytics); });
  Section(r, "servers", [&](Fields& f) { ReadServers(f, device); });
  Section(r, "identifier", [&](Fields& f) { ReadIdentifier(f, device.gaidPlugin); });
  Section(r, "review", [&](Fields& f) { ReadReview(f, device.review); });
}

}  // namespace

void ReadSceneFields(FieldReader& r, Scenario& s) {
  scene::StartupSceneSettings& startup = s.device.scene;
  if (const JsonValue* components = r.Object("components")) {
    Fields f(*components, r.PathOf("components"), r.source());
    for (const scene::StartupSceneEntry& entry : scene::StartupSceneEntries()) {
      // A component that cannot be switched is never asked for, so naming it in a scenario ends as
      // an unknown field in Finish.
      if (!entry.switchable) continue;
      // Only components named in the text get an entry; `true` is stored as well as `false`.
      if (const std::optional<bool> keep = f.Bool(entry.name)) startup.components[entry.name] = *keep;
    }
    f.Finish();
  }
  startup.showBannerOnStart = r.Bool("showBannerOnStart").value_or(startup.showBannerOnStart);
  startup.interstitialAdBreak = r.Bool("interstitialAdBreak").value_or(startup.interstitialAdBreak);
  startup.analyticsIgnoreConsent = r.Bool("analyticsIgnoreConsent").value_or(startup.analyticsIgnoreConsent);
  Section(r, "stats", [&](Fields& f) {
    startup.statsCooldown = static_cast<float>(NumberOr(f, "cooldown", startup.statsCooldown));
    startup.statsIgnoreOnCooldown = f.Bool("ignoreOnCooldown").value_or(startup.statsIgnoreOnCooldown);
    startup.statsThrottleTime = static_cast<float>(NumberOr(f, "throttleTime", startup.statsThrottleTime));
  });
  Section(r, "interstitialIntervals", [&](Fields& f) {
    startup.interstitialDelayBetween = static_cast<float>(NumberOr(f, "between", startup.interstitialDelayBetween));
    startup.interstitialDelayFirst = static_cast<float>(NumberOr(f, "first", startup.interstitialDelayFirst, -1));
  });
  Section(r, "earlyInterstitial", [&](Fields& f) {
    scene::EarlyInterstitialSettings& early = startup.earlyInterstitial;
    early.showByTimer = f.Bool("showByTimer").value_or(early.showByTimer);
    early.timeDefault = static_cast<int>(f.Integer("timeDefault", 0, 31536000).value_or(early.timeDefault));
    early.interName = f.String("unit").value_or(early.interName);
    // The app built with another password than the server's.
    if (f.Bool("wrongCredentials").value_or(false)) early.credentials.password += "-wrong";
  });
  // Cleared as soon as the member is present, because the callback below does not run for an empty
  // list. So "adEvents": [] removes the default item that ParseScenario put in, and leaving the
  // member out keeps it.
  if (r.Has("adEvents")) s.device.gameTemplate.adItems.clear();
  Objects(r, "adEvents", [&](Fields& f, const JsonValue& v) {
    platform::AdItem item;
    const JsonValue* state = f.Value("state");
    bool found = false;
    if (state && state->kind() == JsonValue::Kind::String) {
      // Tries each game state by its number and compares the names. This relies on the states
      // being numbered from 0 without gaps up to WaitingForSecondTarget; a state added behind that
      // one would not be found.
      for (int i = 0; i <= static_cast<int>(platform::GameStatus::WaitingForSecondTarget); ++i) {
        if (platform::GameStatusName(static_cast<platform::GameStatus>(i)) == state->string()) {
          item.gameEvent = static_cast<platform::GameStatus>(i);
          found = true;
        }
      }
    }
    // The error points at the value when there is one, and at the whole element when "state" is
    // missing.
    if (!found) f.Fail(state ? *state : v, "state", "expected a game state name such as \"Map\" or \"WinMenu\"");
    item.adType = f.Enum("ad", {"interstitial", "rewarded"}).value_or("interstitial") == "rewarded"
                      ? platform::AdType::RewardedVideo
                      : platform::AdType::Interstitial;
    item.callsTreshold = static_cast<int>(f.Integer("every", 1, 1000000).value_or(1));
    s.device.gameTemplate.adItems.push_back(item);
  });
}

namespace {

void ReadGame(Fields& r, SimGameTemplateOptions& g) {
  g.levelCount = static_cast<int>(r.Integer("levels", 1, 100000).value_or(g.levelCount));
  g.maxLives = static_cast<int>(r.Integer("maxLives", 1, 1000).value_or(g.maxLives));
  g.lifeRefillSeconds = NumberOr(r, "lifeRefillSeconds", g.lifeRefillSeconds, 1);
  g.startingGems = static_cast<int>(r.Integer("gems", 0, 1000000).value_or(g.startingGems));
  g.gemsPerWin = static_cast<int>(r.Integer("gemsPerWin", 0, 1000000).value_or(g.gemsPerWin));
  g.reviveGemCost = static_cast<int>(r.Integer("reviveGemCost", 0, 1000000).value_or(g.reviveGemCost));
  g.reviveExtraMoves = static_cast<int>(r.Integer("reviveExtraMoves", 0, 1000).value_or(g.reviveExtraMoves));
  g.rewardedGems = static_cast<int>(r.Integer("rewardedGems", 0, 1000000).value_or(g.rewardedGems));
  g.rewardedExtraMoves = static_cast<int>(r.Integer("rewardedExtraMoves", 0, 1000).value_or(g.rewardedExtraMoves));
  g.enterMapAfterSeconds = NumberOr(r, "enterMapAfterSeconds", g.enterMapAfterSeconds, -1);
  g.reviveTimeoutSeconds = NumberOr(r, "reviveTimeoutSeconds", g.reviveTimeoutSeconds, 1);
  g.cubEverySeconds = NumberOr(r, "cubEverySeconds", g.cubEverySeconds, 0);
  if (const JsonValue* taps = r.Array("lampTaps")) {
    static constexpr Powerups kPowerups[] = {Powerups::NONE, Powerups::FIRE, Powerups::GROW, Powerups::WATER,
                                             Powerups::TRIPLE};
    // The taps in the text replace the default ones, and an empty list is allowed.
    g.lampTaps.clear();
    const std::vector<std::string> names = Strings(r, "lampTaps", *taps);
    for (size_t i = 0; i < names.size(); ++i) {
      // The names are compared through PowerupName, so the words that a scenario may use follow
      // that function and not a second list of texts.
      const auto found = std::find_if(std::begin(kPowerups), std::end(kPowerups),
                                      [&](Powerups p) { return PowerupName(p) == names[i]; });
      if (found == std::end(kPowerups)) {
        // Strings returns one name per element in the same order, so index i finds the JSON value
        // that the name came from, with its line and column.
        const JsonValue& at = taps->array()[i];
        throw JsonError(r.source(), at.line(), at.column(), r.PathOf("lampTaps", i),
                        "expected a power-up: NONE, FIRE, GROW, WATER or TRIPLE");
      }
      g.lampTaps.push_back(*found);
    }
  }
}

DialogScript ReadDialogScript(Fields& f, const JsonValue& at) {
  // Kept as an optional, because button 0 is a real answer and must be told apart from no "press"
  // at all.
  const std::optional<int64_t> press = f.Integer("press", 0, 16);
  const bool dismiss = f.Bool("dismiss").value_or(false);
  const bool leaveOpen = f.Bool("leaveOpen").value_or(false);
  // Read before the kind of answer is known, so "after" is also accepted beside "leaveOpen", where
  // it has no effect.
  const double after = NumberOr(f, "after", 1.0);
  // Exactly one kind must remain, and a `false` counts as left out: {"press": 1, "dismiss": false}
  // is accepted, {"dismiss": false} alone is not.
  if ((press ? 1 : 0) + (dismiss ? 1 : 0) + (leaveOpen ? 1 : 0) != 1) {
    f.Fail(at, "", "a dialog answer is one of {\"press\": button}, {\"dismiss\": true}, {\"leaveOpen\": true}");
  }
  if (press) return DialogScript::PressAfter(static_cast<int>(*press), after);
  if (dismiss) return DialogScript::DismissAfter(after);
  return DialogScript::LeaveOpen();
}

ReviveChoice Revive(const std::string& text) {
  if (text == "video") return ReviveChoice::Video;
  if (text == "gems") return ReviveChoice::Gems;
  if (text == "decline") return ReviveChoice::Decline;
  return ReviveChoice::None;
}

// An absence: seconds as a number, or a text of parts in the order d, h, m, s ("3d2h", "90m",
// "1d12h30m", "45.5s"); nothing when the text is not one.
std::optional<double> AbsenceSeconds(const std::string& text) {
  // From the largest unit to the smallest. The parser walks this table forward only, so the order
  // of the rows is the order that a text must follow.
  static constexpr struct {
    char unit;
    double seconds;
  } kUnits[] = {{'d', kDay}, {'h', 3600}, {'m', 60}, {'s', 1}};
  double total = 0;
  size_t at = 0;
  // Never moves back, which enforces the order and stops a unit from being used twice: "2h3d" and
  // "1h2h" are both refused. Units may be skipped, as in "3d45s".
  size_t unit = 0;
  while (at < text.size()) {
    const size_t begin = at;
    while (at < text.size() && ((text[at] >= '0' && text[at] <= '9') || text[at] == '.')) ++at;
    // Each part needs a number and a unit after it. "h" fails for want of a number, and "45"
    // because the text ends before a unit; bare seconds are written as a JSON number instead.
    if (at == begin || at == text.size()) return std::nullopt;
    double value = 0;
    std::istringstream number(text.substr(begin, at - begin));
    number.imbue(std::locale::classic());
    // The scan above takes any run of digits and points, so the whole run must also read as one
    // number. "1.2.3" stops at the second point, before the end, and is refused.
    if (!(number >> value) || !number.eof()) return std::nullopt;
    while (unit < std::size(kUnits) && kUnits[unit].unit != text[at]) ++unit;
    if (unit == std::size(kUnits)) return std::nullopt;
    // "1d12h30m" adds up 86400 + 43200 + 1800 = 131400 seconds. The increment moves past the unit
    // just used.
    total += value * kUnits[unit++].seconds;
    ++at;
  }
  // An empty text never enters the loop and would otherwise count as an absence of 0 seconds.
  if (text.empty()) return std::nullopt;
  return total;
}

// A launch's absence: `true` (none), seconds, or a text like "3d2h".
double ReadAbsence(Fields& f) {
  // Used without a null check: ReadAction calls this only after it has found the "launch" key.
  const JsonValue* v = f.Value("launch");
  constexpr const char* kExpected =
      "expected true, seconds, or a text of days, hours, minutes and seconds like \"3d2h\"";
  if (v->kind() == JsonValue::Kind::Bool) {
    if (!v->boolean()) f.Fail(*v, "launch", "write true (or leave the action out)");
    return 0;
  }
  if (v->kind() == JsonValue::Kind::Number) return *f.Number("launch", 0, kMaxSeconds);
  if (v->kind() != JsonValue::Kind::String) f.Fail(*v, "launch", kExpected);
  const std::optional<double> seconds = AbsenceSeconds(v->string());
  if (!seconds) f.Fail(*v, "launch", std::string(kExpected) + ", not \"" + v->string() + "\"");
  // The number form has its limit checked by the reader, but a text does not pass through it, so
  // the same limit is applied here. "366d" is refused.
  if (*seconds > kMaxSeconds) f.Fail(*v, "launch", "an absence is at most 365 days");
  return *seconds;
}

// One action: exactly one of the action keys, with the options of that action. A launch's
// services start from those of the launch before it.
PlayerAction ReadAction(Fields& f, const JsonValue& at, Scenario& s) {
  // An action added here needs a branch in the chain below and its name in both messages. A key
  // without a branch would reach the last one, be read as a boolean and become a Kill.
  static constexpr std::string_view kKeys[] = {"wait", "play", "consent", "rewarded",   "offer",          "background",
                                               "quit", "kill", "launch",  "statsScore", "statsMultiplier"};
  PlayerAction a;
  a.line = at.line();
  int found = 0;
  std::string_view key;
  // The loop goes on after a hit so that a second action key is noticed. `key` is only used when
  // the count is exactly one.
  for (std::string_view k : kKeys) {
    if (f.Has(k)) {
      ++found;
      key = k;
    }
  }
  if (found != 1) {
    f.Fail(at, "",
           found == 0 ? "an action needs one of \"wait\", \"play\", \"consent\", \"rewarded\", \"offer\", "
                        "\"background\", \"quit\", \"kill\", \"launch\", \"statsScore\", \"statsMultiplier\""
                      : "an action has exactly one of \"wait\", \"play\", \"consent\", \"rewarded\", \"offer\", "
                        "\"background\", \"quit\", \"kill\", \"launch\", \"statsScore\", \"statsMultiplier\"");
  }
  if (key == "launch") {
    a.kind = PlayerActionKind::Launch;
    LaunchPlan plan;
    plan.after = ReadAbsence(f);
    plan.clearData = f.Bool("clearData").value_or(false);
    // A working copy, so s.device keeps the services of the first start. The services of the
    // latest launch are laid over it, then the changes of this one, and only the resulting
    // services go into the plan.
    DeviceOptions device = s.device;
    if (!s.launches.empty()) s.launches.back().services.ApplyTo(device);
    Section(f, "services", [&](Fields& services) { ReadServices(services, device); });
    plan.services = LaunchServices::Of(device);
    // Taken before the plan is added, so it is the plan's own index. The start of the scenario has
    // no plan; the first launch action gets 0.
    a.launch = s.launches.size();
    s.launches.push_back(std::move(plan));
  } else if (key == "wait") {
    a.kind = PlayerActionKind::Wait;
    // Safe to dereference: the key is known to be present, so the reader has a number to return.
    // The same holds for the other action keys below.
    a.seconds = *f.Number("wait", 0, kMaxSeconds);
  } else if (key == "background") {
    a.kind = PlayerActionKind::Background;
    a.seconds = *f.Number("background", 0, kMaxSeconds);
    a.killedInBackground = f.Bool("killed").value_or(false);
  } else if (key == "play") {
    a.kind = PlayerActionKind::Play;
    a.level = static_cast<int>(*f.Integer("play", 1, 100000));
    a.win = f.Enum("result", {"win", "fail"}).value_or("win") == "win";
    a.playSeconds = NumberOr(f, "seconds", a.playSeconds);
    a.revive = Revive(f.Enum("revive", {"none", "video", "gems", "decline"}).value_or("none"));
    a.winAfterRevive = f.Enum("afterRevive", {"win", "fail"}).value_or("win") == "win";
    a.afterReviveSeconds = NumberOr(f, "afterReviveSeconds", a.afterReviveSeconds);
    a.killAfter = NumberOr(f, "killAfter", a.killAfter);
    a.leaveAfter = NumberOr(f, "leaveAfter", a.leaveAfter);
    // A negative value means that the field is not set. The text cannot write one, because
    // NumberOr asks for 0 or more, while 0 itself counts as set.
    if (a.killAfter >= 0 && a.leaveAfter >= 0) {
      f.Fail(at, "leaveAfter", "a level ends with killAfter or with leaveAfter, not both");
    }
    a.continueOfferAfter = NumberOr(f, "continueOffer", a.continueOfferAfter);
    // A level is won unless the text says otherwise, so {"play": 3, "revive": "gems"} is refused
    // and needs "result": "fail" beside it.
    if (a.win && a.revive != ReviveChoice::None) f.Fail(at, "revive", "only a failed level has a revive offer");
  } else if (key == "offer") {
    a.kind = PlayerActionKind::Offer;
    constexpr OfferKind kKinds[] = {OfferKind::Gems, OfferKind::Life, OfferKind::Continue};
    // OfferKindName supplies both the accepted words and the comparison below, so the way from
    // kind to text and back cannot drift apart.
    const std::string kind =
        *f.Enum("offer", {OfferKindName(kKinds[0]), OfferKindName(kKinds[1]), OfferKindName(kKinds[2])});
    for (const OfferKind k : kKinds) {
      if (kind == OfferKindName(k)) a.offer = k;
    }
  } else if (key == "statsScore") {
    a.kind = PlayerActionKind::Score;
    const JsonValue* v = f.Value("statsScore");
    // The member takes either the word "forced" or a number. Any other text goes to Integer and is
    // reported there.
    if (v->kind() == JsonValue::Kind::String && v->string() == "forced") {
      a.forced = true;
    } else {
      a.score = static_cast<int>(*f.Integer("statsScore", 0, 1000000000));
    }
    a.newRecord = f.Bool("newRecord").value_or(false);
  } else if (key == "statsMultiplier") {
    a.kind = PlayerActionKind::Multiplier;
    a.multiplier = static_cast<int>(*f.Integer("statsMultiplier", 1, 1000));
    // -1 stands for a time left out, because 0 is a time that the text may give.
    a.seconds = f.Has("seconds") ? *f.Number("seconds", 0, kMaxSeconds) : -1;
  } else if (key == "consent") {
    a.kind = PlayerActionKind::Consent;
    const JsonValue* v = f.Value("consent");
    // The short form answers both questions alike. In the object form a question left out is
    // refused: {"ads": true} accepts ads and refuses analytics.
    if (v->kind() == JsonValue::Kind::String && (v->string() == "accept" || v->string() == "refuse")) {
      a.consentAds = a.consentAnalytics = v->string() == "accept";
    } else if (v->kind() == JsonValue::Kind::Object) {
      Fields c(*v, f.PathOf("consent"), f.source());
      a.consentAds = c.Bool("ads").value_or(false);
      a.consentAnalytics = c.Bool("analytics").value_or(false);
      c.Finish();
    } else {
      f.Fail(*v, "consent", "expected \"accept\", \"refuse\" or {\"ads\": bool, \"analytics\": bool}");
    }
    a.after = NumberOr(f, "after", a.after);
    a.timeout = NumberOr(f, "timeout", a.timeout);
  } else {
    // What remains are the plain switches "rewarded", "quit" and "kill". Their value must be true:
    // {"kill": false} is an error and not an action that does nothing.
    const std::optional<bool> on = f.Bool(key);
    if (!*on) f.Fail(*f.Value(key), key, "write true (or leave the action out)");
    a.kind = key == "rewarded" ? PlayerActionKind::RewardedButton
             : key == "quit"   ? PlayerActionKind::Quit
                               : PlayerActionKind::Kill;
  }
  return a;
}

void ReadPlayer(Fields& r, Scenario& s) {
  Objects(r, "dialogs", [&](Fields& f, const JsonValue& v) {
    DialogRule rule;
    rule.match = f.String("match").value_or("");
    rule.script = ReadDialogScript(f, v);
    if (rule.match.empty()) {
      // A rule without "match" is kept apart as the answer for every dialog, so there can be only
      // one. The rules with a match keep the order in which they are listed.
      if (s.defaultDialog) f.Fail(v, "match", "only one dialog rule may match every dialog");
      s.defaultDialog = rule.script;
    } else {
      s.dialogs.push_back(std::move(rule));
    }
  });
  Objects(r, "actions", [&](Fields& f, const JsonValue& v) {
    // Must be worked out before the new action is added, because back() then means the new one.
    // With no action yet it is false, so a scenario cannot begin with a launch.
    const bool ended = !s.actions.empty() && s.actions.back().EndsLaunch();
    s.actions.push_back(ReadAction(f, v, s));
    // This reference holds only until the next action is added, as the vector may then move its
    // items.
    const PlayerAction& a = s.actions.back();
    const int levels = s.device.gameTemplate.levelCount;
    // The reader's own range allows levels up to 100000; the real limit is the level count, known
    // here because the game section is read before the player.
    if (a.kind == PlayerActionKind::Play && a.level > levels) {
      f.Fail(*f.Value("play"), "play", "the level map has " + std::to_string(levels) + " levels");
    }
    // Without the panel the answer would only wait out its time-out. The services are those of
    // the launch the answer belongs to.
    if (s.actions.back().kind == PlayerActionKind::Consent) {
      if (!s.device.scene.Has("GDPRConsent")) {
        f.Fail(*f.Value("consent"), "consent", "no consent panel shows: the scene has no GDPRConsent component");
      }
      // ReadAction adds each launch as it is read, so the last plan in the list belongs to the
      // launch that this action falls under. Before the first launch the device's own services
      // apply.
      const SimMediationOptions& mediation =
          s.launches.empty() ? s.device.mediation : s.launches.back().services.mediation;
      if (mediation.consentDialogState != platform::ConsentDialogState::Applies) {
        f.Fail(*f.Value("consent"), "consent",
               "no consent panel shows unless services.mediation.consentDialog is \"applies\"");
      }
    }
    // A launch starts the app that a quit or a kill ended; nothing else happens without the app.
    if (a.kind == PlayerActionKind::Launch && !ended) {
      f.Fail(v, "", "a launch follows a quit or a kill (the app is still running)");
    }
    if (a.kind != PlayerActionKind::Launch && ended) {
      f.Fail(v, "", "after a quit or a kill the next action is a launch");
    }
  });
}

void ReadRun(Fields& r, Scenario& s) {
  s.tailSeconds = NumberOr(r, "tailSeconds", s.tailSeconds);
  s.maxSeconds = NumberOr(r, "maxSeconds", s.maxSeconds, 1);
  // The range starts at 1, which also keeps the division from 0. 50 frames per second give steps
  // of 0.02 seconds.
  if (auto fps = r.Integer("fps", 1, 240)) s.frameSeconds = 1.0 / static_cast<double>(*fps);
}

// A per-player distribution (see Distribution): a number, {"uniform": [low, high]} or
// {"normal": {"mean": m, "sd": s}}, within the range of `def`, which it keeps.
Distribution ReadDistribution(Fields& r, std::string_view key, const Distribution& def) {
  const JsonValue* v = r.Value(key);
  if (!v) return def;
  // Copying `def` keeps its range and its `whole` flag; only the kind and the parameters are
  // replaced.
  Distribution d = def;
  if (v->kind() == JsonValue::Kind::Number) {
    d.kind = Distribution::Kind::Constant;
    // A whole distribution takes its constant through Integer, so a value like 2.5 is refused
    // there and accepted for the others.
    d.a = def.whole ? static_cast<double>(*r.Integer(key, static_cast<int64_t>(def.min), static_cast<int64_t>(def.max)))
                    : *r.Number(key, def.min, def.max);
    return d;
  }
  constexpr const char* kExpected =
      "expected a number, {\"uniform\": [low, high]} or {\"normal\": {\"mean\": m, \"sd\": s}}";
  if (v->kind() != JsonValue::Kind::Object) r.Fail(*v, key, kExpected);
  Fields f(*v, r.PathOf(key), r.source());
  // The two answers are equal when both members are present or both are missing, and either case
  // is an error. After this line exactly one is there, so "normal" can be used without a null
  // check when "uniform" is absent.
  if (f.Has("uniform") == f.Has("normal")) f.Fail(*v, "", kExpected);
  if (const JsonValue* ends = f.Array("uniform")) {
    if (ends->array().size() != 2) f.Fail(*ends, "uniform", "expected two numbers, [low, high]");
    double bounds[2] = {0, 0};
    for (size_t i = 0; i < 2; ++i) {
      const JsonValue& e = ends->array()[i];
      const auto fail = [&](const std::string& message) {
        throw JsonError(r.source(), e.line(), e.column(), f.PathOf("uniform", i), message);
      };
      // `fail` throws, so the lines after it only run for a number.
      if (e.kind() != JsonValue::Kind::Number) fail("expected a number");
      if (e.number() < def.min || e.number() > def.max) {
        std::ostringstream range;
        range.imbue(std::locale::classic());
        range << "must be between " << def.min << " and " << def.max << ", found " << e.number();
        fail(range.str());
      }
      bounds[i] = e.number();
    }
    // Equal ends are accepted; only a low end above the high end is an error.
    if (bounds[0] > bounds[1]) f.Fail(*ends, "uniform", "the low end is above the high end");
    d.kind = Distribution::Kind::Uniform;
    d.a = bounds[0];
    d.b = bounds[1];
  } else {
    const JsonValue* normal = f.Object("normal");
    Fields n(*normal, f.PathOf("normal"), r.source());
    if (!n.Has("mean") || !n.Has("sd")) n.Fail(*normal, "", "a normal distribution needs its \"mean\" and \"sd\"");
    d.kind = Distribution::Kind::Normal;
    d.a = *n.Number("mean", def.min, def.max);
    // The spread is limited to the width of the range: within 0 to 1 the "sd" can be at most 1,
    // within 10 to 30 at most 20.
    d.b = *n.Number("sd", 0, def.max - def.min);
    n.Finish();
  }
  f.Finish();
  return d;
}

// Shares of players that add up to 1 (a share left out is 0), each to its place in `out`.
void ReadShares(Fields& f, const JsonValue& at, std::initializer_list<std::pair<std::string_view, double*>> out) {
  // Writes each place in `out`, also for shares left out, so a section never mixes with the
  // defaults. {"accept": 0.7} alone adds up to 0.7 and fails instead of borrowing the rest.
  double sum = 0;
  for (const auto& [key, share] : out) {
    *share = f.Number(key, 0, 1).value_or(0);
    sum += *share;
  }
  // The sum is compared with a small tolerance because decimal shares are not exact in binary: 0.7
  // + 0.2 + 0.1 comes out slightly below 1.
  if (std::fabs(sum - 1) > 1e-9) {
    std::string names;
    for (const auto& [key, share] : out) names += (names.empty() ? "\"" : ", \"") + std::string(key) + "\"";
    std::ostringstream found;
    found.imbue(std::locale::classic());
    found << sum;
    f.Fail(at, "", "the shares " + names + " must add up to 1, found " + found.str());
  }
}

// The `population` section (sim/population.h); the scenario's services and scene are read.
Population ReadPopulation(Fields& r, const JsonValue& at, const Scenario& s) {
  // Must run after the services and the scene are read, because they decide whether a consent
  // panel can show at all.
  Population p;
  p.line = at.line();
  const bool panel = s.device.scene.Has("GDPRConsent") &&
                     s.device.mediation.consentDialogState == platform::ConsentDialogState::Applies;
  // Follows from the panel, not from the "consent" section. Without that section the shares that
  // Population starts with are used.
  p.consent = panel;
  if (const JsonValue* consent = r.Object("consent")) {
    Fields f(*consent, r.PathOf("consent"), r.source());
    // Shares for a panel that never shows are an error rather than being ignored.
    if (!panel) {
      f.Fail(*consent, "",
             "no consent panel shows unless services.mediation.consentDialog is \"applies\" and the scene has its "
             "GDPRConsent component");
    }
    ReadShares(
        f, *consent,
        {{"accept", &p.accept}, {"refuse", &p.refuse}, {"adsOnly", &p.adsOnly}, {"analyticsOnly", &p.analyticsOnly}});
    p.consentAfter = ReadDistribution(f, "after", p.consentAfter);
    f.Finish();
  }
  Section(r, "vpn", [&](Fields& f) {
    p.vpnShare = f.Number("share", 0, 1).value_or(p.vpnShare);
    p.vpnAccepted = f.Number("accepted", 0, 1).value_or(p.vpnAccepted);
  });
  Section(r, "network", [&](Fields& f) {
    p.offlineShare = f.Number("offlineShare", 0, 1).value_or(p.offlineShare);
    p.offlineEvery = ReadDistribution(f, "offlineEvery", p.offlineEvery);
    p.offlineSeconds = ReadDistribution(f, "offlineSeconds", p.offlineSeconds);
  });
  Section(r, "levels", [&](Fields& f) {
    p.levelsPerLaunch = ReadDistribution(f, "perLaunch", p.levelsPerLaunch);
    p.levelSeconds = ReadDistribution(f, "seconds", p.levelSeconds);
    p.winRate = ReadDistribution(f, "winRate", p.winRate);
  });
  // Not read through Section, because ReadShares also needs the raw value, to report a wrong sum
  // at its line.
  if (const JsonValue* revive = r.Object("revive")) {
    Fields f(*revive, r.PathOf("revive"), r.source());
    ReadShares(f, *revive, {{"video", &p.reviveVideo}, {"gems", &p.reviveGems}, {"decline", &p.reviveDecline}});
    f.Finish();
  }
  Section(r, "returning", [&](Fields& f) {
    p.returnAfter = ReadDistribution(f, "after", p.returnAfter);
    p.returnDays = ReadDistribution(f, "days", p.returnDays);
  });
  Section(r, "fill", [&](Fields& f) {
    // Serves only to give ReadDistribution the range 0 to 1. The Has checks keep its constant 1
    // from being stored for an ad format that the text leaves out.
    const Distribution share = Distribution::Constant(1, 0, 1);
    if (f.Has("banner")) p.fillBanner = ReadDistribution(f, "banner", share);
    if (f.Has("interstitial")) p.fillInterstitial = ReadDistribution(f, "interstitial", share);
    if (f.Has("rewarded")) p.fillRewarded = ReadDistribution(f, "rewarded", share);
  });
  Section(r, "leaving", [&](Fields& f) {
    p.leaveAfterInterstitial = ReadDistribution(f, "afterInterstitial", p.leaveAfterInterstitial);
    p.leaveAfterFailedLevel = ReadDistribution(f, "afterFailedLevel", p.leaveAfterFailedLevel);
    p.leaveNoReturn = ReadDistribution(f, "noReturn", p.leaveNoReturn);
  });
  return p;
}

}  // namespace

// The base class is built first, while the parameters still hold their texts; only then are they
// moved into the members. The message reads "source:line: path: message", and an empty path drops
// out together with its colon.
ScenarioError::ScenarioError(std::string source, int line, std::string path, std::string message)
    : std::runtime_error(source + ":" + std::to_string(line) + ": " + (path.empty() ? "" : path + ": ") + message),
      source_(std::move(source)),
      line_(line),
      path_(std::move(path)),
      message_(std::move(message)) {}

// The values are listed by position. Whatever ReadServices can change must appear here and in
// ApplyTo, or a launch's change to it would be lost, and so would its inheritance by the next
// launch.
LaunchServices LaunchServices::Of(const DeviceOptions& device) {
  return {device.mediation,     device.headerBidding, device.analytics, device.http,
          device.serverAnswers, device.gaidPlugin,    device.review};
}

void LaunchServices::ApplyTo(DeviceOptions& device) const {
  device.mediation = mediation;
  device.headerBidding = headerBidding;
  device.analytics = analytics;
  device.http = http;
  device.serverAnswers = serverAnswers;
  device.gaidPlugin = gaidPlugin;
  device.review = review;
}

// ReadAction also reads "offer" through these words, so changing one changes what a scenario file
// must say.
const char* OfferKindName(OfferKind kind) {
  switch (kind) {
    case OfferKind::Gems: return "gems";
    case OfferKind::Life: return "life";
    case OfferKind::Continue: return "continue";
  }
  return "?";
}

// The words are the action keys of ReadAction, but they are a list of their own, so a new or
// renamed action has to be changed in both places.
const char* PlayerActionName(PlayerActionKind kind) {
  switch (kind) {
    case PlayerActionKind::Wait: return "wait";
    case PlayerActionKind::Play: return "play";
    case PlayerActionKind::Consent: return "consent";
    case PlayerActionKind::RewardedButton: return "rewarded";
    case PlayerActionKind::Offer: return "offer";
    case PlayerActionKind::Background: return "background";
    case PlayerActionKind::Quit: return "quit";
    case PlayerActionKind::Kill: return "kill";
    case PlayerActionKind::Launch: return "launch";
    case PlayerActionKind::Score: return "statsScore";
    case PlayerActionKind::Multiplier: return "statsMultiplier";
  }
  return "unknown";
}

Scenario ParseScenario(std::string_view text, const std::string& source) {
  try {
    const JsonValue root = ParseJson(text, source);
    Scenario s;
    s.source = source;
    // The device keeps its records only when a test asks for them.
    s.device.keepRecords = false;
    // The template leaves its loading screen for the map by itself; no demo script runs.
    s.device.gameTemplate.enterMapAfterSeconds = 2;
    s.device.gameTemplate.recordStatusChanges = false;
    // The default ad item for scenarios that have no "adEvents"; ReadSceneFields clears it when
    // they do.
    s.device.gameTemplate.adItems = {{platform::GameStatus::Map, platform::AdType::Interstitial, 2, 0}};
    Fields r(root, "", source);
    if (auto name = r.String("name")) s.name = *name;
    if (auto description = r.String("description")) s.description = *description;
    // The upper limit is the largest signed 64-bit value, so the cast to unsigned cannot change
    // the number.
    if (auto seed = r.Integer("seed", 0, std::numeric_limits<int64_t>::max())) s.seed = static_cast<uint64_t>(*seed);
    // The services' diagnostic lines are for --log; a scenario runs quiet.
    s.device.verbose = false;
    Section(r, "run", [&](Fields& f) { ReadRun(f, s); });
    Section(r, "device", [&](Fields& f) { ReadDevice(f, s); });
    Section(r, "services", [&](Fields& f) { ReadServices(f, s.device); });
    Section(r, "scene", [&](Fields& f) { ReadSceneFields(f, s); });
    Section(r, "game", [&](Fields& f) { ReadGame(f, s.device.gameTemplate); });
    // Comes after services, scene and game. Besides the checks that use them, each launch action
    // copies the device's services into its plan, and read earlier it would copy only defaults.
    Section(r, "player", [&](Fields& f) { ReadPlayer(f, s); });
    if (const JsonValue* population = r.Object("population")) {
      Fields f(*population, r.PathOf("population"), source);
      // Shared and constant, so copies of the Scenario refer to the same Population and cannot
      // change it for each other.
      s.population = std::make_shared<const Population>(ReadPopulation(f, *population, s));
      f.Finish();
      // The population makes the player's actions.
      const JsonValue* player = root.Find("player");
      // The "player" section has already been read, so the raw tree is searched again. The mere
      // presence of "actions" is the error, even as an empty list; dialog rules may stand beside a
      // population.
      if (const JsonValue* actions = player ? player->Find("actions") : nullptr) {
        throw JsonError(source, actions->line(), actions->column(), "player.actions",
                        "a population makes the player's actions: give either \"population\" or \"player.actions\"");
      }
    }
    // Last of the readers, because "population" must have been asked for before unknown top-level
    // fields can be reported.
    r.Finish();
    // Done whether or not the text gave a seed, so the device and the scenario always agree.
    s.device.seed = s.seed;
    return s;
  } catch (const JsonError& e) {
    // Callers thus meet one error type for both malformed JSON and wrong values. The column is not
    // carried over.
    throw ScenarioError(e.source, e.line, e.path, e.message);
  }
}

std::string ReadScenarioFileText(const std::string& path) {
  auto fail = [&path](const std::string& why) { throw ScenarioError(path, 0, "", why); };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(std::string("cannot open the file: ") + std::strerror(errno));
  // Closes the file on each way out, also when `fail` throws. It is set up after the check of
  // open, so it never gets an invalid descriptor.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) fail(std::string("cannot read the file: ") + std::strerror(errno));
  // Opening a directory for reading can succeed, and the trouble would only show at the first read
  // with a less clear message.
  if (S_ISDIR(info.st_mode)) fail("is a directory, not a scenario file");
  const std::string tooLarge = "the file is larger than the limit of " + std::to_string(kMaxScenarioFileBytes) +
                               " bytes (" + std::to_string(kMaxScenarioFileBytes >> 20) + " MiB)";
  // Refuses a large file before anything is read. Only a regular file has a size to go by here;
  // the others are measured while reading.
  if (S_ISREG(info.st_mode) && static_cast<uintmax_t>(info.st_size) > kMaxScenarioFileBytes) fail(tooLarge);
  // Read up to one byte past the limit, so that an endless source (a device, a pipe) ends too.
  std::string text(std::min<size_t>(64 * 1024, kMaxScenarioFileBytes + 1), '\0');
  size_t size = 0;
  for (;;) {
    if (size == text.size()) {
      // The buffer is full at one byte past the limit, which is enough to know that the source is
      // too large.
      if (size > kMaxScenarioFileBytes) break;
      // Doubles from 64 KiB up to the limit plus one. After this there is always room left, which
      // matters because a read of 0 bytes would return 0 and look like the end of the file.
      text.resize(std::min(size * 2, kMaxScenarioFileBytes + 1));
    }
    const ssize_t n = ::read(fd, text.data() + size, text.size() - size);
    // A signal interrupted the read before any data came; nothing is lost, and the same read is
    // tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(std::string("cannot read the file: ") + std::strerror(errno));
    if (n == 0) break;
    // A read may return less than was asked for, as pipes often do, so only a result of 0 ends the
    // loop.
    size += static_cast<size_t>(n);
  }
  // Checked again on what was really read: this covers pipes and devices, and a file that grew
  // after its size was taken.
  if (size > kMaxScenarioFileBytes) fail(tooLarge);
  // Cuts off the unused zero bytes at the end of the buffer, which would otherwise reach the
  // parser as part of the text.
  text.resize(size);
  return text;
}

// The path is also the source name, so parse errors name the file.
Scenario LoadScenarioFile(const std::string& path) { return ParseScenario(ReadScenarioFileText(path), path); }

std::string_view DefaultScenarioText() { return kDefaultScenarioText; }

// The embedded text goes through the same checks as a file, and an error in it is reported under
// this name.
Scenario DefaultScenario() { return ParseScenario(DefaultScenarioText(), "<built-in default>"); }

}  // namespace sim
