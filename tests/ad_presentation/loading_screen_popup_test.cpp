// The loading screen on its own: a World with the screen as the scene builds it and a test unit
// whose load state the test sets.

#include "ad_presentation/loading_screen_popup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ad_presentation/loading_screen_popup_layout.h"
#include "ad_presentation/ui_rotate.h"
#include "ads/ad_unit.h"
#include "ads/ads_diagnostics.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "remote_identity/remote_config_rig.h"

namespace {

using testing::ElementsAre;
using Status = AdNetworks::AdUnit::LoadStatus;

// Drives the loading screen directly, with a unit whose status is set by hand, so that no ad
// service or manager takes part. The fixture builds the screen in a world, Show receives the unit
// with two counting callbacks, and the tests step frames and read the text, the panel, the log and
// the counts. Several waits interact in these tests: the countdown, the four-second wait for a
// loaded unit and the watchdog that hides the screen. The last tests cover registration and the
// timings read from remote configuration, which need no shown advert.
class TestUnit : public AdNetworks::AdUnit {
 public:
  void SetStatus(Status s) { set_loadStatus(s); }

 protected:
  void _ShowAds() override {}
  void _AdsNotShowedHandler() override {}
};

// The returned actions hold a pointer to this object, so it must stay in place for as long as the
// screen may still call them.
struct Calls {
  int shown = 0;
  int failed = 0;
  LoadingScreenPopup::Action onShow() {
    return [this] { ++shown; };
  }
  LoadingScreenPopup::Action onFail() {
    return [this] { ++failed; };
  }
};

struct LoadingScreenPopupTest : testing::Test {
  // The configure callback reaches the screen while it is being built, before its first frame. The
  // step then gives the new screen that frame before a test calls Show.
  void Build(const std::function<void(LoadingScreenPopup&)>& configure = {}) {
    popup = BuildLoadingScreenPopup(world, configure);
    world.Step();
  }
  engine::Text& text() { return *popup->_textCountdown.get(); }
  bool panelOn() { return popup->_panel.get()->activeSelf(); }
  // Compares whole lines, so a log text that merely contains the wanted line is not counted.
  size_t Count(const std::string& line) {
    size_t n = 0;
    for (const std::string& t : log.texts()) n += t == line ? 1 : 0;
    return n;
  }

