// Work of the main thread and of the platform thread at the same time. The simulated platform
// runs its completions on a worker thread; these tests hold that worker open (BeginDelivery ..
// FinishDelivery) while the main thread works too, so that a build with ThreadSanitizer sees
// every shared access of the two threads.

#include <gtest/gtest.h>

#include <string>

#include "remote_config_rig.h"

namespace {

constexpr int kKeys = 200;

remote_rig::Rig ImmediateRig(sim::FetchScript fetch, const remote_rig::Rig::Configure& configure = {}) {
  sim::SimAnalyticsOptions options = remote_rig::Options({{"continue_per_round", "7"}}, fetch);
  options.dependencyLatency = 0;
  options.fetchLatency = 0;
  return remote_rig::Rig(options, configure);
}

}  // namespace

TEST(RemoteConfigThreads, DefaultsRegisteredFromBothThreadsAtOnceAllReachTheClient) {
  std::vector<FirebaseRemoteDefaultData> sceneDefaults;
  for (int i = 0; i < kKeys; ++i) sceneDefaults.push_back({"scene_" + std::to_string(i), "scene"});
  sim::SimAnalyticsOptions options = remote_rig::Options({}, sim::FetchScript::NeverAnswers());
  options.dependencyLatency = 0;
  remote_rig::Rig rig(options, [&](FirebaseRemoteConfigController& c) { c.defaultData = sceneDefaults; });

  rig.world->RunFrames(3);
  ASSERT_EQ(rig.analytics.dependencyChecks().size(), 1u);
  // The platform thread now initialises the controller: it registers the scene's defaults.
  ASSERT_TRUE(rig.analytics.BeginDelivery());
  int readyPolls = 0;
  for (int i = 0; i < kKeys; ++i) {
    rig.remote->AddDefault("part_" + std::to_string(i), "part");
    rig.remote->AddDefault("scene_" + std::to_string(kKeys - 1 - i), "main");
    if (rig.initializer->isFirebaseInitialized()) ++readyPolls;
    (void)rig.remote->GetValue<int>("part_0", 0);
  }
  rig.analytics.FinishDelivery();

  const platform::RemoteDefaults defaults = rig.remote->defaults();
  EXPECT_EQ(defaults.size(), 2u * kKeys + 3u);
  EXPECT_EQ(rig.analytics.defaults(), defaults) << "the last hand-over carried every registration";
  EXPECT_TRUE(rig.initializer->isFirebaseInitialized());
  EXPECT_LE(readyPolls, kKeys);
  EXPECT_EQ(rig.analytics.fetchRequests().size(), 1u);
}

TEST(RemoteConfigThreads, TheFetchCompletionReachesTheMainThreadThroughTheUpdatedFlag) {
  remote_rig::Rig rig = ImmediateRig(sim::FetchScript::Success());
  int updates = 0;
  const engine::Connection updated = rig.remote->onUpdated.Subscribe([&] { ++updates; });
  rig.world->RunFrames(4);
  ASSERT_EQ(rig.analytics.fetchRequests().size(), 1u);
  ASSERT_FALSE(rig.remote->isUpdated());

  ASSERT_TRUE(rig.analytics.BeginDelivery());
  for (int i = 0; i < kKeys; ++i) {
    rig.remote->AddDefault("late_" + std::to_string(i), "1");
    (void)rig.remote->isUpdated();
    (void)rig.remote->GetValue<int>("continue_per_round", 0);
  }
  rig.analytics.FinishDelivery();
  EXPECT_TRUE(rig.remote->isUpdated());
  EXPECT_EQ(updates, 0) << "listeners hear of it on the main thread only";
  rig.world->Step();
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(rig.remote->GetValue<int>("continue_per_round", 0), 7);
}
