/*
 * Feeds short, hand-timed event sequences to the rule monitors and checks which events each broken
 * rule reports. Small builders make the events, and the tables of cases pass through ExpectCases,
 * which gives each case its own monitors and looks at one rule at a time. An expected violation is
 * written as a list of event times, so the times within a case identify its events. The monitors
 * keep state from one event to the next, which makes the order of a sequence part of the test: a
 * launch event ends the state of a process, while facts about the installation live on until its
 * data is cleared.
 */
#include "sim/invariant_monitors.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using sim::InvariantMonitors;
using sim::MonitorOptions;
using sim::SessionEvent;
using sim::Violation;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The other builders go through this one. The frame keeps its default, so a test that cares about
// it sets it afterwards.
SessionEvent E(double time, const char* category, const char* name, Fields fields = {}) {
  SessionEvent event;
  event.time = time;
  event.category = category;
  event.name = name;
  event.fields = std::move(fields);
  return event;
}

namespace ev = sim::ev;

SessionEvent Boot(double t) { return E(t, ev::kApp, "boot"); }
// Starts a new process but, lacking a "cleared" field, keeps the stored data. Tests about cleared
// data build their own launch event with that field set.
SessionEvent Relaunch(double t) { return E(t, ev::kApp, "launch"); }
SessionEvent Decision(double t, const char* kind, const char* value) {
  return E(t, ev::kConsent, "decision", {{"kind", kind}, {"value", value}});
}
SessionEvent Request(double t, const char* gaid) {
  // An empty `gaid` stands for a request without the identifier; any other text, even the masked
  // "***", counts as carrying it.
  return E(t, ev::kHttp, "request", {{"endpoint", "config"}, {"method", "GET"}, {"gaid", gaid}});
}
// A request whose "gaid" query value is empty but that carries identifiers elsewhere.
SessionEvent Carrying(double t, const char* identifiers) {
  return E(t, ev::kHttp, "request", {{"endpoint", "stats"}, {"path", "/p"}, {"identifiers", identifiers}});
}
// The crash reports' user tag, carrying `identifiers` (empty: none of the device's).
SessionEvent CrashTag(double t, const char* identifiers) {
  // The tag's value is masked, so a monitor can tell what it carries only from "identifiers", a
  // field that is left out altogether when there are none. The pointer is read here and must not
  // be null.
  std::vector<std::pair<std::string, std::string>> fields{{"user_id", *identifiers ? "***" : ""}};
  if (*identifiers) fields.emplace_back("identifiers", identifiers);
  return E(t, ev::kCrash, "user_id", std::move(fields));
}
SessionEvent Vpn(double t, bool passed) { return E(t, ev::kVpn, "test", {{"passed", passed ? "true" : "false"}}); }
SessionEvent Ad(double t, const char* name, const char* format) {
  return E(t, ev::kAds, name, {{"format", format}, {"unit", "u"}});
}
// The "timers" field decides whether the interval rule applies to the show that follows: "skipped"
// exempts it, "checked" does not.
SessionEvent Asked(double t, bool skipped) {
  return E(t, ev::kAds, "asked",
           {{"format", "interstitial"}, {"entry", "e"}, {"timers", skipped ? "skipped" : "checked"}});
}
SessionEvent Show(double t) { return Ad(t, "show", "interstitial"); }
SessionEvent Hidden(double t, const char* format = "interstitial") { return Ad(t, "hidden", format); }
SessionEvent Open(double t, const char* id) { return E(t, ev::kDialog, "open", {{"id", id}}); }
SessionEvent Answer(double t, const char* id) { return E(t, ev::kDialog, "answer", {{"id", id}, {"button", "0"}}); }
SessionEvent EarlyShow(double t) { return E(t, ev::kEarly, "show"); }
// An offer's result is what the player was granted. It is separate from the "reward" advert event,
// which earns the grant, and from the reward callback built below, which can use that same reward
// up.
SessionEvent Offer(double t, const char* rewarded) {
  return E(t, ev::kOffer, "result", {{"kind", "gems"}, {"rewarded", rewarded}});
}
SessionEvent Reward(double t, const char* show, const char* rewarded) {
  return E(t, ev::kAds, "reward_callback", {{"show", show}, {"rewarded", rewarded}});
}