  // The world comes first because the log capture is built from its log. The screen belongs to the
  // world, so the fixture keeps a plain pointer to it.
  engine::World world;
  engine::LogCapture log{world.log()};
  LoadingScreenPopup* popup = nullptr;
  TestUnit unit;
  Calls calls;
};

// --- Countdown --------------------------------------------------------------------------------------

struct CountdownCase {
  const char* name;
  bool legacy;
  std::optional<float> unitLength;  // the unit's own timings (SetTimings), used when not legacy
  float unitStart;
  float expectedLength;
  // Holds each distinct text once, in order of appearance. The list starts one above the starting
  // count: a count of 2 gives 3, 2, 1, 0.
  std::vector<std::string> expectedTexts;
};

class Countdown : public LoadingScreenPopupTest, public testing::WithParamInterface<CountdownCase> {};

TEST_P(Countdown, ShowsEachNumberForItsShareOfTheCountdownThenHandsOver) {
  const CountdownCase& c = GetParam();
  Build([&](LoadingScreenPopup& p) { p.isSetLegacy = c.legacy; });
  unit.SetStatus(Status::loaded);
  // The mode is chosen before Show, since an ad break counts down while a plain show goes straight
  // to the hand-over.
  popup->set_isAdsBreak(true);
  // Without a unit length SetTimings is not called at all, which leaves the screen on its own
  // timings.
  if (c.unitLength) {
    LoadingScreenPopup::AdsLoadingScreenTimings t;
    t._timeToShow._timing = *c.unitLength;
    t._startingCount._timing = c.unitStart;
    popup->SetTimings(t);
  }
  const double start = world.realtimeSinceStartup();
  popup->Show(&unit, calls.onShow(), calls.onFail());
  EXPECT_TRUE(panelOn());

  // One entry per run of equal texts, with the number of frames it was shown.
  std::vector<std::string> texts;
  std::vector<int> frames;
  double handedOver = -1;
  // The limit of 600 frames is ten seconds, far beyond the longest countdown of 2.5 s, so a
  // hand-over that does not come ends the loop instead of hanging the test.
  for (int i = 0; i < 600 && calls.shown == 0; ++i) {
    world.Step();
    // Checked before the text is recorded, so the frame of the hand-over does not add to the run
    // of the last number.
    if (calls.shown) {
      handedOver = world.realtimeSinceStartup() - start;
      break;
    }
    if (text().text.empty()) continue;
    // A changed text opens a new run with zero frames and the increment below counts the current
    // one. Frames reading 5, 4, 4 give the texts 5, 4 and the counts 1, 2.
    if (texts.empty() || texts.back() != text().text) {
      texts.push_back(text().text);
      frames.push_back(0);
    }
    ++frames.back();
  }
  EXPECT_EQ(texts, c.expectedTexts);
  ASSERT_EQ(frames.size(), c.expectedTexts.size());
  // The number above the starting count is seen for a single frame, which is why the share below
  // divides by one less than the number of texts.
  EXPECT_EQ(frames.front(), 1);
  // The inner numbers each last a (first count + 1)-th of the countdown, within a frame.
  const double share = c.expectedLength / static_cast<double>(c.expectedTexts.size() - 1);
  // The first and last runs are left out, as the first lasts one frame and the last is cut off by
  // the hand-over. With six texts in 2.5 s each inner number gets 2.5 / 5 = 0.5 s, or about 30
  // frames.
  for (size_t i = 1; i + 1 < frames.size(); ++i) EXPECT_NEAR(frames[i] / 60.0, share, 1.5 / 60) << texts[i];
  EXPECT_EQ(calls.shown, 1);
  EXPECT_EQ(calls.failed, 0);
  // The hand-over follows one frame after the countdown's end, so 2.5 s gives about 2.517 s.
  EXPECT_NEAR(handedOver, c.expectedLength + 1.0 / 60, 1.5 / 60);
  EXPECT_TRUE(panelOn()) << "the panel stays up behind the advert";
}

// The shares differ by case: 1.5 s with four texts gives 0.5 s a number, while the screen's own
// 2.5 s with four texts gives about 0.83 s.
INSTANTIATE_TEST_SUITE_P(
    LoadingScreenPopup, Countdown,
    testing::Values(CountdownCase{"FixedModeDefaults", true, std::nullopt, 0, 2.5f, {"5", "4", "3", "2", "1", "0"}},
                    // Fixed mode ignores the unit's timings.
                    CountdownCase{"FixedModeIgnoresTimings", true, 1.0f, 2, 2.5f, {"5", "4", "3", "2", "1", "0"}},
                    CountdownCase{"UnitTimings", false, 1.5f, 2, 1.5f, {"3", "2", "1", "0"}},
                    // Not fixed, no unit timings: the screen's own (2.5 s, 2.5 rounds to 2).
                    CountdownCase{"ScreenTimings", false, std::nullopt, 0, 2.5f, {"3", "2", "1", "0"}}),
    [](const ::testing::TestParamInfo<CountdownCase>& p) { return std::string(p.param.name); });

TEST_F(LoadingScreenPopupTest, WithoutAdBreakHandsOverTwoFramesAfterShowAndWritesNoCountdown) {
  Build();
  // The unit is already loaded, so the two frames counted below are the screen's own delay and
  // include no wait for readiness.
  unit.SetStatus(Status::loaded);
  popup->set_isAdsBreak(false);
  popup->Show(&unit, calls.onShow(), calls.onFail());
  EXPECT_TRUE(panelOn());
  world.Step();
  EXPECT_EQ(calls.shown, 0);
  world.Step();
  EXPECT_EQ(calls.shown, 1);
  EXPECT_EQ(Count("###Spinner: Show Action!"), 1u);
  EXPECT_EQ(text().text, "");

  // Behind the advert the spinner turns clockwise at 20 degrees per second of game time.
  engine::RectTransform* spinner = popup->_panel.get()->FindChild("Spinner")->GetComponent<engine::RectTransform>();
  const float before = spinner->localRotationZ;
  // Half speed separates game time from real time: one real second is half a second of game time,
  // so 20 degrees per second gives 10 degrees. Clockwise is the negative direction.
  world.set_timeScale(0.5);
  world.StepSeconds(1);
  EXPECT_NEAR(spinner->localRotationZ - before, -10.0f, 0.5f);

  // The unit hides the screen when its advert closes; a second Hide does nothing.
  popup->Hide();
  popup->Hide();
  EXPECT_FALSE(panelOn());
  EXPECT_EQ(Count("##### HIDE"), 1u);
  EXPECT_EQ(unit.onStatusChanged.size(), 0u) << "stops listening to the unit";
  EXPECT_EQ(calls.failed, 0);
}

// --- Readiness, watchdog, time scale ------------------------------------------------------------------

TEST_F(LoadingScreenPopupTest, AForcedAdvertThatNeverLoadsFailsAfterFourSecondsAndTheWatchdogHidesAtFourPointTwo) {
  Build();
  unit.SetStatus(Status::loading);
  const double start = world.realtimeSinceStartup();
  popup->Show(&unit, calls.onShow(), calls.onFail());
  double failedAt = -1, hiddenAt = -1;
  // The loop runs on past the failure until the panel goes down, because the two events come at
  // different times. Each time is stored only once, with -1 standing for not yet.
  for (int i = 0; i < 600 && hiddenAt < 0; ++i) {
    world.Step();
    if (calls.failed && failedAt < 0) failedAt = world.realtimeSinceStartup() - start;
    if (!panelOn()) hiddenAt = world.realtimeSinceStartup() - start;
  }
  // Four seconds of waiting come on top of the two frames a plain show takes, which gives about
  // 4.033 s.
  EXPECT_NEAR(failedAt, 4.0 + 2.0 / 60, 1.5 / 60);
  EXPECT_EQ(Count("###Spinner: FAIL Action!"), 1u);
  // The fail action leaves the panel up, and the watchdog takes it down about ten frames later.
  // The failed count of 1 below shows that hiding does not call the fail action a second time.
  EXPECT_NEAR(hiddenAt, 4.2, 1.5 / 60);
  EXPECT_EQ(calls.failed, 1);
  EXPECT_EQ(calls.shown, 0);
  EXPECT_FALSE(popup->isShowing());
}

struct HideCase {
  const char* name;
  bool byWatchdog;
};

class TimeStop : public LoadingScreenPopupTest, public testing::WithParamInterface<HideCase> {};

TEST_P(TimeStop, FreezesGameTimeAndTheSpinnerAndRestoresTheEarlierScale) {
  // The time stop is an option of the screen, off unless set, so it is switched on while the
  // screen is built.
  Build([](LoadingScreenPopup& p) { p._isTimeStop = true; });
  engine::RectTransform* spinner = popup->_panel.get()->FindChild("Spinner")->GetComponent<engine::RectTransform>();
  // A scale other than 1 shows that hiding puts back the value found at Show and not simply normal
  // speed.
  world.set_timeScale(0.5);
  popup->set_isAdsBreak(true);
  unit.SetStatus(Status::loading);
  const double start = world.realtimeSinceStartup();
  popup->Show(&unit, calls.onShow(), calls.onFail());
  // Both values are read after Show, so the three seconds of real time that follow must leave them
  // exactly unchanged.
  const double gameTime = world.time();
  const float angle = spinner->localRotationZ;
  world.StepSeconds(3.0);
  EXPECT_EQ(world.timeScale(), 0.0);
  EXPECT_EQ(world.time(), gameTime);
  EXPECT_EQ(spinner->localRotationZ, angle);

  if (GetParam().byWatchdog) {
    while (panelOn() && world.realtimeSinceStartup() - start < 10) world.Step();
    // An ad break of 2.5 s waits max(2.5, 4) + 0.2 s; its 4 s readiness wait would end later.
    EXPECT_NEAR(world.realtimeSinceStartup() - start, 4.2, 1.5 / 60);
  } else {
    popup->Hide();
  }
  EXPECT_FALSE(panelOn());
  EXPECT_EQ(world.timeScale(), 0.5);
  // Hiding must also end the pending wait. The countdown and the readiness wait would run out at
  // 2.5 + 4 = 6.5 s after Show, and these seven seconds carry both cases past that point without a
  // callback.
  world.StepSeconds(7.0);
  EXPECT_EQ(calls.shown, 0);
  EXPECT_EQ(calls.failed, 0);
  EXPECT_EQ(Count("###Spinner: FAIL Action!"), 0u);
}

INSTANTIATE_TEST_SUITE_P(LoadingScreenPopup, TimeStop,
                         testing::Values(HideCase{"HiddenByTheUnit", false}, HideCase{"HiddenByTheWatchdog", true}),
                         [](const ::testing::TestParamInfo<HideCase>& p) { return std::string(p.param.name); });

// --- A second Show --------------------------------------------------------------------------------------

// An ad break shown for a first caller whose unit is loading, `seconds` before a second Show.
struct SecondShowTest : LoadingScreenPopupTest {
  // The first unit stays in loading, so its caller is neither served nor failed and is still
  // waiting when the second Show arrives.
  void ShowFirstCaller(double seconds) {
    Build();
    popup->set_isAdsBreak(true);
    first.SetStatus(Status::loading);
    popup->Show(&first, firstCalls.onShow(), firstCalls.onFail());
    world.StepSeconds(seconds);
  }
  TestUnit first;
  Calls firstCalls;
};

TEST_F(SecondShowTest, ASecondShowOnlySwapsUnitAndCallbacks) {
  ShowFirstCaller(0.75);
  // At 0.5 s a number, 4 lasts until 0.5 s and 3 until 1.0 s, so 0.75 s falls in the middle of 3.
  ASSERT_EQ(text().text, "3");
  // Kept to tell the two clocks apart: the time since the panel went up runs on through the swap,
  // while the countdown starts again.
  const float upFor = popup->TimeSinceShowed();

  unit.SetStatus(Status::loading);
  popup->Show(&unit, calls.onShow(), calls.onFail());
  EXPECT_EQ(popup->TimeSinceShowed(), upFor) << "the panel is not shown again";
  EXPECT_EQ(first.onStatusChanged.size(), 0u) << "the first unit is no longer listened to";
  EXPECT_EQ(unit.onStatusChanged.size(), 1u);

  // The timer restarted: the countdown runs another 2.5 s from the swap, then waits for the unit.
  world.Step();
  // The text moves back from 3 to 4, the number that fills the first half second of a fresh
  // countdown.
  EXPECT_EQ(text().text, "4");
  // One frame and 2.4 s are just short of the 2.5 s countdown, so nothing may have been handed
  // over yet.
  world.StepSeconds(2.4);
  EXPECT_EQ(calls.shown, 0);
  // Both units become ready, so a screen still tied to the first caller would show up in the first
  // caller's counts.
  unit.SetStatus(Status::loaded);
  first.SetStatus(Status::loaded);
  world.StepSeconds(0.2);
  EXPECT_EQ(calls.shown, 1);
  EXPECT_EQ(firstCalls.shown + firstCalls.failed, 0);
  EXPECT_EQ(Count("###Spinner: Show Action!"), 1u);
}

// A caller whose show the screen drops is told apart in the request notes: taken over by a second
// caller ("replaced"), or left waiting when the watchdog hides the screen ("cancelled"). A caller
// the screen serves or fails is the unit's to note.
TEST_F(SecondShowTest, ACallerItDropsIsNotedAsReplacedOrCancelled) {
  std::vector<std::string> notes;
  const engine::Connection noting = AdNetworks::AdsDiagnostics::onNote().Subscribe(
      [&notes](const AdNetworks::AdRequestNote& n) { notes.push_back(n.reason); });
  // Half a second is well inside the countdown, so the first caller is still waiting when the
  // second takes over.
  ShowFirstCaller(0.5);
  unit.SetStatus(Status::loading);
  popup->Show(&unit, calls.onShow(), calls.onFail());
  EXPECT_THAT(notes, ElementsAre("replaced"));
  // Neither loads: the watchdog ends the show while the second caller still waits.
  world.StepSeconds(6.0);
  // Six seconds lie between the watchdog's 4.2 s and the 6.5 s at which the second caller's
  // readiness wait would fail. The caller is therefore dropped without a callback, which is the
  // case noted as cancelled.
  EXPECT_FALSE(panelOn());
  EXPECT_EQ(calls.shown + calls.failed, 0);
  EXPECT_THAT(notes, ElementsAre("replaced", "cancelled"));

  // Served, or failed by the screen itself: nothing more from the screen.
  popup->set_isAdsBreak(false);
  unit.SetStatus(Status::loaded);
  popup->Show(&unit, calls.onShow(), calls.onFail());
  // Six frames are enough for the two-frame hand-over of a plain show.
  world.StepSeconds(0.1);
  ASSERT_EQ(calls.shown, 1);
  // The screen has to be down before the next Show, which would otherwise only swap the unit and
  // the callbacks.
  popup->Hide();
  unit.SetStatus(Status::loading);
  popup->Show(&unit, calls.onShow(), calls.onFail());
  // This passes both the failure at about 4.03 s and the watchdog at 4.2 s. A caller that has
  // already been failed must not be noted as cancelled when the screen is then hidden.
  world.StepSeconds(4.5);
  ASSERT_EQ(calls.failed, 1);
  EXPECT_THAT(notes, ElementsAre("replaced", "cancelled"));
}

TEST_F(LoadingScreenPopupTest, AUnitThatGoesWhileShownIsNotTouchedAndTheWatchdogEndsTheShow) {
  Build();
  // The test owns the unit and the screen receives a plain pointer, so the unit can be destroyed
  // in the middle of the wait.
  auto gone = std::make_unique<TestUnit>();
  gone->SetStatus(Status::loading);
  popup->Show(gone.get(), calls.onShow(), calls.onFail());
  world.StepSeconds(1.0);
  gone.reset();
  EXPECT_EQ(popup->adUnit(), nullptr);
  // Brings the total to five seconds, past the watchdog's 4.2 s, so the screen has to come down
  // without its unit.
  world.StepSeconds(4.0);
  EXPECT_FALSE(panelOn());
  EXPECT_EQ(calls.shown, 0);
}

// --- Registration ---------------------------------------------------------------------------------------

TEST(LoadingScreenPopupRegistration, FirstRegistersAndSurvivesSceneLoadsASecondIsLeftAlone) {
  engine::World world;
  EXPECT_EQ(LoadingScreenPopup::instance(), nullptr) << "no screen: the units take their path without one";
  EXPECT_TRUE(world.FindObjectsOfType<LoadingScreenPopup>().empty()) << "asking does not make one";

  world.RegisterScene("a", [](engine::World& w) { BuildLoadingScreenPopup(w); });
  world.LoadScene("a");
  LoadingScreenPopup* first = LoadingScreenPopup::instance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->gameObject()->scene(), engine::SceneKind::Persistent);

