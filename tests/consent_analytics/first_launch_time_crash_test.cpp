// The first launch reported once to the Facebook channel, the play-time tracker and the template's
// calls into it, and the crash reports' user tag under consent.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analytics_rig.h"
#include "consent_analytics/crashlytics_controller.h"
#include "consent_analytics/facebook_event_logger.h"
#include "consent_analytics/first_launch_logger_controller.h"
#include "consent_analytics/network_stats_sender.h"
#include "consent_analytics/time_tracker.h"
#include "engine/prefs.h"
#include "platform/crash_reporting.h"
#include "platform/platform.h"
#include "remote_identity/firebase_initializer.h"
#include "test_support.h"

namespace {

// The key goes in through AddComponent's callback. The lambda captures keyToCheck by reference,
// and that may be bound to a temporary, so the callback has to run before this call returns.
FirstLaunchLoggerController* AddFirstLaunch(engine::World& world, const std::string& keyToCheck = "") {
  return world.CreateGameObject("FirstLaunchLoggerController")
      ->AddComponent<FirstLaunchLoggerController>([&](FirstLaunchLoggerController& f) { f._keyToCheck = keyToCheck; });
}

// Copies the names of the queued events in queue order, so a comparison with a whole vector
// catches a missing, extra or misplaced event alike. instance() is dereferenced unchecked, so call
// this only while a logger exists.
std::vector<std::string> FacebookQueue() {
  std::vector<std::string> names;
  for (const auto& e : FacebookEventLogger::instance()->queue) names.push_back(e.name);
  return names;
}

// Two rigs stand for two launches of one install. The first ends with its inner block, so the
// worlds never overlap and only the shared store passes from one to the other.
TEST(FirstLaunch, AFreshInstallReportsOnceAndTheNextLaunchNot) {
  // The lambda below copies this shared pointer, and each rig opens its own wrapper around it, so
  // the stored values outlive the first rig.
  auto store = std::make_shared<engine::MemoryPrefsBackend>();
  auto open = [store] { return std::make_unique<testing_support::SharedPrefs>(store); };
  {
    sim::DeviceOptions o;
    o.openPrefs = open;
    AnalyticsRig rig(o);
    AddFirstLaunch(rig.world);
    rig.world.Step();
    EXPECT_TRUE(rig.log.Contains("### Check1stLaunch: True"));
    ASSERT_EQ(FacebookQueue(), (std::vector<std::string>{"first_app_launch_custom"}));
    // The default of 0 makes an absent marker fail here too; this value is what the second launch
    // finds.
    EXPECT_EQ(rig.world.prefs().GetInt("isLaunched", 0), 1);
  }
  sim::DeviceOptions o;
  o.openPrefs = open;
  AnalyticsRig rig(o);
  auto* controller = AddFirstLaunch(rig.world);
  rig.world.Step();
  EXPECT_TRUE(rig.log.Contains("### Check1stLaunch: False"));
  EXPECT_FALSE(controller->isFirstLaunch);
  // The first launch left one event in its queue, so an empty queue also shows that nothing was
  // carried over from the earlier world.
  EXPECT_TRUE(FacebookEventLogger::instance()->queue.empty());
}

TEST(FirstLaunch, AnOlderVersionsKeyMeansNoEventButTheMarkerIsWritten) {
  AnalyticsRig rig;
  // Written before the controller is added, so the key is already there when the controller makes
  // its check.
  rig.world.prefs().SetString("old_version_key", "x");
  AddFirstLaunch(rig.world, "old_version_key");
  rig.world.Step();
  EXPECT_TRUE(rig.log.Contains("### Check1stLaunch: False"));
  EXPECT_TRUE(FacebookEventLogger::instance()->queue.empty());
  // The marker does not depend on the event: it is stored although nothing was queued.
  EXPECT_EQ(rig.world.prefs().GetInt("isLaunched", 0), 1);
}

// The clock time, the offset and the expected stamp belong together. Midnight UTC is 1704153600,
// while midnight at eight hours behind UTC would be 1704182400, 28800 seconds later, so a stamp
// taken from local time fails.
TEST(FirstLaunch, TheStampIsMidnightUtcOfTheLaunchDay) {
  sim::DeviceOptions o;
  o.clockStart = engine::DateTime::FromCivil(2024, 1, 2, 13, 45, 0);
  o.localOffsetSeconds = -8 * 3600;  // the local day is still 2 January; the stamp is UTC's anyway
  AnalyticsRig rig(o);
  AddFirstLaunch(rig.world);
  rig.world.Step();
  // Has to be an ASSERT, because front() on an empty queue below would be undefined.
  ASSERT_EQ(FacebookQueue().size(), 1u);
  // A reference into the queue's first entry, good only while the queue is unchanged; no frame is
  // stepped after this.
  const FacebookParameters& p = FacebookEventLogger::instance()->queue.front().parameters;
  EXPECT_EQ(std::get<int64_t>(p.at("date_time")), 1704153600);  // 2024-01-02 00:00:00 UTC
  EXPECT_TRUE(rig.log.Contains("### Check1stLaunch: LogEvent with time = 1704153600"));
}

// Both controllers are added before any frame runs. After one step the first must still be the
// instance, the other must be gone from the world, and only one event may have been queued.
TEST(FirstLaunch, ASecondControllerRemovesItself) {
  AnalyticsRig rig;
  auto* first = AddFirstLaunch(rig.world);
  AddFirstLaunch(rig.world);
  rig.world.Step();
  EXPECT_EQ(FirstLaunchLoggerController::instance(), first);
  EXPECT_EQ(rig.world.FindObjectsOfTypeAll<FirstLaunchLoggerController>().size(), 1u);
  EXPECT_EQ(FacebookQueue().size(), 1u);
}

// Stopping both returns the elapsed time and ends the count. The tracker is stopped before any
// start, once after 2.5 seconds, and twice more, where the earlier 2.5 must not come back in
// either unit.
TEST(TimeTracker, StoppingTwiceGivesZeroTheSecondTime) {
  AnalyticsRig rig;
  auto* tracker = rig.world.CreateGameObject("TimeTracker")->AddComponent<TimeTracker>();
  EXPECT_EQ(tracker->StopTimer(), 0) << "not counting";
  tracker->StartTimer();
  rig.world.StepSeconds(2.5);
  // The tolerance of 1/60 second leaves room for time that advances in whole frames.
  EXPECT_NEAR(tracker->StopTimer_Seconds(), 2.5, 1.0 / 60);
  EXPECT_EQ(tracker->StopTimer(), 0);
  EXPECT_EQ(tracker->StopTimer_SecondsFloat(), 0.0f);
}

// The template's calls: a level's play starts the timer, its clearing stops it, and its win menu
// submits the level map's last level as a new record.
TEST(TemplateCallPoints, PlayStartClearAndWinMenuReachTheTrackerAndTheSender) {
  AnalyticsRig rig;
  auto* tracker = rig.world.CreateGameObject("TimeTracker")->AddComponent<TimeTracker>();
  rig.world.CreateGameObject("NetworkStatsSender")->AddComponent<NetworkStatsSender>();
  // Submits both decisions and then steps up to 600 frames until the identifier is set, so it is
  // in place before the first level is played.
  rig.ReleaseIdentifier();
  sim::SimGameTemplate& game = rig.device.gameTemplate();
  std::vector<bool> countingAt;
  auto watch = game.onGameStatusChanged.Subscribe([&](platform::GameStatus s) {
    // Only these two statuses are sampled. Each won level therefore adds a pair, true then false,
    // and three levels give the six entries expected below.
    if (s == platform::GameStatus::WinInProgress || s == platform::GameStatus::WinMenu) {
      countingAt.push_back(tracker->isCounting());
    }
  });
  // Level 1 is replayed last on purpose: its request must still carry score 2, which tells the
  // highest level won from the level just played.
  for (int level : {1, 2, 1}) {
    ASSERT_TRUE(game.PlayLevel({level}));
    rig.StepUntil([&] { return !game.busy(); });
  }
  EXPECT_EQ(countingAt, (std::vector<bool>{true, false, true, false, true, false}))
      << "counting through play, stopped when the level is cleared";
  // Each request becomes one string such as "2/True", so score and record flag are compared
  // together and in the order sent.
  std::vector<std::string> scores;
  for (const auto& r : rig.StatsRequests()) scores.push_back(*r.Query("score") + "/" + *r.Query("is_new_record"));
  EXPECT_EQ(scores, (std::vector<std::string>{"1/True", "2/True", "2/True"}))
      << "the highest level won, replaying level 1 included";
}

// The base is built first, so the consent component and the identifier service already exist when
// the two crash components are added. Those sit on separate objects that share a name.
struct CrashRig : AnalyticsRig {
  explicit CrashRig(sim::DeviceOptions o = {}) : AnalyticsRig(std::move(o)) {
    controller = world.CreateGameObject("Crashlytics")->AddComponent<CrashlyticsController>();
    world.CreateGameObject("Crashlytics")->AddComponent<FirebaseCrashlytics>();
  }
  CrashlyticsController* controller = nullptr;
};

// Each row gets a fresh rig and passes through two phases: two seconds without decisions, in which
// the identifier is requested but no tag set, then the decisions, after which exactly one tag is
// set.
TEST(CrashTag, SetOnceUnderBothConsentsWithTheIdentifierElseEmpty) {
  struct Case {
    const char* name;
    bool ads;
    bool analytics;
    // nullopt leaves the simulated platform to answer with its own identifier; a value replaces
    // that answer.
    std::optional<std::string> answered;
    std::string tag;
  };
  const Case cases[] = {
      {"both", true, true, std::nullopt, "38400000-8cf0-11bd-b23e-10b96e40000d"},
      {"ads only", true, false, std::nullopt, ""},
      {"analytics only", false, true, std::nullopt, ""},
      {"empty answer", true, true, std::string(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::DeviceOptions o;
    o.crash.advertisingId = c.answered;
    o.crash.error = "no error";
    CrashRig rig(o);
    rig.world.StepSeconds(2);
    // The request does not wait for consent; only setting the tag does.
    EXPECT_EQ(rig.device.crashReporting().requests(), 1);
    EXPECT_TRUE(rig.device.crashReporting().userIds().empty()) << "no tag before the decisions";
    EXPECT_TRUE(rig.log.Contains("Crashlytics set gaid "));
    EXPECT_TRUE(rig.log.Contains(" no error"));
    EXPECT_FALSE(rig.log.Contains("38400000")) << "the identifier is masked in the log";
    rig.Decide(c.ads, c.analytics);
    rig.consent->submitUserConsentAds(c.ads, false);  // a decision announced again sets nothing more
    rig.world.StepSeconds(2);
    // Comparing with a one-element list checks the value and also that the repeated ads decision
    // set no second tag.
    EXPECT_EQ(rig.device.crashReporting().userIds(), std::vector<std::string>{c.tag});
    EXPECT_TRUE(rig.controller->isTagSet());
  }
}

// The flag must lag behind the start: after one frame the init line is logged but the flag is
// still false, and it turns true within the next two seconds.
TEST(CrashTag, TheReadinessFlagFollowsThePlatform) {
  CrashRig rig;
  rig.world.CreateGameObject("FirebaseInitializer")->AddComponent<FirebaseInitializer>();
  rig.world.Step();
  EXPECT_TRUE(rig.log.Contains("Crashlytics Init"));
  auto* flag = rig.world.FindObjectOfType<FirebaseCrashlytics>();
  EXPECT_FALSE(flag->isFirebaseReady());
  rig.world.StepSeconds(2);
  EXPECT_TRUE(flag->isFirebaseReady());
}

}  // namespace

namespace {

// A crash reporter whose identifier answer the test delivers, from the thread it chooses.
struct HeldAnswerReporting final : platform::CrashReporting {
  // Records the calling thread beside the value, so the test can tell where the tag was set.
  void SetUserId(const std::string& userId) override {
    userIds.push_back(userId);
    setOn = std::this_thread::get_id();
  }
  bool RequestAdvertisingIdentifierAsync(std::function<void(const platform::AdvertisingIdAnswer&)> done) override {
    // Only stores the callback, and a later request overwrites an earlier one, so the test must
    // take or call it before asking again.
    pending = std::move(done);
    return true;
  }
  std::function<void(const platform::AdvertisingIdAnswer&)> pending;
  std::vector<std::string> userIds;
  std::thread::id setOn;
};

TEST(CrashTag, AnAnswerFromAnotherThreadIsTakenOnTheMainThreadAndNotAfterTheWorld) {
  // Declared outside both blocks because the platforms are given its address; it has to outlive
  // each rig.
  HeldAnswerReporting reporting;
  {
    CrashRig rig;
    // Swapped in before the first frame, so the request made during that frame reaches this
    // reporter.
    rig.world.platform().set_crashReporting(&reporting);
    rig.Decide(true, true);
    rig.world.Step();
    ASSERT_TRUE(reporting.pending);
    std::thread platformThread([&] { reporting.pending({"id-from-thread", true, ""}); });
    rig.world.Step();  // overlaps the platform's thread
    platformThread.join();
    // After the join the answer has certainly been handed over. This frame picks it up if the
    // overlapping one ran too early.
    rig.world.Step();
    EXPECT_EQ(reporting.userIds, std::vector<std::string>{"id-from-thread"});
    EXPECT_EQ(reporting.setOn, std::this_thread::get_id()) << "set on the main thread";
  }
  // A World ended while the answer was in flight: the answer goes nowhere.
  std::function<void(const platform::AdvertisingIdAnswer&)> late;
  {
    CrashRig rig;
    rig.world.platform().set_crashReporting(&reporting);
    rig.Decide(true, true);
    rig.world.Step();
    // Moved out so that the callback survives the rig, which is destroyed at the end of this
    // block.
    late = std::move(reporting.pending);
  }
  std::thread platformThread([&] { late({"too-late", true, ""}); });
  platformThread.join();
  // The one entry is the tag from the first block; the late answer added none.
  EXPECT_EQ(reporting.userIds.size(), 1u);
}

}  // namespace