// A sequence of events and what one monitor must report for it: per violation, the times of the
// events involved, the offending one last (times are unique within a case).
struct Case {
  // The label goes into the failure trace, which is how a failing row of a table is found.
  const char* label;
  std::vector<SessionEvent> events;
  std::vector<std::vector<double>> expected;
  // An empty {} in a table means the default options; cases that need another rule pass Intervals,
  // NoVpnCheck or their own.
  MonitorOptions options;
};

// Every monitor sees every event, so a sequence written for one rule may break others: an
// interstitial shown with no VPN test also breaks "ad_before_vpn". Keeping one id hides that
// noise. The result is a copy and stays valid while more events are observed.
std::vector<Violation> Of(const InvariantMonitors& monitors, const std::string& id) {
  std::vector<Violation> result;
  for (const Violation& v : monitors.violations()) {
    if (v.monitor == id) result.push_back(v);
  }
  return result;
}

// Feeds each case to fresh monitors and checks what the monitor `id` reported, in its violations
// and in its status.
void ExpectCases(const std::string& id, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // New monitors for each case, so no dialog, reward or decision leaks from one row of a table
    // into the next.
    InvariantMonitors monitors(c.options);
    for (const SessionEvent& event : c.events) monitors.Observe(event);
    const std::vector<Violation> found = Of(monitors, id);
    // A wrong number of violations leaves the function at once, as the loop below indexes both
    // lists together; the rows after the failing one are then not tried.
    ASSERT_EQ(found.size(), c.expected.size());
    for (size_t i = 0; i < found.size(); ++i) {
      std::vector<double> times;
      for (const SessionEvent& event : found[i].events) times.push_back(event.time);
      // The times are compared in the order the monitor lists its events, which need not be the
      // order they happened in.
      EXPECT_EQ(times, c.expected[i]) << found[i].message;
      // The violation carries the time of the offending event, the last of the list, so an
      // expected list must never be empty.
      EXPECT_DOUBLE_EQ(found[i].time, c.expected[i].back());
      EXPECT_FALSE(found[i].message.empty());
    }
    // Stays -1 if no status has this id, so a misspelled id fails even in a case that expects no
    // violations.
    int counted = -1;
    for (const auto& status : monitors.statuses()) {
      if (status.id == id) counted = status.violations;
    }
    EXPECT_EQ(counted, static_cast<int>(c.expected.size()));
  }
}

// A negative `firstDelay` means there is no separate delay before the first interstitial, and
// `betweenDelay` then also counts from the start of the process.
MonitorOptions Intervals(double firstDelay, double betweenDelay) {
  MonitorOptions options;
  options.firstDelay = firstDelay;
  options.betweenDelay = betweenDelay;
  return options;
}

// Stands for a scene without a VPN check, where adverts need not wait for a test.
MonitorOptions NoVpnCheck() {
  MonitorOptions options;
  options.vpnCheckPresent = false;
  return options;
}

}  // namespace

