// The consent-gated analytics channels: send at once when ready, else queue and drain one event
// per frame with one sending task; the event layout of the analytics platform's channel; the
// Facebook channel that never delivers; the consent switch turned on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analytics_rig.h"
#include "consent_analytics/facebook_event_logger.h"
#include "consent_analytics/firebase_logger.h"
#include "remote_identity/firebase_initializer.h"

namespace {

std::string Text(const platform::AnalyticsParameter& p) {
  if (const auto* s = std::get_if<std::string>(&p.value)) return *s;
  if (const auto* i = std::get_if<int64_t>(&p.value)) return "int:" + std::to_string(*i);
  return "double";
}

// The analytics platform's channel on a phone whose platform becomes ready when the test says.
struct FirebaseRig : AnalyticsRig {
  static sim::DeviceOptions Unavailable() {
    sim::DeviceOptions o;
    o.analytics.dependencyResults = {platform::DependencyStatus::UnavailableMissing};
    return o;
  }
  explicit FirebaseRig(sim::DeviceOptions o = Unavailable(), bool ignoreConsent = true) : AnalyticsRig(std::move(o)) {
    world.CreateGameObject("FirebaseInitializer")->AddComponent<FirebaseInitializer>();
    logger = world.CreateGameObject("FirebaseLogger")->AddComponent<FirebaseLogger>([ignoreConsent](FirebaseLogger& f) {
      f.isIgnoreConsent = ignoreConsent;
    });
    world.Step();  // both start
  }
  // The next dependency check succeeds; steps until the main thread has heard of it.
  void MakeReady() {
    device.analytics().Configure({});
    bool ready = false;
    auto c = FirebaseInitializer::instance()->onFirebaseInitialized.Subscribe([&] { ready = true; });
    StepUntil([&] { return ready; });
    ASSERT_TRUE(ready);
  }
  std::vector<std::string> Delivered() {
    std::vector<std::string> names;
    for (const auto& e : device.analytics().events()) names.push_back(e.name);
    return names;
  }
  FirebaseLogger* logger = nullptr;
};

TEST(AnalyticsChannel, EventsBeforeReadinessLeaveOnePerFrameOldestFirstWithOneTask) {
  FirebaseRig rig;
  for (const char* name : {"a", "b", "c"}) rig.logger->LogEvent(name, {});
  EXPECT_TRUE(rig.logger->isQueueChecking());
  EXPECT_EQ(rig.logger->queue.size(), 3u);
  EXPECT_EQ(rig.log.Count("Start waiting for send queue!"), 1u) << "one sending task";
  EXPECT_EQ(rig.log.Count("Waiting to send queue not started"), 1u);

  rig.MakeReady();
  // Ready in this frame's tasks: the task sends one event per frame from here.
  std::vector<size_t> perFrame;
  for (int i = 0; i < 4; ++i) {
    perFrame.push_back(rig.Delivered().size());
    rig.world.Step();
  }
  EXPECT_EQ(rig.Delivered(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(perFrame.back(), 3u);
  for (size_t i = 1; i < perFrame.size(); ++i) EXPECT_LE(perFrame[i] - perFrame[i - 1], 1u) << "frame " << i;
  EXPECT_FALSE(rig.logger->isQueueChecking());
  EXPECT_TRUE(rig.log.Contains("Analytics [FirebaseLogger]: Events queue sended OK!"));
}

TEST(AnalyticsChannel, AnEventLoggedWhileReadyGoesAheadOfTheQueuedOnes) {
  FirebaseRig rig;
  rig.logger->LogEvent("old1", {});
  rig.logger->LogEvent("old2", {});
  rig.MakeReady();
  // The task may have sent the first already; the new one is sent inside its own call.
  const size_t before = rig.Delivered().size();
  ASSERT_LT(before, 2u);
  rig.logger->LogEvent("new", {});
  EXPECT_EQ(rig.Delivered().back(), "new");
  rig.StepUntil([&] { return !rig.logger->isQueueChecking(); });
  const std::vector<std::string> delivered = rig.Delivered();
  EXPECT_EQ(delivered.size(), 3u);
  EXPECT_EQ(delivered.back(), "old2") << "the queued ones follow in their order";
  // An event with an empty name (the one-argument form) goes like any other.
  rig.logger->LogEvent(FirebaseParameters{});
  EXPECT_EQ(rig.Delivered().back(), "");
}

TEST(AnalyticsChannel, WithoutDependencyWaitingEventsGoBeforeThePlatformIsReady) {
  AnalyticsRig rig(FirebaseRig::Unavailable());
  auto* logger = rig.world.CreateGameObject("FirebaseLogger")->AddComponent<FirebaseLogger>([](FirebaseLogger& f) {
    f.isDependencyResolve = false;
  });
  logger->SubmitScore(3, false);
  ASSERT_EQ(rig.device.analytics().events().size(), 1u);
  EXPECT_TRUE(logger->queue.empty());
}

TEST(AnalyticsChannel, FacebookQueuesEveryEventAndNeverDelivers) {
  AnalyticsRig rig;
  auto* facebook = rig.world.CreateGameObject("FacebookEventLogger")->AddComponent<FacebookEventLogger>();
  rig.world.Step();
  EXPECT_TRUE(rig.log.Contains("Analytics [FacebookEventLogger]: OnInitialization"));
  facebook->LogFacebookEvent("one", {{"x", int64_t{1}}});
  rig.world.StepSeconds(5);
  facebook->LogFacebookEvent("two", {});
  rig.world.StepSeconds(5);
  EXPECT_EQ(facebook->queue.size(), 2u);
  EXPECT_TRUE(facebook->isQueueChecking()) << "its task keeps polling for the life of the component";
  EXPECT_EQ(rig.log.Count("Start waiting for send queue!"), 1u);
  EXPECT_TRUE(rig.device.analytics().events().empty());
  EXPECT_EQ(rig.journal,
            (std::vector<std::string>{"queued FacebookEventLogger name=one", "queued FacebookEventLogger name=two"}));
}

// "level_complete": the two leading parameters, then the statistics in order, numbers in the
// device's number format.
TEST(FirebaseLoggerLayout, LevelCompleteParametersInOrderInTheDevicesNumberFormat) {
  struct Case {
    const char* separator;
    float time;
    const char* timeText;
  };
  const Case cases[] = {{".", 73.5f, "73.5"}, {",", 73.5f, "73,5"}, {".", 0.1f, "0.1"}, {".", 12.0f, "12"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeText);
    sim::DeviceOptions o;
    o.culture.decimalSeparator = c.separator;
    o.culture.groupSeparator = std::string(c.separator) == "," ? "." : ",";
    AnalyticsRig rig(o);
    auto* logger = rig.world.CreateGameObject("FirebaseLogger")->AddComponent<FirebaseLogger>([](FirebaseLogger& f) {
      f.isDependencyResolve = false;
    });
    logger->LogLevelComplete(12, c.time, "classic", "hard");
    const auto events = rig.device.analytics().events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "level_complete");
    std::vector<std::string> got;
    for (const auto& p : events[0].parameters) got.push_back(p.name + "=" + Text(p));
    EXPECT_EQ(got, (std::vector<std::string>{"item_id=int:0", "game_id=com.example.bubbles", "item_name=level_complete",
                                             "level=12", std::string("completition_time=") + c.timeText,
                                             "game_mode=classic", "difficulty=hard"}));
  }
}

TEST(FirebaseLoggerLayout, EmptyStatsStillCarryTheLeadingParameters) {
  AnalyticsRig rig;
  auto* logger = rig.world.CreateGameObject("FirebaseLogger")->AddComponent<FirebaseLogger>([](FirebaseLogger& f) {
    f.isDependencyResolve = false;
  });
  logger->SubmitCustomStats({}, "custom");
  logger->SubmitScoreAmount(7, 9, true);
  const auto events = rig.device.analytics().events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "custom");
  EXPECT_EQ(events[0].parameters.size(), 2u);
  ASSERT_EQ(events[1].parameters.size(), 4u);
  EXPECT_EQ(Text(events[1].parameters[2]), "7");
  EXPECT_EQ(Text(events[1].parameters[3]), "9");
}

// With the consent switch turned on a channel waits for the analytics decision and sends only
// while it is positive.
TEST(AnalyticsConsentSwitch, EventsWaitForAPositiveDecision) {
  sim::DeviceOptions o;  // the platform is ready at once: only the consent holds events back
  FirebaseRig rig(o, /*ignoreConsent=*/false);
  rig.StepUntil([] { return FirebaseInitializer::instance()->isFirebaseInitialized(); });
  rig.world.StepSeconds(1);
  EXPECT_FALSE(rig.log.Contains("Analytics [FirebaseLogger]: Initialization..."))
      << "set up only when the decision arrives";

  rig.logger->LogEvent("before", {});
  rig.world.StepSeconds(1);
  EXPECT_TRUE(rig.Delivered().empty());
  EXPECT_TRUE(rig.log.Contains("Wait consent.."));

  rig.consent->submitUserConsentAnalytics(false, false);
  rig.world.StepSeconds(1);
  rig.logger->LogEvent("refused", {});
  rig.world.StepSeconds(1);
  EXPECT_TRUE(rig.Delivered().empty()) << "nothing leaves under a refusal";
  EXPECT_EQ(rig.log.Count("Analytics [FirebaseLogger]: Initialization..."), 1u);

  rig.consent->submitUserConsentAnalytics(true, false);  // re-announced, now positive
  rig.world.StepSeconds(1);
  EXPECT_EQ(rig.Delivered(), (std::vector<std::string>{"before", "refused"}));
  rig.logger->LogEvent("now", {});
  EXPECT_EQ(rig.Delivered().back(), "now") << "sent at once while positive";
  EXPECT_EQ(rig.log.Count("Analytics [FirebaseLogger]: Initialization..."), 1u) << "set up once";
}

TEST(AnalyticsConsentSwitch, ADecisionAnnouncedBeforeTheChannelStartsIsTaken) {
  sim::DeviceOptions o;
  AnalyticsRig rig(o);
  rig.Decide(true, true);
  auto* logger = rig.world.CreateGameObject("FirebaseLogger")->AddComponent<FirebaseLogger>([](FirebaseLogger& f) {
    f.isIgnoreConsent = false;
    f.isDependencyResolve = false;
  });
  rig.world.Step();
  logger->LogEvent("x", {});
  EXPECT_EQ(rig.device.analytics().events().size(), 1u);
}

}  // namespace
