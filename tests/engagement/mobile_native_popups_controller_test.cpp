/*
 * Drives the queue of native alerts against simulated dialogs. It checks that one alert is open at
 * a time, that waiting requests open in order of arrival, and that a grace in game time separates
 * a close from the next opening. Tests ask for alerts, answer them through a script or with Press
 * and Dismiss, step the world, and then read the journal of callbacks, the dialog records and the
 * log. Alerts are numbered from 1 in the order they open. The last tests cover the sample alerts
 * and the spinner.
 */
#include "engagement/mobile_native_popups_controller.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>

#include "engine/world.h"
#include "platform/platform.h"
#include "sim/sim_native_dialogs.h"

using platform::DialogOutcome;
using sim::DialogScript;
using Popups = MobileNativePopupsController;

namespace {

// The options keep a pointer to the caller's platform, so the platform has to outlive the world
// made from them.
engine::WorldOptions OptionsWith(platform::Platform& platform) {
  engine::WorldOptions options;
  options.platform = &platform;
  return options;
}

// Alerts stay open unless a test answers them; callbacks write into `journal`.
class NativePopups : public ::testing::Test {
 protected:
  // The declaration order matters: the dialogs are built on the platform, the world on options
  // pointing to it, and the capture on the world's log.
  platform::Platform platform;
  sim::SimNativeDialogs dialogs{platform};
  engine::World world{OptionsWith(platform)};
  engine::LogCapture log{world.log()};
  std::vector<std::string> journal;

  NativePopups() { dialogs.SetDefaultScript(DialogScript::LeaveOpen()); }

  Popups& popups() { return *Popups::instance(); }

  // The name serves as the alert's text and as the prefix in the journal, so an entry such as "A
  // ok" tells both which alert closed and how.
  void Message(const std::string& name) {
    popups().ShowMessage(
        "", name, "Ok", [this, name] { journal.push_back(name + " ok"); },
        [this, name] { journal.push_back(name + " dismissed"); });
  }
  // Runs frames until `n` alerts have opened or `seconds` of real time have passed.
  bool StepUntilOpened(size_t n, double seconds = 10.0) {
    // Measured on the unscaled clock, so the limit still ends the loop when the time scale is zero
    // and game time does not move.
    const double end = world.unscaledTime() + seconds;
    while (dialogs.records().size() < n && world.unscaledTime() < end) world.Step();
    return dialogs.records().size() >= n;
  }
  // Game seconds from the close of alert `closed` to the opening of alert `opened`.
  double Gap(int closed, int opened) const {
    return dialogs.record(opened).shownGameTime - dialogs.record(closed).closedGameTime;
  }
};

// The next alert opens once the grace has passed, within a retry.
void ExpectGraceGap(double gap) {
  // The lower bound is strict: an alert may not open exactly when the grace ends. The 1e-6 above
  // only absorbs rounding.
  EXPECT_GT(gap, Popups::TIME_DELAY);
  EXPECT_LE(gap, 0.4 + 1e-6);
}

}  // namespace

// --- One at a time ------------------------------------------------------------------------------

TEST_F(NativePopups, TwoRequestsInOneFrameOpenOneAtATime) {
  Message("A");
  Message("B");
  // No frame has run yet, so the first alert opened inside its own call.
  EXPECT_EQ(dialogs.records().size(), 1u);
  EXPECT_TRUE(Popups::isShowingNow());

  // Far longer than the grace, so nothing but the open alert can be holding the second one back.
  world.StepSeconds(5.0);
  EXPECT_EQ(dialogs.records().size(), 1u) << "the second waits while the first is open";

  dialogs.Press(1, 0);
  ASSERT_TRUE(StepUntilOpened(2));
  EXPECT_EQ(dialogs.record(2).message, "B");
  ExpectGraceGap(Gap(1, 2));
  EXPECT_EQ(dialogs.maxOpenAtOnce(), 1);
  // B is open but unanswered, so only A has reported.
  EXPECT_EQ(journal, std::vector<std::string>{"A ok"});
}

struct GraceCase {
  const char* name;
  double delayAfterClose;
  bool opensAtOnce;
};

void PrintTo(const GraceCase& c, std::ostream* os) { *os << c.name; }

class NativePopupsGrace : public NativePopups, public ::testing::WithParamInterface<GraceCase> {};