// The case tables below are laid out by hand, one case to a line or a few.
// clang-format off
TEST(InvariantMonitors, GaidOnlyUnderBothConsents) {
  // The violation lists the latest ads decision, then the latest analytics one, then the offending
  // event, whatever their times: with ads given at 1 and taken back at 3 and analytics given at 2,
  // a request at 4 reports {3, 2, 4}. A decision that was given is listed too, and one not made in
  // this process is left out. Requests and crash tags obey the same rule, and an identifier counts
  // whether it is in "gaid" or named in "identifiers". Both consents silence it, in whichever
  // order they came.
  ExpectCases("gaid_without_consent", {
      {"no decision yet", {Request(1, "g")}, {{1}}, {}},
      {"analytics refused", {Decision(1, "ads", "true"), Decision(2, "analytics", "false"),
                             Request(3, "g")}, {{1, 2, 3}}, {}},
      {"ads only", {Decision(1, "ads", "true"), Request(3, "g")}, {{1, 3}}, {}},
      {"last decision counts", {Decision(1, "ads", "true"), Decision(2, "analytics", "true"),
                                Decision(3, "ads", "false"), Request(4, "g")}, {{3, 2, 4}}, {}},
      {"both given", {Decision(1, "analytics", "true"), Decision(2, "ads", "true"),
                      Request(3, "g"), Request(4, "g")}, {}, {}},
      {"no identifier in the request", {Decision(1, "ads", "false"), Request(2, "")}, {}, {}},
      {"relaunch forgets the decisions", {Decision(1, "ads", "true"),
                                          Decision(2, "analytics", "true"), Relaunch(3),
                                          Request(4, "g")}, {{4}}, {}},
      {"found elsewhere in the request", {Carrying(1, "app_set_id"), Carrying(2, "gaid,app_set_id")},
                                         {{1}, {2}}, {}},
      {"found elsewhere under both consents", {Decision(1, "ads", "true"), Decision(2, "analytics", "true"),
                                               Carrying(3, "gaid")}, {}, {}},
      {"a masked statistics identifier", {Decision(1, "ads", "true"), Request(2, "***")}, {{1, 2}}, {}},
      {"crash tag before the decisions", {CrashTag(1, "gaid")}, {{1}}, {}},
      {"crash tag under both consents", {Decision(1, "ads", "true"), Decision(2, "analytics", "true"),
                                         CrashTag(3, "gaid")}, {}, {}},
      {"an empty crash tag", {Decision(1, "ads", "false"), CrashTag(2, "")}, {}, {}},
  });
}

// Outcomes of advert requests: each asked request ends once, matched by format.
TEST(InvariantMonitors, EachAdvertRequestEndsOnce) {
  // An asked request is a credit for its format, and an outcome uses one up; an outcome with no
  // credit left is reported alone. Refused, shown and display_failed are outcomes. "displayed" is
  // one for interstitial and rewarded adverts but not for banners, which is why the banner
  // displayed at 5 passes after its request ended at 2. Two requests and one outcome leave one
  // pending, which breaks nothing. A relaunch drops the credits, so a display at 3 for a request
  // made at 1 is reported.
  ExpectCases("ad_accounting", {
      {"refused, shown, displayed", {Ad(1, "asked", "banner"), Ad(2, "refused", "banner"), Ad(3, "asked", "banner"),
                                     Ad(4, "shown", "banner"), Ad(5, "asked", "rewarded"),
                                     Ad(6, "displayed", "rewarded")}, {}, {}},
      {"a display failure ends it", {Ad(1, "asked", "interstitial"), Ad(2, "display_failed", "interstitial"),
                                     Ad(3, "refused", "interstitial")}, {{3}}, {}},
      {"refused twice", {Ad(1, "asked", "interstitial"), Ad(2, "refused", "interstitial"),
                         Ad(3, "refused", "interstitial")}, {{3}}, {}},
      {"shown with no request", {Ad(1, "shown", "banner")}, {{1}}, {}},
      {"another format's request", {Ad(1, "asked", "banner"), Ad(2, "displayed", "interstitial")}, {{2}}, {}},
      {"pending is no fault", {Ad(1, "asked", "banner"), Ad(2, "asked", "banner"), Ad(3, "shown", "banner")}, {}, {}},
      {"views and refreshes are no outcomes", {Ad(1, "asked", "banner"), Ad(2, "shown", "banner"),
                                               Ad(3, "banner", "banner"), Ad(4, "refresh_failed", "banner"),
                                               Ad(5, "displayed", "banner")}, {}, {}},
      {"relaunch forgets the requests", {Ad(1, "asked", "rewarded"), Relaunch(2), Ad(3, "displayed", "rewarded")},
                                        {{3}}, {}},
  });
}

