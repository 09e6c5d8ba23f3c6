/*
 * Checks how simulated native dialogs get their answers and what they record about them. A test
 * prepares scripts, opens a dialog and steps the World; the answer arrives in a later frame unless
 * the test presses or dismisses directly, and the callback's result is compared with the stored
 * record. A script must be in place before the dialog it is meant for opens. The dialogs and the
 * World share one platform, so an alert opened through the World shows up in the dialogs' records.
 */
#include "sim/sim_native_dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/world.h"
#include "platform/platform.h"
#include "sim/device.h"

using platform::DialogOutcome;
using sim::DialogRecord;
using sim::DialogScript;

namespace {

// Also the tolerance for closing times: an answer can arrive only on a frame, so it may come up to
// one frame after its due time.
constexpr double kFrame = engine::World::kDefaultFrame;

// Stores only the address, so the platform must outlive the World built from these options.
engine::WorldOptions OptionsWith(platform::Platform& platform) {
  engine::WorldOptions options;
  options.platform = &platform;
  return options;
}

// A World whose platform has the simulated dialogs; every outcome is collected.
class SimDialogs : public ::testing::Test {
 protected:
  // The order of these members matters: the dialogs and the World both refer to the platform, so
  // it is built first and destroyed last.
  platform::Platform platform;
  sim::SimNativeDialogs dialogs{platform};
  engine::World world{OptionsWith(platform)};
  std::vector<std::pair<int, DialogOutcome>> outcomes;  // (alert id, outcome)

  // Opens an alert whose outcomes are collected; returns its id.
  int Alert(const std::string& message, std::vector<std::string> buttons = {"Ok", "Cancel"}, std::string title = "T") {
    // Predicts the id before the call because the callback captures it by value. Ids count from 1
    // in the order of showing: with two records present, the next alert is 3.
    const int id = static_cast<int>(dialogs.records().size()) + 1;
    world.platform().nativeDialogs().ShowAlert(title, message, buttons,
                                               [this, id](DialogOutcome o) { outcomes.emplace_back(id, o); });
    return id;
  }
};

}  // namespace

// --- Scripted answers ---------------------------------------------------------------------------