TEST_P(NativePopupsGrace, ARequestSoonAfterACloseWaitsForTheGrace) {
  const GraceCase& c = GetParam();
  Message("A");
  world.StepSeconds(0.5);
  dialogs.Dismiss(1);
  world.StepSeconds(c.delayAfterClose);
  // In the two early cases no alert is open any more, yet the flag is still up; it drops only once
  // the grace is over.
  EXPECT_EQ(Popups::isShowingNow(), !c.opensAtOnce) << "the flag holds through the grace";

  Message("B");
  if (c.opensAtOnce) {
    ASSERT_EQ(dialogs.records().size(), 2u) << "opens in the calling frame";
    // The gap is the test's own 0.5 s to within a frame, so no further wait was added to the
    // request.
    EXPECT_NEAR(Gap(1, 2), c.delayAfterClose, engine::World::kDefaultFrame);
  } else {
    EXPECT_EQ(dialogs.records().size(), 1u);
    ASSERT_TRUE(StepUntilOpened(2));
    ExpectGraceGap(Gap(1, 2));
  }
  EXPECT_EQ(journal, std::vector<std::string>{"A dismissed"});
}

INSTANTIATE_TEST_SUITE_P(Delays, NativePopupsGrace,
                         ::testing::Values(GraceCase{"Early", 0.1, false}, GraceCase{"Late", 0.25, false},
                                           GraceCase{"AfterTheGrace", 0.5, true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(NativePopups, RequestsOpenStrictlyInArrivalOrderWhateverTheirKind) {
  // Every alert answers itself with its first button after 0.5 s, so the queue drains without help
  // from the test.
  dialogs.SetDefaultScript(DialogScript::PressAfter(0, 0.5));
  popups().ShowMessage(
      "", "A", "Ok",
      [this] {
        journal.push_back("A");
        Message("E");  // asked for by a closing alert: behind those already waiting
      },
      nullptr);
  popups().ShowDialog(
      "", "B", "Yes", "No", [this] { journal.push_back("B"); }, nullptr, nullptr);
  popups().ShowCustom("", "C", {{"One", [this] { journal.push_back("C"); }}}, nullptr);
  popups().ShowRate(
      "", "D", "Rate", "No", "Later", [this] { journal.push_back("D"); }, nullptr, nullptr);
  ASSERT_TRUE(StepUntilOpened(4));
  // D is the fourth alert and E was asked for when A closed, so F must come sixth.
  Message("F");  // arrives while D is open and E waits

  ASSERT_TRUE(StepUntilOpened(6, 20.0));
  // F has only just opened; its press comes 0.5 s later and has to land before the journal is
  // compared.
  world.StepSeconds(1.0);
  std::vector<std::string> order;
  for (const sim::DialogRecord& r : dialogs.records()) order.push_back(r.message);
  EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));
  // Checks the five neighbouring pairs, from alerts 1 and 2 up to 5 and 6.
  for (int i = 1; i < 6; ++i) EXPECT_GT(Gap(i, i + 1), Popups::TIME_DELAY) << "after alert " << i;
  EXPECT_EQ(dialogs.maxOpenAtOnce(), 1);
  EXPECT_EQ(journal, (std::vector<std::string>{"A", "B", "C", "D", "E ok", "F ok"}));
}

TEST_F(NativePopups, ARequestArrivingWhileTheQueueWaitsForARetryGoesBehindIt) {
  Message("A");
  Message("B");
  world.StepSeconds(1.0);
  dialogs.Press(1, 0);
  // A frame that ends a hair before the grace is over: the grace's wait is due, but the queue
  // finds the close too recent and looks again a little later, with B still waiting.
  world.Step(Popups::TIME_DELAY - 5e-8);
  // The flag is already down although B is still waiting, so the flag alone cannot tell a new
  // request that it may open.
  ASSERT_FALSE(Popups::isShowingNow());
  ASSERT_EQ(dialogs.records().size(), 1u);
  // Too short to reach the retry, so C is asked for while the queue is between two looks.
  world.Step(0.01);

  // If C went by the flag alone, it would open right here, as the second alert, ahead of B.
  Message("C");
  EXPECT_EQ(dialogs.records().size(), 1u) << "C may not overtake B";
  ASSERT_TRUE(StepUntilOpened(2));
  EXPECT_LE(Gap(1, 2), 0.4 + engine::World::kDefaultFrame) << "at the retry, in the first frame due";
  dialogs.Press(2, 0);
  ASSERT_TRUE(StepUntilOpened(3));
  EXPECT_EQ(dialogs.record(2).message, "B");
  EXPECT_EQ(dialogs.record(3).message, "C");
}

// --- Game time ----------------------------------------------------------------------------------

TEST_F(NativePopups, GraceAndRetriesStandStillWhileTheTimeScaleIsZero) {
  // Moves game time off zero before it is frozen.
  world.RunFrames(10);
  world.set_timeScale(0);
  dialogs.QueueScript(DialogScript::PressAfter(0, 1.0));  // the player answers in real time
  Message("A");
  Message("B");
  EXPECT_EQ(dialogs.records().size(), 1u) << "the first request of a run opens at once";

  // 30 s of real time: enough for the scripted answer after 1 s, while game time and with it the
  // grace stay where they are.
  world.StepSeconds(30.0);
  EXPECT_FALSE(dialogs.record(1).open());
  EXPECT_EQ(dialogs.records().size(), 1u) << "game time stands still, so does the grace";
  EXPECT_TRUE(Popups::isShowingNow());

  world.set_timeScale(1);
  ASSERT_TRUE(StepUntilOpened(2));
  ExpectGraceGap(Gap(1, 2));
  // A closed about 1 s into the 30 s, so B waited some 29 s of real time, although the gap in game
  // time is just the ordinary grace.
  EXPECT_GT(dialogs.record(2).shownRealTime - dialogs.record(1).closedRealTime, 29.0);
}

// --- Outcomes -----------------------------------------------------------------------------------

enum class Kind { Message, Dialog, Custom, Rate };

struct OutcomeCase {
  const char* name;
  Kind kind;
  DialogOutcome outcome;
  std::vector<std::string> called;  // caller's callbacks, in order
  const char* logLine;              // expected in the log, or null
};

void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class NativePopupsOutcome : public NativePopups, public ::testing::WithParamInterface<OutcomeCase> {
 protected:
  // The text is captured by value because the callback runs long after this call has returned.
  Popups::Action Note(std::string what) {
    return [this, what] { journal.push_back(what); };
  }
  // Each callback gets a name of its own, so a wrong, extra or repeated call shows up as a
  // difference in the journal.
  void Show(Kind kind) {
    switch (kind) {
      case Kind::Message: popups().ShowMessage("T", "M", "Ok", Note("action"), Note("dismiss")); break;
      case Kind::Dialog:
        popups().ShowDialog("T", "M", "Yes", "No", Note("first"), Note("second"), Note("dismiss"));
        break;
      case Kind::Custom:
        popups().ShowCustom("T", "M", {{"a", Note("c0")}, {"b", Note("c1")}, {"c", Note("c2")}}, Note("dismiss"));
        break;
      case Kind::Rate:
        // The rate dialog takes no callback for a dismissal; its three belong to the three
        // buttons. That is why the dismissed case expects an empty journal and a log line instead.
        popups().ShowRate("T", "M", "Rate", "No", "Later", Note("rate"), Note("cancelled"), Note("later"));
        break;
    }
  }
};

TEST_P(NativePopupsOutcome, EachOutcomeCallsExactlyItsCallbackAndReleasesTheQueue) {
  const OutcomeCase& c = GetParam();
  // Queued for the first alert only. The "next" alert falls back to the fixture's default and
  // stays open, so it adds nothing to the journal.
  dialogs.QueueScript(c.outcome.dismissed() ? DialogScript::DismissAfter(0.5)
                                            : DialogScript::PressAfter(c.outcome.button, 0.5));
  Show(c.kind);
  Message("next");
  ASSERT_TRUE(StepUntilOpened(2));

  EXPECT_EQ(dialogs.record(1).outcome, c.outcome);
  // The grace has passed by the time the second alert opens, so a late second callback would be
  // caught here as well.
  EXPECT_EQ(journal, c.called);
  if (c.logLine) {
    EXPECT_EQ(log.Count(c.logLine), 1u);
  }
  ExpectGraceGap(Gap(1, 2));
}

// A press is given by button position: on the rate dialog 0, 1 and 2 are "Rate", "No" and "Later",
// which lead to "rate", "cancelled" and "later".
INSTANTIATE_TEST_SUITE_P(
    Kinds, NativePopupsOutcome,
    ::testing::Values(
        OutcomeCase{"MessagePressed", Kind::Message, DialogOutcome::Pressed(0), {"action"}, nullptr},
        OutcomeCase{"MessageDismissed", Kind::Message, DialogOutcome::Dismissed(), {"dismiss"}, nullptr},
        OutcomeCase{"DialogFirst", Kind::Dialog, DialogOutcome::Pressed(0), {"first"}, nullptr},
        OutcomeCase{"DialogSecond", Kind::Dialog, DialogOutcome::Pressed(1), {"second"}, nullptr},
        OutcomeCase{"DialogDismissed", Kind::Dialog, DialogOutcome::Dismissed(), {"dismiss"}, nullptr},
        OutcomeCase{"CustomFirst", Kind::Custom, DialogOutcome::Pressed(0), {"c0"}, nullptr},
        OutcomeCase{"CustomThird", Kind::Custom, DialogOutcome::Pressed(2), {"c2"}, nullptr},
        OutcomeCase{"CustomDismissed", Kind::Custom, DialogOutcome::Dismissed(), {"dismiss"}, nullptr},
        OutcomeCase{"RateRate", Kind::Rate, DialogOutcome::Pressed(0), {"rate"}, nullptr},
        OutcomeCase{"RateDecline", Kind::Rate, DialogOutcome::Pressed(1), {"cancelled"}, nullptr},
        OutcomeCase{"RateLater", Kind::Rate, DialogOutcome::Pressed(2), {"later"}, nullptr},
        OutcomeCase{"RateDismissed", Kind::Rate, DialogOutcome::Dismissed(), {}, "rate us dialog dismissed!"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(NativePopups, ButtonsReachThePlatformInOrderAndRateUsCarriesTheStorePage) {
  world.application().identifier = "com.example.bubbles";
  // The callbacks may be null; pressing such a button still has to free the queue for the alerts
  // below.
  popups().ShowDialog("T", "M", "Yes", "No", nullptr, nullptr, nullptr);
  dialogs.Press(1, 1);
  // Outlasts the grace, so the next request opens inside its own call and its record exists
  // straight away.
  world.StepSeconds(0.5);
  popups().ShowCustom("T", "M", {{"a", nullptr}, {"b", nullptr}, {"c", nullptr}}, nullptr);
  dialogs.Dismiss(2);
  world.StepSeconds(0.5);
  popups().ShowRate("Rate us", "Please", "Rate", "Nope", "Later", nullptr, nullptr, nullptr);

  ASSERT_EQ(dialogs.records().size(), 3u);
  EXPECT_EQ(dialogs.record(1).buttons, (std::vector<std::string>{"Yes", "No"}));
  EXPECT_EQ(dialogs.record(2).buttons, (std::vector<std::string>{"a", "b", "c"}));
  const sim::DialogRecord& rate = dialogs.record(3);
  EXPECT_EQ(rate.kind, sim::DialogRecord::Kind::RateUs);
  EXPECT_EQ(rate.buttons, (std::vector<std::string>{"Rate", "Nope", "Later"}));
  EXPECT_EQ(rate.storeUrl, "https://store.example/store/apps/details?id=com.example.bubbles");
}

TEST_F(NativePopups, AnOddPackageIdentifierIsEncodedInTheStorePage) {
  world.application().identifier = "com.x&y=z b";
  popups().ShowRate("", "", "Rate", "No", "Later", nullptr, nullptr, nullptr);
  // The ampersand, the equals sign and the space become %26, %3D and %20, while the dots stay.
  // Left as it was, the part after the ampersand would be read as another parameter.
  EXPECT_EQ(dialogs.last().storeUrl, "https://store.example/store/apps/details?id=com.x%26y%3Dz%20b");
}

struct ReleaseCase {
  const char* name;
  bool raises;
};

void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.name; }

class NativePopupsRelease : public NativePopups, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(NativePopupsRelease, AButtonWithAnEmptyOrRaisingCallbackStillReleasesTheQueue) {
  Popups::Action callback;
  // Otherwise the callback stays an empty function, which must not be called when the button is
  // pressed.
  if (GetParam().raises) callback = [] { throw std::runtime_error("callback failed"); };
  dialogs.QueueScript(DialogScript::PressAfter(0, 0.5));
  popups().ShowMessage("", "A", "Ok", callback, callback);
  Message("B");
  // Were the queue not released after the exception, B would never open and this wait would run
  // into its 10 s limit.
  ASSERT_TRUE(StepUntilOpened(2));
  ExpectGraceGap(Gap(1, 2));
  // The exception ends up in the log, once, and does not reach the code that steps the world.
  EXPECT_EQ(log.Count("callback failed"), GetParam().raises ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Callbacks, NativePopupsRelease,
                         ::testing::Values(ReleaseCase{"Empty", false}, ReleaseCase{"Raising", true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(NativePopupsWithoutPlatform, AnAlertThatCannotOpenIsLoggedAndReleasesTheQueue) {
  engine::World world;  // the host provides no dialogs
  engine::LogCapture log(world.log());
  bool called = false;
  Popups::instance()->ShowMessage(
      "", "m", "Ok", [&] { called = true; }, [&] { called = true; });
  // Written during the call itself; no frame has run yet.
  EXPECT_EQ(log.Count("Native popup could not be shown"), 1u);
  // A failed alert is followed by the grace like a closed one, so the flag is checked only after
  // 0.5 s. Neither callback may run, since the player answered nothing.
  world.StepSeconds(0.5);
  EXPECT_FALSE(Popups::isShowingNow());
  EXPECT_FALSE(called);
}

// --- Samples and spinner ------------------------------------------------------------------------

struct SampleCase {
  int cnt;
  const char* title;
  DialogOutcome outcome;
  const char* logLine;
};

TEST_F(NativePopups, SampleAlertsLogTheirAnswers) {
  const SampleCase cases[] = {
      {1, "MessagePopup", DialogOutcome::Pressed(0), "##MESSAGE OK"},
      {1, "MessagePopup", DialogOutcome::Dismissed(), "##MESSAGE DISMISS"},
      {2, "DialogPopup", DialogOutcome::Pressed(1), "##DIALOG NOPE"},
      {3, "CustomPopup", DialogOutcome::Pressed(2), "##CUSTOM 3"},
      {3, "CustomPopup", DialogOutcome::Dismissed(), "##CUSTOM DISMISS"},
      {4, "Rate us", DialogOutcome::Pressed(2), "##RATE LATER"},
  };
  for (const SampleCase& c : cases) {
    SCOPED_TRACE(c.logLine);
    const size_t before = dialogs.records().size();
    popups().Test(c.cnt);
    ASSERT_EQ(dialogs.records().size(), before + 1);
    EXPECT_EQ(dialogs.last().title, c.title);
    if (c.outcome.dismissed()) {
      dialogs.Dismiss(dialogs.last().id);
    } else {
      dialogs.Press(dialogs.last().id, c.outcome.button);
    }
    // The log is not cleared between the cases, so a count of 1 also shows that no other sample
    // wrote this answer.
    EXPECT_EQ(log.Count(c.logLine), 1u);
    // Lets the grace pass, so the next sample opens inside its call and the record count above
    // holds.
    world.StepSeconds(0.5);
  }
  // Numbers outside 1 to 4 open nothing and leave the flag down.
  popups().Test(0);
  popups().Test(5);
  EXPECT_EQ(dialogs.records().size(), std::size(cases));
  EXPECT_FALSE(Popups::isShowingNow());
}

TEST_F(NativePopups, ThePreloaderShowsTheSpinnerAndHidesItThreeSecondsAfterItsPopup) {
  popups().PreloaderShow();
  EXPECT_TRUE(dialogs.spinnerVisible());
  EXPECT_EQ(dialogs.spinnerEvents().back().title, "Title");
  EXPECT_EQ(dialogs.spinnerEvents().back().message, "Message");
  popups().PreloaderHide();
  EXPECT_FALSE(dialogs.spinnerVisible());

  // _Show() takes the function that opens the alert and puts up the spinner along with it.
  popups()._Show([](platform::NativeDialogs& d) { d.ShowAlert("", "behind the spinner", {"Ok"}, nullptr); });
  EXPECT_TRUE(dialogs.spinnerVisible());
  EXPECT_EQ(dialogs.last().message, "behind the spinner");
  // 2.9 s and then 3.1 s after the call, on either side of the 3 s. The alert is never answered,
  // so the spinner goes by time and not because of a close.
  world.StepSeconds(2.9);
  EXPECT_TRUE(dialogs.spinnerVisible());
  world.StepSeconds(0.2);
  EXPECT_FALSE(dialogs.spinnerVisible());
}