TEST(InvariantMonitors, AdvertsOnlyAfterVpnPassed) {
  // Only "load" and "show" need a passed test. The violation names the latest test of this process
  // when there was one: passed at 1, failed at 2 and loaded at 3 gives {2, 3}. With no test since
  // the launch just the advert is listed, so a pass from before a relaunch neither helps nor
  // appears.
  ExpectCases("ad_before_vpn", {
      {"load before the test", {Boot(0), Ad(1, "load", "banner")}, {{1}}, {}},
      {"failed test", {Vpn(1, false), Ad(2, "show", "interstitial")}, {{1, 2}}, {}},
      {"passed then failed", {Vpn(1, true), Vpn(2, false), Ad(3, "load", "rewarded")}, {{2, 3}}, {}},
      {"passed", {Vpn(1, true), Ad(2, "load", "banner"), Ad(3, "load", "interstitial"),
                  Ad(4, "show", "interstitial")}, {}, {}},
      {"other ad events do not count", {Ad(1, "asked", "interstitial"),
                                        Ad(2, "refused", "interstitial")}, {}, {}},
      {"relaunch needs a new test", {Vpn(1, true), Relaunch(2), Ad(3, "load", "banner")}, {{3}}, {}},
      {"no VPN check in the scene", {Ad(1, "load", "banner"), Relaunch(2),
                                     Ad(3, "show", "rewarded")}, {}, NoVpnCheck()},
  });
}

TEST(InvariantMonitors, InterstitialsRespectTheirInterval) {
  // The wait counts from the latest interstitial or rewarded close, or else from the process
  // start; a banner close does not move it. The violation lists that starting event, the request
  // if there was one, and the show. A show at 29.97 passes a 30 second rule. The first delay
  // governs shows until one with checked timers has happened: with 10 and 60, a show at 12 passes,
  // but after a close at 15 one at 50 is 35 seconds on and fails. A show with skipped timers
  // leaves the first delay in force.
  ExpectCases("interstitial_interval", {
      {"too soon after start", {Boot(0), Asked(5, false), Show(10)}, {{0, 5, 10}},
       Intervals(-1, 30)},
      {"within the tolerance", {Boot(0), Asked(29, false), Show(29.97)}, {}, Intervals(-1, 30)},
      {"start defaults to 0", {Show(10)}, {{10}}, Intervals(-1, 30)},
      {"timers skipped", {Boot(0), Asked(5, true), Show(5)}, {}, Intervals(-1, 30)},
      {"skip applies to the next show only", {Boot(0), Asked(5, true), Show(5), Hidden(6), Show(8)},
       {{6, 8}}, Intervals(-1, 30)},
      {"between counts from the last close", {Boot(0), Show(40), Hidden(45), Asked(59, false),
                                              Show(60)}, {{45, 59, 60}}, Intervals(-1, 30)},
      {"a rewarded close counts too", {Boot(0), Hidden(50, "rewarded"), Show(70)}, {{50, 70}},
       Intervals(-1, 30)},
      {"the first delay also counts from a close", {Boot(0), Hidden(50, "rewarded"), Show(55)},
       {{50, 55}}, Intervals(10, 60)},
      {"a banner close does not", {Boot(0), Hidden(50, "banner"), Show(70)}, {}, Intervals(-1, 60)},
      {"first delay, then between", {Boot(0), Show(12), Hidden(15), Show(50)}, {{15, 50}},
       Intervals(10, 60)},
      {"first delay too soon", {Boot(0), Show(5)}, {{0, 5}}, Intervals(10, 60)},
      {"a skipped show is not the first", {Boot(0), Asked(1, true), Show(1), Hidden(2),
                                           Asked(3, false), Show(3)}, {}, Intervals(0, 60)},
      {"relaunch restarts the clock", {Boot(0), Show(40), Hidden(45), Relaunch(100), Show(110)},
       {{100, 110}}, Intervals(-1, 30)},
      {"relaunch brings back the first delay", {Boot(0), Show(1), Hidden(2), Relaunch(3), Show(4)},
       {}, Intervals(0, 30)},
  });
}

TEST(InvariantMonitors, IntervalMessageAndRuleChanges) {
  InvariantMonitors monitors(Intervals(-1, 30));
  for (const SessionEvent& event : {Boot(0), Show(40), Hidden(41)}) monitors.Observe(event);
  // A changed rule applies from the next show on and keeps the last close: 50 is 9 seconds after
  // the close at 41, too soon for 30 but enough for 5.
  monitors.SetIntervalRule(-1, 5);
  monitors.Observe(Show(50));
  EXPECT_TRUE(Of(monitors, "interstitial_interval").empty());

  monitors.Observe(Hidden(51));
  // Now the longer rule catches a show 12.5 seconds after the close at 51. Had the first show been
  // reported as well, the count of one below would fail.
  monitors.SetIntervalRule(-1, 100);
  monitors.Observe(Show(63.5));
  const std::vector<Violation> found = Of(monitors, "interstitial_interval");
  ASSERT_EQ(found.size(), 1u);
  // The message gives both the time that passed and the time required, each with two decimals.
  EXPECT_NE(found[0].message.find("12.50 s"), std::string::npos) << found[0].message;
  EXPECT_NE(found[0].message.find("100.00 s"), std::string::npos) << found[0].message;
}

