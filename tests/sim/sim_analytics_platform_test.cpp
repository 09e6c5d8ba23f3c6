/*
 * Exercises the simulated analytics platform: scripted answers to dependency checks and
 * remote-config fetches, and the recording of logged events. Requests only schedule a completion;
 * stepping the attached world moves time on and delivers it, so the tests ask, step past the
 * latency and then look at the result. The last test reaches the same platform through a whole
 * simulated device instead of the fixture.
 */
#include "sim/sim_analytics_platform.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "engine/world.h"
#include "platform/platform.h"
#include "sim/device.h"

namespace {

using platform::DependencyStatus;

// Attaching happens in the constructor body because world is declared after analytics and is not
// yet built while analytics is being initialised. The same order means that world is destroyed
// first.
struct Fixture {
  explicit Fixture(sim::SimAnalyticsOptions options) : analytics(std::move(options)) { analytics.Attach(world); }
  sim::SimAnalyticsPlatform analytics;
  engine::World world;
};

}  // namespace

// The first question is asked at 0 s and falls due at 0.5 s; the other two are asked at 0.25 s and
// fall due at 0.75 s. Stepping to 0.55 s therefore delivers one answer, and stepping to 1.05 s
// delivers all three. The two scripted results are used in order, so the third question gets the
// second result again.
TEST(SimAnalyticsPlatform, AnswersAfterTheirLatencyOnAnotherThreadWithTheLastResultRepeating) {
  sim::SimAnalyticsOptions options;
  options.dependencyResults = {DependencyStatus::UnavailableMissing, DependencyStatus::Available};
  options.dependencyLatency = 0.5;
  Fixture f(options);
  const std::thread::id main = std::this_thread::get_id();
  std::vector<std::pair<DependencyStatus, double>> answers;
  // It starts true and can only turn false, so it means something only together with the check
  // that three answers arrived.
  bool offMain = true;
  auto ask = [&] {
    f.analytics.CheckAndFixDependenciesAsync([&](DependencyStatus s) {
      offMain = offMain && std::this_thread::get_id() != main;
      answers.push_back({s, f.world.realtimeSinceStartup()});
    });
  };
  ask();
  f.world.StepSeconds(0.25);
  ask();
  ask();
  EXPECT_TRUE(answers.empty()) << "never inside the call";
  f.world.StepSeconds(0.3);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].first, DependencyStatus::UnavailableMissing);
  // Answers are delivered on a frame, so the time may be off by up to one frame at 60 per second.
  EXPECT_NEAR(answers[0].second, 0.5, 1.0 / 60);
  f.world.StepSeconds(0.5);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[1].first, DependencyStatus::Available);
  EXPECT_EQ(answers[2].first, DependencyStatus::Available) << "the last result repeats";
  EXPECT_TRUE(offMain);
  EXPECT_EQ(f.analytics.pendingCount(), 0u);
}

TEST(SimAnalyticsPlatform, FetchedValuesWaitForActivationAndInfoTellsEachScript) {
  sim::SimAnalyticsOptions options;
  options.remoteValues = {{"n", "12"}, {"ratio", "0.5"}, {"on", "Yes"}};
  options.fetchLatency = 0.1;
  // Each fetch takes the next script, so the three calls below are throttled, successful and
  // unanswered in that order.
  options.fetchResults = {sim::FetchScript::Throttled(engine::DateTime::FromCivil(2026, 1, 2)),
                          sim::FetchScript::Success(), sim::FetchScript::NeverAnswers()};
  Fixture f(options);
  // Defaults may have different types, yet every value can be read in several forms: the string 3
  // reads as the number 3, and the boolean false as the text "false".
  f.analytics.SetDefaultsAsync({{"n", std::string("3")}, {"flag", false}});
  EXPECT_EQ(f.analytics.Keys(), (std::vector<std::string>{"flag", "n"}));
  EXPECT_EQ(f.analytics.GetValue("n").longValue, 3);
  EXPECT_EQ(f.analytics.GetValue("n").source, platform::ValueSource::Default);
  EXPECT_EQ(f.analytics.GetValue("flag").stringValue, "false");
  EXPECT_EQ(f.analytics.GetValue("missing").source, platform::ValueSource::Static);

  std::vector<platform::FetchOutcome> outcomes;
  auto fetch = [&] { f.analytics.FetchAsync(0, [&](platform::FetchOutcome o) { outcomes.push_back(o); }); };
  fetch();
  // The status turns to Pending within the call, before any time has passed.
  EXPECT_EQ(f.analytics.Info().lastFetchStatus, platform::LastFetchStatus::Pending);
  f.world.StepSeconds(0.2);
  // The outcome says only that the fetch faulted; the throttling and its end time have to be read
  // from Info.
  ASSERT_EQ(outcomes, std::vector<platform::FetchOutcome>{platform::FetchOutcome::Faulted});
  EXPECT_EQ(f.analytics.Info().lastFetchFailureReason, platform::FetchFailureReason::Throttled);
  EXPECT_EQ(f.analytics.Info().throttledEndTime, engine::DateTime::FromCivil(2026, 1, 2));

  fetch();
  f.world.StepSeconds(0.2);
  EXPECT_EQ(f.analytics.Info().lastFetchStatus, platform::LastFetchStatus::Success);
  EXPECT_EQ(f.analytics.GetValue("n").longValue, 3) << "fetched values are not active yet";
  f.analytics.ActivateAsync();
  const platform::RemoteConfigValue n = f.analytics.GetValue("n");
  EXPECT_EQ(n.longValue, 12);
  EXPECT_EQ(n.source, platform::ValueSource::Remote);
  EXPECT_DOUBLE_EQ(f.analytics.GetValue("ratio").doubleValue, 0.5);
  EXPECT_TRUE(f.analytics.GetValue("on").booleanValue);
  // Activation merges the fetched values with the defaults: n changes from 3 to 12, while flag,
  // which was not fetched, remains.
  EXPECT_EQ(f.analytics.Keys(), (std::vector<std::string>{"flag", "n", "on", "ratio"}));

  fetch();
  f.world.StepSeconds(5);
  EXPECT_EQ(outcomes.size(), 2u) << "a fetch that never answers never completes";
  EXPECT_EQ(f.analytics.Info().lastFetchStatus, platform::LastFetchStatus::Pending);
}