struct ScriptCase {
  // Becomes part of the generated test's name, so it must be unique among the cases and a valid
  // test name part.
  const char* name;
  DialogScript script;
  double timeScale;
  std::optional<DialogOutcome> expected;  // empty: stays open
  double after;                           // real seconds from opening to the outcome
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ScriptCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class SimDialogsScript : public SimDialogs, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(SimDialogsScript, AnswersOnceAfterItsDelayInRealTimeAndNeverInsideShow) {
  const ScriptCase& c = GetParam();
  world.set_timeScale(c.timeScale);
  // Moves the clock off zero, so a delay counted from the start of the World instead of from the
  // opening would close the alert too early for the check below.
  world.RunFrames(5);
  dialogs.QueueScript(c.script);
  const int id = Alert("question", {"Ok", "Cancel"});
  EXPECT_TRUE(outcomes.empty()) << "no outcome inside the call that opened the alert";
  EXPECT_EQ(dialogs.openCount(), 1);

  // The ten extra seconds give a second outcome, or an answer to the alert that should stay open,
  // time to appear.
  world.StepSeconds(c.after + 10.0);
  const DialogRecord& r = dialogs.record(id);
  if (!c.expected) {
    EXPECT_TRUE(outcomes.empty());
    EXPECT_TRUE(r.open());
    EXPECT_EQ(dialogs.openCount(), 1);
    return;
  }
  ASSERT_EQ(outcomes.size(), 1u) << "exactly one outcome";
  EXPECT_EQ(outcomes[0].first, id);
  EXPECT_EQ(outcomes[0].second, *c.expected);
  EXPECT_EQ(r.outcome, c.expected);
  EXPECT_EQ(dialogs.openCount(), 0);
  // Strictly later even for a delay of 0: that answer waits for the next frame.
  EXPECT_GT(r.closedFrame, r.shownFrame);
  // The closing time must lie between the delay and one frame past it; for 2.0 that is 2.0 to 2.0
  // + kFrame, with 1e-6 for rounding.
  EXPECT_GE(r.closedRealTime - r.shownRealTime, c.after - 1e-6);
  EXPECT_LE(r.closedRealTime - r.shownRealTime, std::max(c.after, 0.0) + kFrame + 1e-6);
  // Game time advances by real time multiplied by the scale, so at scale 0.0 a two-second answer
  // leaves it unchanged.
  EXPECT_NEAR(r.closedGameTime - r.shownGameTime, (r.closedRealTime - r.shownRealTime) * c.timeScale, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, SimDialogsScript,
    ::testing::Values(ScriptCase{"PressSecond", DialogScript::PressAfter(1, 2.0), 1.0, DialogOutcome::Pressed(1), 2.0},
                      ScriptCase{"Dismiss", DialogScript::DismissAfter(0.5), 1.0, DialogOutcome::Dismissed(), 0.5},
                      ScriptCase{"PressWhileGameTimeStandsStill", DialogScript::PressAfter(0, 2.0), 0.0,
                                 DialogOutcome::Pressed(0), 2.0},
                      ScriptCase{"PressAtOnceMeansNextFrame", DialogScript::PressAfter(0, 0.0), 1.0,
                                 DialogOutcome::Pressed(0), 0.0},
                      ScriptCase{"LeaveOpen", DialogScript::LeaveOpen(), 1.0, std::nullopt, 0.0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SimDialogs, ScriptsComeFromTheQueueThenTheFirstMatchingRuleThenTheDefault) {
  dialogs.SetDefaultScript(DialogScript::DismissAfter(1.0));
  dialogs.AddScriptRule("VPN", DialogScript::PressAfter(0, 3.0));
  dialogs.AddScriptRule("V", DialogScript::PressAfter(1, 3.0));  // shadowed by the first rule
  dialogs.QueueScript(DialogScript::PressAfter(1, 2.0));

  // Also matches the "VPN" rule, which would press button 0; outcome 1 shows that the queued
  // script goes first and is used up by this alert.
  const int queued = Alert("VPN detected");
  const int byRule = Alert("another VPN message");
  // The message matches no rule, so button 0 here proves that rules look at the title too.
  const int byTitle = Alert("plain", {"Ok", "Cancel"}, "VPN");
  const int byDefault = Alert("Ads are not ready");
  world.StepSeconds(5.0);

  EXPECT_EQ(dialogs.record(queued).outcome, DialogOutcome::Pressed(1));
  EXPECT_EQ(dialogs.record(byRule).outcome, DialogOutcome::Pressed(0));
  EXPECT_EQ(dialogs.record(byTitle).outcome, DialogOutcome::Pressed(0));
  EXPECT_EQ(dialogs.record(byDefault).outcome, DialogOutcome::Dismissed());
}

// An answer is delivered in the task phase, after the frame's Update, and takes its turn by due
// time among the app's own real-time waits that fall due in the same frame.
namespace {
class RealtimeWaiter final : public engine::Component {
 public:
  // Must be set before the first Update, which writes through it without a null check.
  std::vector<std::pair<std::string, int64_t>>* log = nullptr;
  void Update() override { log->emplace_back("update", world().frameCount()); }
  engine::Task Wait(double seconds) {
    co_await engine::WaitForSecondsRealtime(seconds);
    log->emplace_back("wait", world().frameCount());
  }
};
}  // namespace

TEST_F(SimDialogs, AnAnswerTakesItsTurnAmongTheAppsRealTimeWaits) {
  struct Case {
    // Both delays have to fall due within one frame, because only entries of the answer's frame
    // are compared.
    double answerAfter;
    double waitAfter;
    std::vector<std::string> order;  // in the answer's frame
  } cases[] = {
      {0.505, 0.51, {"update", "answer", "wait"}},
      {0.51, 0.505, {"update", "wait", "answer"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answerAfter);
    std::vector<std::pair<std::string, int64_t>> log;
    auto* waiter =
        world.CreateGameObject("waiter")->AddComponent<RealtimeWaiter>([&log](RealtimeWaiter& w) { w.log = &log; });
    world.Step();
    dialogs.QueueScript(DialogScript::PressAfter(0, c.answerAfter));
    world.platform().nativeDialogs().ShowAlert("T", "m", {"Ok"},
                                               [&](DialogOutcome) { log.emplace_back("answer", world.frameCount()); });
    // The wait starts after the alert in both cases, with no step between them. In the second case
    // it still ends first, so due time decides and not the order of starting.
    waiter->StartCoroutine(waiter->Wait(c.waitAfter));
    world.StepSeconds(1.0);
    const auto answer = std::find_if(log.begin(), log.end(), [](const auto& e) { return e.first == "answer"; });
    ASSERT_NE(answer, log.end());
    std::vector<std::string> inFrame;
    // Update logs an entry in every frame; keeping the answer's frame leaves one "update" and
    // shows what followed it.
    for (const auto& [what, frame] : log) {
      if (frame == answer->second) inFrame.push_back(what);
    }
    EXPECT_EQ(inFrame, c.order);
    // The waiter's log points at a vector local to this pass, so the waiter must not run on into
    // the next one.
    world.Destroy(waiter->gameObject());
  }
}

TEST(SimNativeDialogs, TheDefaultScriptPressesTheFirstButtonAfterOneSecond) {
  platform::Platform platform;
  sim::SimNativeDialogs dialogs{platform};
  engine::World world{OptionsWith(platform)};
  dialogs.ShowAlert("", "m", {"Ok"}, nullptr);  // an empty callback is allowed
  // Stops at 0.9 s and then at 1.1 s, on either side of the one-second default.
  world.StepSeconds(0.9);
  EXPECT_TRUE(dialogs.last().open());
  world.StepSeconds(0.2);
  EXPECT_EQ(dialogs.last().outcome, DialogOutcome::Pressed(0));
}

TEST(SimNativeDialogs, TheSameCallsGiveTheSameRecords) {
  auto run = [] {
    platform::Platform platform;
    sim::SimNativeDialogs dialogs{platform};
    engine::World world{OptionsWith(platform)};
    dialogs.SetDefaultScript(DialogScript::PressAfter(1, 0.7));
    dialogs.QueueScript(DialogScript::DismissAfter(0.25));
    // The first alert is dismissed after 0.25 s, before the next opens at about 0.4 s. The second
    // is due at about 1.1 s, so it is still open when the third opens at about 0.8 s, and
    // overlapping alerts are compared as well.
    for (int i = 0; i < 3; ++i) {
      dialogs.ShowAlert("t", "m" + std::to_string(i), {"a", "b"}, nullptr);
      world.StepSeconds(0.4);
    }
    world.StepSeconds(2.0);
    // Plain values are copied out because the records go away with the dialogs when the lambda
    // returns.
    std::vector<std::tuple<int, double, double, int>> seen;
    for (const DialogRecord& r : dialogs.records()) {
      seen.emplace_back(r.id, r.shownRealTime, r.closedRealTime, r.outcome ? r.outcome->button : 99);
    }
    return seen;
  };
  const auto first = run();
  EXPECT_EQ(first.size(), 3u);
  // Compares the times exactly, without a tolerance: a repeated run must match to the last bit.
  EXPECT_EQ(first, run());
}

TEST(SimNativeDialogs, TheSimulatedDeviceAnswersItsAlerts) {
  sim::Device device;
  std::optional<DialogOutcome> seen;
  device.world().platform().nativeDialogs().ShowAlert("", "m", {"Ok"}, [&](DialogOutcome o) { seen = o; });
  device.world().StepSeconds(1.1);
  EXPECT_EQ(device.nativeDialogs().records().size(), 1u);
  EXPECT_EQ(seen, DialogOutcome::Pressed(0));
}

// --- Open alerts
// ----------------------------------------------------------------------------------

TEST_F(SimDialogs, AnAlertOpenedWhileAnotherIsOpenIsRecordedAsAnOverlap) {
  dialogs.SetDefaultScript(DialogScript::LeaveOpen());
  const int first = Alert("first");
  const int second = Alert("second");
  EXPECT_EQ(dialogs.record(first).openBefore, 0);
  EXPECT_EQ(dialogs.record(second).openBefore, 1);
  EXPECT_EQ(dialogs.openCount(), 2);
  EXPECT_EQ(dialogs.maxOpenAtOnce(), 2);
  // Counts openings on top of another alert, so the first alert adds nothing.
  EXPECT_EQ(dialogs.overlapCount(), 1);

  // Direct actions close an alert at once; no frame is stepped before the count is checked.
  dialogs.Press(first, 0);
  dialogs.Dismiss(second);
  EXPECT_EQ(dialogs.openCount(), 0);
  EXPECT_EQ(dialogs.maxOpenAtOnce(), 2) << "the peak stays recorded";
}

TEST_F(SimDialogs, AnAlertIsClosedBeforeItsOutcomeIsReported) {
  dialogs.SetDefaultScript(DialogScript::PressAfter(0, 0.5));
  // A value no count can have, so a callback that never runs fails the check for 0.
  int openSeen = -1;
  world.platform().nativeDialogs().ShowAlert("", "first", {"Ok"}, [&](DialogOutcome) {
    openSeen = dialogs.openCount();
    // Opened from inside the callback: had the first alert still counted as open, this one would
    // be recorded as an overlap.
    dialogs.ShowAlert("", "follow-up", {"Ok"}, nullptr);
  });
  world.StepSeconds(1.0);
  EXPECT_EQ(openSeen, 0);
  ASSERT_EQ(dialogs.records().size(), 2u);
  EXPECT_EQ(dialogs.record(2).openBefore, 0);
  EXPECT_EQ(dialogs.overlapCount(), 0);
}

TEST_F(SimDialogs, ADirectPressWinsOverTheScriptAndTheScriptThenDoesNothing) {
  dialogs.QueueScript(DialogScript::DismissAfter(2.0));
  const int id = Alert("m");
  world.StepSeconds(0.5);
  dialogs.Press(id, 1);
  // Runs past the script's due time at 2.0 s, where a script still in force would add a second
  // outcome.
  world.StepSeconds(5.0);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].second, DialogOutcome::Pressed(1));
  EXPECT_NEAR(dialogs.record(id).closedRealTime, dialogs.record(id).shownRealTime + 0.5, kFrame);
}

TEST_F(SimDialogs, AScriptThatCannotApplyIsLoggedAndLeavesTheAlertOpen) {
  engine::LogCapture log(world.log());
  dialogs.QueueScript(DialogScript::PressAfter(2, 0.1));  // there are two buttons
  const int id = Alert("m", {"Ok", "Cancel"});
  world.StepSeconds(2.0);
  // The alert stays open for the whole two seconds, yet the error is logged once, so the script is
  // not tried again each frame.
  EXPECT_TRUE(dialogs.record(id).open());
  EXPECT_NE(dialogs.record(id).scriptError, "");
  EXPECT_EQ(log.Count("presses button 2 of an alert with 2 buttons"), 1u);
  EXPECT_TRUE(outcomes.empty());

  // The failed script does not use up the alert: it can still be closed by hand and reports its
  // outcome.
  dialogs.Dismiss(id);
  EXPECT_EQ(outcomes.size(), 1u);
}

TEST_F(SimDialogs, DirectActionsOnAWrongAlertFailLoudly) {
  dialogs.SetDefaultScript(DialogScript::LeaveOpen());
  const int id = Alert("m", {"Ok"});
  // With one button, 0 is the only valid index. An unknown alert id raises the same exception type
  // as a bad index.
  EXPECT_THROW(dialogs.Press(id, 1), std::out_of_range);
  EXPECT_THROW(dialogs.Press(id, -1), std::out_of_range);
  EXPECT_THROW(dialogs.Press(id + 1, 0), std::out_of_range);
  dialogs.Press(id, 0);
  EXPECT_THROW(dialogs.Press(id, 0), std::logic_error);
  EXPECT_THROW(dialogs.Dismiss(id), std::logic_error);
  // Only the valid press reported an outcome; the calls that threw reported none.
  EXPECT_EQ(outcomes.size(), 1u);
}

TEST_F(SimDialogs, ShowingOffTheMainThreadFailsLoudly) {
  bool threw = false;
  std::thread other([&] {
    // Caught inside the thread, since an exception leaving a thread function ends the process.
    try {
      dialogs.ShowAlert("", "m", {"Ok"}, nullptr);
    } catch (const std::logic_error&) {
      threw = true;
    }
  });
  // The join must come before threw is read; it makes the other thread's write visible here.
  other.join();
  EXPECT_TRUE(threw);
  EXPECT_TRUE(dialogs.records().empty());
}

// --- Rate-us and spinner -------------------------------------------------------------------------

TEST_F(SimDialogs, TheRateButtonOpensTheStorePageBeforeTheOutcomeArrives) {
  const platform::RateUsDialog rate{"Rate us", "Please", "Rate", "No", "Later", "https://store.example/app?id=x"};
  struct Case {
    int button;
    bool opensStore;
  };
  for (const Case c : {Case{platform::RateUsDialog::kRate, true}, Case{platform::RateUsDialog::kDecline, false},
                       Case{platform::RateUsDialog::kLater, false}, Case{DialogOutcome::kDismissed, false}}) {
    SCOPED_TRACE(c.button);
    // One World serves all the cases, so a URL opened by an earlier case would otherwise be
    // counted again.
    world.application().openedUrls.clear();
    // Neither expected count is 99, so a callback that never runs fails the check.
    size_t urlsAtOutcome = 99;
    // A dismissal is the negative button value and has no button to press, so it needs its own
    // script.
    dialogs.SetDefaultScript(c.button < 0 ? DialogScript::DismissAfter(0.2) : DialogScript::PressAfter(c.button, 0.2));
    // The count is taken inside the callback; 1 for the rate button means the page was opened
    // before the outcome was reported.
    dialogs.ShowRateUs(rate, [&](DialogOutcome) { urlsAtOutcome = world.application().openedUrls.size(); });
    world.StepSeconds(0.5);
    const DialogRecord& r = dialogs.last();
    EXPECT_EQ(r.kind, DialogRecord::Kind::RateUs);
    EXPECT_EQ(r.buttons, (std::vector<std::string>{"Rate", "No", "Later"}));
    EXPECT_EQ(r.outcome, DialogOutcome{c.button});
    EXPECT_EQ(urlsAtOutcome, c.opensStore ? 1u : 0u);
    if (c.opensStore) {
      EXPECT_EQ(world.application().openedUrls.front(), rate.storeUrl);
    }
  }
}

TEST_F(SimDialogs, TheSpinnerIsTrackedApartFromAlerts) {
  dialogs.HideSpinner();  // nothing shown: nothing happens
  EXPECT_TRUE(dialogs.spinnerEvents().empty());
  dialogs.ShowSpinner("Title", "Message");
  EXPECT_TRUE(dialogs.spinnerVisible());
  EXPECT_EQ(dialogs.openCount(), 0);
  world.StepSeconds(1.0);
  dialogs.HideSpinner();
  EXPECT_FALSE(dialogs.spinnerVisible());
  // One event for showing and one for hiding; the early hide added none.
  ASSERT_EQ(dialogs.spinnerEvents().size(), 2u);
  EXPECT_EQ(dialogs.spinnerEvents()[0].title, "Title");
  EXPECT_NEAR(dialogs.spinnerEvents()[1].realTime - dialogs.spinnerEvents()[0].realTime, 1.0, kFrame);
}