TEST(InvariantMonitors, OneDialogAtATime) {
  // The new dialog is paired with the one still open. With "a" opened at 1, "b" opened at 2 and
  // answered at 3, "a" remains, so "c" at 4 gives {1, 4}. An answer closes just the dialog whose
  // id it names; one for an unknown id changes nothing. A relaunch forgets open dialogs, as they
  // do not outlive the process.
  ExpectCases("two_dialogs", {
      {"one after the other", {Open(1, "a"), Answer(2, "a"), Open(3, "b"), Answer(4, "b")}, {}, {}},
      {"two open", {Open(1, "a"), Open(2, "b")}, {{1, 2}}, {}},
      {"the first stays open", {Open(1, "a"), Open(2, "b"), Answer(3, "b"), Open(4, "c")},
       {{1, 2}, {1, 4}}, {}},
      {"an answer to another dialog", {Open(1, "a"), Answer(2, "x"), Open(3, "b")}, {{1, 3}}, {}},
      {"relaunch closes dialogs", {Open(1, "a"), Relaunch(2), Open(3, "b")}, {}, {}},
  });

  // The times alone do not show that the message helps a reader, so this checks that it names both
  // dialogs.
  InvariantMonitors monitors;
  monitors.Observe(Open(1, "consent"));
  monitors.Observe(Open(2, "rate"));
  ASSERT_EQ(monitors.violations().size(), 1u);
  const std::string& message = monitors.violations()[0].message;
  EXPECT_NE(message.find("consent"), std::string::npos) << message;
  EXPECT_NE(message.find("rate"), std::string::npos) << message;
}

TEST(InvariantMonitors, OneRewardCallbackPerShow) {
  // Each extra call is paired with the first for that show, not with the one before it: calls at
  // 1, 2 and 3 give {1, 2} and {1, 3}. The "rewarded" values play no part, so true followed by
  // false is still a repeat. Show ids have to work as plain text too: "x" is no number and
  // 99999999999 does not fit in 32 bits, yet both must be told apart and remembered. A relaunch
  // forgets the shows, since their numbers start again.
  ExpectCases("double_reward", {
      {"one per show", {Reward(1, "1", "true"), Reward(2, "2", "false")}, {}, {}},
      {"twice for one show", {Reward(1, "1", "true"), Reward(2, "2", "true"),
                              Reward(3, "1", "false")}, {{1, 3}}, {}},
      {"every extra call", {Reward(1, "1", "true"), Reward(2, "1", "true"), Reward(3, "1", "true")},
       {{1, 2}, {1, 3}}, {}},
      {"show numbers start again after relaunch", {Reward(1, "1", "true"), Relaunch(2),
                                                   Reward(3, "1", "true")}, {}, {}},
      {"a show that is not a small number", {Reward(1, "x", "true"), Reward(2, "99999999999", "true"),
                                             Reward(3, "x", "true"), Reward(4, "99999999999", "false")},
       {{1, 3}, {2, 4}}, {}},
  });

  // The first call, kept as a small record, comes back as the event it was.
  InvariantMonitors monitors;
  SessionEvent first = Reward(1.5, "7", "false");
  // A frame other than the default, so that a record which dropped it would be noticed when the
  // event is rebuilt.
  first.frame = 90;
  monitors.Observe(first);
  monitors.Observe(Reward(2, "7", "true"));
  ASSERT_EQ(monitors.violations().size(), 1u);
  const Violation& v = monitors.violations()[0];
  ASSERT_EQ(v.events.size(), 2u);
  EXPECT_EQ(v.events[0].time, first.time);
  EXPECT_EQ(v.events[0].frame, first.frame);
  EXPECT_TRUE(v.events[0].Is(ev::kAds, "reward_callback"));
  // Compares names, values and their order, so the rebuilt event must list "show" before
  // "rewarded" as the original did.
  EXPECT_EQ(v.events[0].fields, first.fields);
  EXPECT_NE(v.message.find("first call rewarded false"), std::string::npos) << v.message;
}