  // The second screen is neither registered nor removed: it stays active in the ordinary scene,
  // which is what lets it take over once the first is gone.
  LoadingScreenPopup* second = BuildLoadingScreenPopup(world);
  EXPECT_EQ(LoadingScreenPopup::instance(), first);
  EXPECT_TRUE(second->gameObject()->activeSelf());
  EXPECT_EQ(second->gameObject()->scene(), engine::SceneKind::Active);

  // The step after Destroy lets the removal take effect before the registration is read again.
  world.Destroy(first->gameObject());
  world.Step();
  EXPECT_EQ(LoadingScreenPopup::instance(), second) << "then the first active one in the scene";
}

// --- Remote timings -------------------------------------------------------------------------------------

struct RemoteCase {
  const char* name;
  std::string keyDefault;
  std::string keyRemote;
  // The local value is 9 wherever a remote key is expected to win, a number no case expects, so a
  // wrong fallback to it would be noticed.
  float local;
  int expected;
};

class RemoteStartingCount : public testing::TestWithParam<RemoteCase> {};

TEST_P(RemoteStartingCount, ReadsTheConfiguredKeyAndRoundsHalvesToEven) {
  const RemoteCase& c = GetParam();
  remote_rig::Rig rig(
      remote_rig::Options({{"count_a", "2.5"}, {"count_b", "3.5"}, {"count_c", "2.6"}, {"count_nan", "NaN"}}));
  // The remote values have to arrive before the timing is read.
  ASSERT_TRUE(rig.RunUntilUpdated());
  LoadingScreenPopup::AdsLoadingScreenTimings timings;
  // The default key goes in through the constructor and the other key through its field. The field
  // wins when it is set: count_a with count_b reads 3.5 and gives 4, not 2.
  timings._startingCount = LoadingScreenPopup::AdsLoadingScreenRemoteTiming(c.keyDefault);
  timings._startingCount._isRemote = true;
  timings._startingCount._keyRemote = c.keyRemote;
  timings._startingCount._timing = c.local;
  EXPECT_EQ(timings.startingCount(), c.expected);
}

// Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, and local values follow the
// same rule with 4.5 to 4 and 5.5 to 6. A missing key falls back to the local value, but a key
// holding NaN counts as found and gives 0.
INSTANTIATE_TEST_SUITE_P(LoadingScreenPopup, RemoteStartingCount,
                         testing::Values(RemoteCase{"TwoAndAHalfGivesTwo", "count_a", "", 9, 2},
                                         RemoteCase{"ThreeAndAHalfGivesFour", "count_b", "", 9, 4},
                                         RemoteCase{"AboveAHalfRoundsUp", "count_c", "", 9, 3},
                                         RemoteCase{"RemoteKeyOverridesTheDefaultKey", "count_a", "count_b", 9, 4},
                                         RemoteCase{"NoKeysGiveTheLocalValue", "", "", 4.5f, 4},
                                         RemoteCase{"UnknownKeyGivesTheLocalValue", "count_missing", "", 5.5f, 6},
                                         RemoteCase{"ANonFiniteRemoteTextReadsAsZero", "count_nan", "", 9, 0}),
                         [](const ::testing::TestParamInfo<RemoteCase>& p) { return std::string(p.param.name); });

// The key exists remotely with the value 7, but the timing is not marked as remote, so the local
// 2.5 is used and rounds to 2. Only the count is rounded; the length keeps its fraction.
TEST(LoadingScreenPopupTimings, LocalValuesIgnoreRemoteConfiguration) {
  remote_rig::Rig rig(remote_rig::Options({{"count_a", "7"}}));
  ASSERT_TRUE(rig.RunUntilUpdated());
  LoadingScreenPopup::AdsLoadingScreenTimings timings;
  timings._startingCount = LoadingScreenPopup::AdsLoadingScreenRemoteTiming("count_a");
  timings._startingCount._timing = 2.5f;
  timings._timeToShow._timing = 1.25f;
  EXPECT_EQ(timings.startingCount(), 2);
  EXPECT_EQ(timings.timeToShow(), 1.25f);
}

}  // namespace