TEST(SimAnalyticsPlatform, FailsLoudlyWithoutAWorldOrAScriptAndSurvivesARaisingCompletion) {
  // This platform is never attached to a world, so it has no clock to deliver an answer by and
  // must throw rather than drop the request.
  sim::SimAnalyticsPlatform detached;
  EXPECT_THROW(detached.CheckAndFixDependenciesAsync([](DependencyStatus) {}), std::logic_error);
  EXPECT_THROW(detached.FetchAsync(0, [](platform::FetchOutcome) {}), std::logic_error);
  sim::SimAnalyticsOptions empty;
  empty.fetchResults.clear();
  EXPECT_THROW(detached.Configure(empty), std::invalid_argument);

  sim::SimAnalyticsOptions options;
  // Even with zero latency the answer waits for the next step, so a single Step below delivers
  // both completions.
  options.dependencyLatency = 0;
  Fixture f(options);
  engine::LogCapture log(f.world.log());
  int later = 0;
  // The raising completion is queued first on purpose: the later one must still run, and the error
  // must end up in the log instead of escaping from Step.
  f.analytics.CheckAndFixDependenciesAsync([](DependencyStatus) { throw std::runtime_error("boom"); });
  f.analytics.CheckAndFixDependenciesAsync([&](DependencyStatus) { ++later; });
  f.world.Step();
  EXPECT_EQ(later, 1);
  EXPECT_TRUE(log.Contains("SimAnalyticsPlatform: a completion raised: boom"));
}

TEST(SimAnalyticsPlatform, TheDeviceProvidesItAndItRecordsEvents) {
  sim::DeviceOptions options;
  options.analytics.dependencyResults = {DependencyStatus::UnavailableUpdating};
  sim::Device device(options);
  platform::AnalyticsPlatform& analytics = device.world().platform().analytics();
  // Comparing addresses shows that the app's interface and the device's accessor are one object,
  // so events logged through the first can be read through the second.
  EXPECT_EQ(&analytics, &device.analytics());

  device.world().StepSeconds(2);
  const platform::AnalyticsParameter params[] = {{"level", int64_t{12}}, {"mode", std::string("hard")}};
  analytics.LogEvent("level_complete", params);

  std::optional<DependencyStatus> status;
  analytics.CheckAndFixDependenciesAsync([&](DependencyStatus s) { status = s; });
  device.world().StepSeconds(1);
  EXPECT_EQ(status, DependencyStatus::UnavailableUpdating) << "the device's options reach the fake";

  const auto events = device.analytics().events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "level_complete");
  ASSERT_EQ(events[0].parameters.size(), 2u);
  // std::get throws if the variant holds another type, so this also checks that the parameter kept
  // the type it was logged with.
  EXPECT_EQ(std::get<int64_t>(events[0].parameters[0].value), 12);
  EXPECT_EQ(std::get<std::string>(events[0].parameters[1].value), "hard");
  // The event is stamped when it is logged, at 2 s, although the world has reached 3 s by the time
  // it is read.
  EXPECT_NEAR(events[0].time, 2.0, 1.0 / 60);
}