TEST(InvariantMonitors, TheConsentPanelIsNotAskedAgainOnceADecisionIsStored) {
  const auto panel = [](double t) { return E(t, ev::kConsent, "panel", {{"state", "shown"}}); };
  const auto answer = [](double t) { return E(t, ev::kPlayer, "consent", {{"ads", "true"}, {"analytics", "true"}}); };
  // The "cleared" field is what sets this launch apart from Relaunch: the stored decision is gone,
  // and asking again is right.
  const auto cleared = [](double t) { return E(t, ev::kApp, "launch", {{"n", "2"}, {"cleared", "true"}}); };
  // The same event name as a real answer but with only a result in it, so a monitor that looked at
  // the name alone would take it for one.
  const auto noPanel = [](double t) { return E(t, ev::kPlayer, "consent", {{"result", "no panel"}}); };
  // A decision counts as stored once the player has answered a panel and a decision event follows;
  // either without the other stores nothing. The violation pairs that stored decision with the
  // later panel, as in {3, 5}, and the pair spans a relaunch because the decision belongs to the
  // installation. Decisions repeated at the next launch are no fault, since they come without a
  // panel. Cleared data makes the next panel a first one again.
  ExpectCases("consent_panel_again", {
      {"asked once", {panel(1), answer(2), Decision(3, "ads", "true"), Relaunch(4),
                      Decision(5, "ads", "true")}, {}, {}},
      {"asked again in the next launch", {panel(1), answer(2), Decision(3, "ads", "true"), Relaunch(4),
                                          panel(5)}, {{3, 5}}, {}},
      {"asked again in the same launch", {panel(1), answer(2), Decision(3, "ads", "false"), panel(4)},
       {{3, 4}}, {}},
      {"data cleared", {panel(1), answer(2), Decision(3, "ads", "true"), cleared(4), panel(5)}, {}, {}},
      {"decisions without an answer store nothing", {Decision(1, "ads", "true"), Relaunch(2), panel(3)}, {}, {}},
      {"an answer with no panel stores nothing", {noPanel(1), Decision(2, "ads", "true"), Relaunch(3),
                                                  panel(4)}, {}, {}},
      {"an answer without decisions stores nothing", {panel(1), answer(2), Relaunch(3), panel(4)}, {}, {}},
  });
}

TEST(InvariantMonitors, AnAbandonedLevelCostsExactlyOneLifeOnceAcrossLaunches) {
  // Only `to` varies, because what matters is the status the game was in when the app was paused.
  const auto status = [](double t, const char* to) { return E(t, ev::kGame, "status", {{"from", "Map"}, {"to", to}}); };
  const auto pause = [](double t) { return E(t, ev::kApp, "pause"); };
  const auto resume = [](double t) { return E(t, ev::kApp, "resume"); };
  const auto killed = [](double t) { return E(t, ev::kApp, "killed"); };
  // `count` is how many lives one event takes, so a single event can already be wrong by taking
  // two.
  const auto spent = [](double t, const char* count = "1") {
    return E(t, ev::kGame, "lives", {{"lives", "4"}, {"reason", "spent"}, {"count", count}});
  };
  // The first level of a launch closes the time in which an owed life may be taken.
  const auto start = [](double t) { return E(t, ev::kGame, "level_start", {{"level", "1"}, {"moves", "20"}}); };
  const auto cleared = [](double t) { return E(t, ev::kApp, "launch", {{"n", "2"}, {"cleared", "true"}}); };
  // A life is owed when the process is killed while paused during "Playing" or "PreFailed". The
  // next launch has to take exactly one before a level starts or the process is killed again. An
  // unpaid debt reports the pause and the event that ended the wait, as in {2, 5}; so does a
  // payment of two lives. A spend that owes nothing is reported too: paired with the payment when
  // it repeats one in the same launch, {5, 6}, and alone otherwise. A resume before the kill, the
  // map, the win menu and cleared data leave no debt.
  ExpectCases("abandoned_level_life", {
      {"taken once at the next launch", {Boot(0), status(1, "Playing"), pause(2), killed(3), Relaunch(4), spent(5),
                                         start(6), killed(7), Relaunch(8)}, {}, {}},
      {"not taken", {Boot(0), status(1, "Playing"), pause(2), killed(3), Relaunch(4), start(5)}, {{2, 5}}, {}},
      {"not taken before the launch was killed", {Boot(0), status(1, "PreFailed"), pause(2), killed(3),
                                                  Relaunch(4), killed(5)}, {{2, 5}}, {}},
      {"taken twice", {Boot(0), status(1, "Playing"), pause(2), killed(3), Relaunch(4), spent(5), spent(6)},
       {{5, 6}}, {}},
      {"taken again a launch later", {Boot(0), status(1, "Playing"), pause(2), killed(3), Relaunch(4), spent(5),
                                      killed(6), Relaunch(7), spent(8)}, {{8}}, {}},
      {"paid with two lives", {Boot(0), status(1, "Playing"), pause(2), killed(3), Relaunch(4), spent(5, "2")},
       {{2, 5}}, {}},
      {"resumed before the kill", {Boot(0), status(1, "Playing"), pause(2), resume(3), killed(4), Relaunch(5),
                                   spent(6)}, {{6}}, {}},
      {"left on the map or in the win menu", {Boot(0), status(1, "Map"), pause(2), killed(3), Relaunch(4),
                                              status(5, "WinMenu"), pause(6), killed(7), Relaunch(8), spent(9)},
       {{9}}, {}},
      {"a spend after the launch's first level", {Boot(0), status(1, "Playing"), pause(2), killed(3), Relaunch(4),
                                                  start(5), spent(6)}, {{2, 5}, {6}}, {}},
      {"cleared data owes nothing", {Boot(0), status(1, "Playing"), pause(2), killed(3), cleared(4), start(5)},
       {}, {}},
  });
}

TEST(InvariantMonitors, AtMostOneEarlyInterstitialPerRun) {
  // The count belongs to one process: shows at 5 and 9 clash, but with a relaunch at 10 between
  // them shows at 5 and 15 do not. The violation pairs the first show with the extra one.
  ExpectCases("early_once", {
      {"one", {Boot(0), EarlyShow(5)}, {}, {}},
      {"two in a run", {Boot(0), EarlyShow(5), EarlyShow(9)}, {{5, 9}}, {}},
      {"one in each run", {Boot(0), EarlyShow(5), Relaunch(10), EarlyShow(15)}, {}, {}},
  });
}

TEST(InvariantMonitors, AnOfferIsGrantedOnlyAfterAVideoWatchedToTheEnd) {
  // One "reward" event covers one grant, and a reward callback that pays out uses it up just as an
  // offer does. A grant after that lists the spent reward with itself, {1, 3}, while a grant in a
  // process that had no reward is listed alone. A relaunch drops an unused reward, so it cannot
  // pay for an offer in the next run. A result that grants nothing needs no reward.
  ExpectCases("reward_without_video", {
      {"watched, then granted", {Boot(0), Ad(1, "reward", "rewarded"), Offer(2, "true")}, {}, {}},
      {"not granted without a reward", {Boot(0), Offer(2, "false")}, {}, {}},
      {"granted without a reward", {Boot(0), Offer(2, "true")}, {{2}}, {}},
      {"one reward, two grants", {Boot(0), Ad(1, "reward", "rewarded"), Offer(2, "true"), Offer(3, "true")},
       {{1, 3}}, {}},
      {"the reward paid a callback", {Boot(0), Ad(1, "reward", "rewarded"), Reward(2, "1", "true"),
                                      Offer(3, "true")}, {{1, 3}}, {}},
      {"a reward of the run before", {Boot(0), Ad(1, "reward", "rewarded"), Relaunch(5), Offer(6, "true")},
       {{6}}, {}},
  });
}

TEST(InvariantMonitors, NoReminderInTheNightWindow) {
  // `local` is the time at which the reminder is due; `t` is when it was scheduled. The rule looks
  // at the first, and the violation is timed by the second.
  const auto at = [](double t, const char* local) { return E(t, ev::kNotification, "scheduled", {{"id", "0"}, {"at", local}}); };
  const auto updated = [](double t) { return E(t, ev::kRemote, "updated"); };
  MonitorOptions evening;  // the remote window 20 to 8
  evening.nightFrom = 20;
  evening.nightTo = 8;
  // The default window runs from 22:00, included, to 12:00, excluded, across midnight, so 21:59:59
  // and 12:00:00 pass while 00:30:00 does not. The window in the options takes over once a remote
  // update has arrived in this process: 10:00 is night by default but day under 20 to 8, and 21:00
  // is the reverse. A relaunch goes back to the default until the next update. A time that cannot
  // be read is reported, and the latest possible time is exempt although its hour is in the
  // window.
  ExpectCases("reminder_at_night", {
      {"day", {at(1, "2026-01-05 15:00:00"), at(2, "2026-01-05 12:00:00"), at(3, "2026-01-05 21:59:59")}, {}, {}},
      {"start hour included", {at(1, "2026-01-05 22:00:00")}, {{1}}, {}},
      {"end hour excluded", {at(1, "2026-01-05 11:59:59"), at(2, "2026-01-05 00:30:00")}, {{1}, {2}}, {}},
      {"the latest time never fires", {at(1, "9999-12-31 23:59:59")}, {}, {}},
      {"unreadable time", {at(1, "soon")}, {{1}}, {}},
      {"default window before the update", {at(1, "2026-01-05 10:00:00")}, {{1}}, evening},
      {"remote window after it", {updated(1), at(2, "2026-01-05 10:00:00"), at(3, "2026-01-05 21:00:00")},
       {{3}}, evening},
      {"a new process waits for its own update", {updated(1), Relaunch(2), at(3, "2026-01-05 10:00:00")},
       {{3}}, evening},
  });
}

TEST(InvariantMonitors, TheReviewIsRequestedOncePerInstallation) {
  const auto requested = [](double t) { return E(t, ev::kReview, "requested", {{"n", "1"}}); };
  const auto cleared = [](double t) { return E(t, ev::kApp, "launch", {{"n", "2"}, {"cleared", "true"}}); };
  // The request is remembered for the installation, so a relaunch between two of them does not
  // help: {1, 3} names the first and the repeat. Only a launch with cleared data lets it be
  // requested again.
  ExpectCases("review_twice", {
      {"once", {requested(1), Relaunch(2)}, {}, {}},
      {"again in a later launch", {requested(1), Relaunch(2), requested(3)}, {{1, 3}}, {}},
      {"twice in one launch", {requested(1), requested(2)}, {{1, 2}}, {}},
      {"data cleared", {requested(1), cleared(2), requested(3)}, {}, {}},
  });
}

TEST(InvariantMonitors, StatusesListEveryMonitor) {
  InvariantMonitors monitors;
  // Two requests before a decision and one load before a VPN test break two rules, so the list
  // below shows counts of 2, 1 and 0 and not just zeros.
  monitors.Observe(Request(1, "g"));
  monitors.Observe(Request(2, "g"));
  monitors.Observe(Ad(3, "load", "banner"));
  std::vector<std::pair<std::string, int>> seen;
  // A monitor has a status even when nothing broke its rule, which lets a report list the rules
  // that held.
  for (const auto& status : monitors.statuses()) {
    EXPECT_FALSE(status.description.empty()) << status.id;
    seen.emplace_back(status.id, status.violations);
  }
  const std::vector<std::pair<std::string, int>> expected = {
      {"gaid_without_consent", 2}, {"ad_before_vpn", 1}, {"interstitial_interval", 0},
      {"two_dialogs", 0}, {"double_reward", 0}, {"ad_accounting", 0}, {"consent_panel_again", 0},
      {"early_once", 0}, {"reward_without_video", 0},
      {"reminder_at_night", 0}, {"review_twice", 0}, {"abandoned_level_life", 0}};
  // Compares the ids in order, so moving a monitor fails here as much as dropping one.
  EXPECT_EQ(seen, expected);
}
// clang-format on
