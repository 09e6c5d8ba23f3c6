// What the services subscribe to on the platform must end with their World, also when it ends
// without hooks (the app killed), and service callbacks raised on other threads must never
// reach a scene object off the main thread, nor one that has gone.

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ads/ad_networks_manager_cap.h"
#include "ads/ad_networks_manager_conts.h"
#include "ads/ads_events.h"
#include "ads/ads_rig.h"
#include "consent_analytics/gdpr_consent.h"
#include "platform/game_template.h"
#include "test_support.h"

namespace {

using ads_test::AdsRig;
using testing_support::MediationEvents;

// Every handler on the game template's calls into the system.
size_t TemplateHandlers(const platform::GameTemplate& t) {
  return t.onGameStatusChanged.size() + t.onMenuManagerStarted.size() + t.onRewardedAdsButton.size();
}

// Every handler on the events of the platform services that outlive the World.
size_t PlatformHandlers(sim::Device& device) {
  platform::MediationService& m = device.mediation();
  const auto fullscreen = [](const platform::FullscreenAdEvents& e) {
    return e.onAdLoaded.size() + e.onAdLoadFailed.size() + e.onAdDisplayed.size() + e.onAdDisplayFailed.size() +
           e.onAdClicked.size() + e.onAdHidden.size() + e.onAdRevenuePaid.size();
  };
  const platform::BannerAdEvents& b = m.bannerEvents;
  return m.onInitialized.size() + fullscreen(m.interstitialEvents) + fullscreen(m.rewardedEvents) +
         m.rewardedEvents.onAdReceivedReward.size() + b.onAdLoaded.size() + b.onAdLoadFailed.size() +
         b.onAdClicked.size() + b.onAdExpanded.size() + b.onAdCollapsed.size() + b.onAdRevenuePaid.size() +
         m.mrecEvents.onAdRevenuePaid.size() + TemplateHandlers(device.gameTemplate());
}

struct TeardownCase {
  const char* what;
  // Builds the service in the rig's World and runs until it has subscribed.
  std::function<void(AdsRig&)> build;
};

class ServiceTeardown : public ::testing::TestWithParam<TeardownCase> {};

TEST_P(ServiceTeardown, NoHandlerIsLeftOnThePlatformWhenTheWorldEndsWithoutHooks) {
  AdsRig rig;
  GetParam().build(rig);
  ASSERT_GT(PlatformHandlers(rig.device), 0u) << "the case subscribes";
  rig.device.EndWorld();
  EXPECT_EQ(PlatformHandlers(rig.device), 0u);
  // Raised after the end, as a late service answer would be: reaches nobody.
  MediationEvents::Raise(rig.device.mediation().interstitialEvents.onAdRevenuePaid, std::string(ads_test::kInter),
                         platform::AdImpression{});
}

INSTANTIATE_TEST_SUITE_P(
    Services, ServiceTeardown,
    ::testing::Values(
        TeardownCase{"manager and its units, started and loaded",
                     [](AdsRig& rig) {
                       rig.AddManager();
                       ASSERT_TRUE(rig.StartAndLoad());
                     }},
        TeardownCase{"cap manager",
                     [](AdsRig& rig) {
                       rig.AddManager();
                       rig.world.CreateGameObject("AdNetworksManagerCap")
                           ->AddComponent<AdNetworks::AdNetworksManagerCap>();
                       rig.world.RunFrames(2);
                     }},
        TeardownCase{"ads events",
                     [](AdsRig& rig) {
                       rig.world.CreateGameObject("AdsEvents")->AddComponent<AdsEvents>();
                       rig.world.RunFrames(2);
                     }},
        TeardownCase{"consent and the manager its start asks",
                     [](AdsRig& rig) {
                       rig.AddManager([](AdNetworksManager& m) { m.autoInitialize = false; });
                       rig.world.CreateGameObject("GDPRConsent")->AddComponent<GDPRConsent>();
                       rig.world.StepSeconds(3);
                     }},
        TeardownCase{"rewarded entry point",
                     [](AdsRig& rig) {
                       rig.world.CreateGameObject("AdNetworksManagerConts")->AddComponent<AdNetworksManagerConts>();
                       rig.world.RunFrames(2);
                     }},
        TeardownCase{"the whole start-up scene, after a while of play",
                     [](AdsRig& rig) {
                       rig.device.Boot();
                       rig.world.StepSeconds(60);
                     }}),
    [](const ::testing::TestParamInfo<TeardownCase>& param) {
      std::string name;
      for (const char* c = param.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

// Threads of the services raise their callbacks while frames run and while the World is
// destroyed: the handlers hand them to the main thread, which drops them once the World has
// ended. Clean under AddressSanitizer and ThreadSanitizer.
TEST(ServiceCallbackThreads, CallbacksRaisedOnOtherThreadsWhileTheWorldEndsReachNothingThatHasGone) {
  AdsRig rig;
  rig.device.Boot();
  rig.world.StepSeconds(20);
  AdNetworksManager* manager = AdNetworksManager::instance();
  ASSERT_TRUE(manager && manager->IsInitialized());
  const size_t sentBefore = rig.log.Count("Send ad_impression");

  platform::MediationService& service = rig.device.mediation();
  // Before the end the threads raise one round per frame; from just before it they raise freely,
  // through the World's destruction, until the main thread has seen them raise after it.
  std::atomic<int> frames{0};
  std::atomic<bool> ending{false};
  std::atomic<bool> ended{false};
  std::atomic<int> rounds{0};
  std::atomic<int> roundsAfterEnd{0};
  auto raise = [&](int seed) {
    const std::string other = "elsewhere-" + std::to_string(seed);
    platform::AdImpression impression;
    impression.adFormat = "INTER";
    for (;;) {
      MediationEvents::Raise(service.interstitialEvents.onAdRevenuePaid, std::string(ads_test::kInter), impression);
      MediationEvents::Raise(service.bannerEvents.onAdLoaded, other);
      MediationEvents::Raise(service.interstitialEvents.onAdDisplayed, other);
      MediationEvents::Raise(service.rewardedEvents.onAdLoadFailed, other, platform::AdError{});
      MediationEvents::Raise(service.onInitialized, platform::MediationConfiguration{});
      rounds.fetch_add(1);
      if (ended.load()) {
        if (roundsAfterEnd.fetch_add(1) >= 300) return;
      } else if (!ending.load()) {
        const int frame = frames.load();
        while (frames.load() == frame && !ending.load()) std::this_thread::yield();
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) threads.emplace_back(raise, t);
  while (rounds.load() < 3) std::this_thread::yield();
  // Frames run while the callbacks arrive: what was posted runs on the main thread.
  for (int frame = 0; frame < 30; ++frame) {
    rig.world.Step();
    frames.fetch_add(1);
  }
  const size_t sent = rig.log.Count("Send ad_impression");
  ending.store(true);
  rig.device.EndWorld();
  ended.store(true);
  for (std::thread& t : threads) t.join();
  EXPECT_GT(sent, sentBefore) << "the revenue raised on the threads was reported from the main thread";
  EXPECT_EQ(PlatformHandlers(rig.device), 0u);
}

// The app killed at any instant of a first launch while the services deliver from their own
// threads: the World ends without hooks with loads, fetches and requests in flight, the delivery
// threads go on raising into a World that has gone, and nothing is left subscribed. Clean under
// AddressSanitizer and ThreadSanitizer at every instant.
TEST(ServiceCallbackThreads, AFirstLaunchKilledAtAnyInstantLeavesNothingBehind) {
  for (int frames = 0; frames <= 1500; frames += 37) {
    SCOPED_TRACE("killed after " + std::to_string(frames) + " frames");
    sim::DeviceOptions options = ads_test::FastOptions();
    options.concurrentDelivery = true;
    AdsRig rig(options);
    // A session listener: the delivery threads stamp what they report with the session clock.
    std::atomic<size_t> reported{0};
    rig.device.events().AddListener([&reported](const sim::SessionEvent&) { ++reported; });
    rig.device.Boot();
    rig.world.RunFrames(frames);
    rig.device.EndWorld();
    EXPECT_EQ(PlatformHandlers(rig.device), 0u);
    // What the delivery threads still held has run, into nobody.
    rig.device.QuiesceDeliveries();
    EXPECT_EQ(PlatformHandlers(rig.device), 0u);
  }
}

// A service answer on its way to the main thread when the unit is disposed belongs to the unit's
// earlier life: the disposed unit stays at none.
TEST(ServiceCallbackThreads, AnAnswerInFlightWhenTheUnitIsDisposedIsDropped) {
  AdsRig rig(ads_test::kWithManager);
  ASSERT_TRUE(rig.RunUntilLoaded());
  AdNetworks::AdUnit* unit = rig.inter();
  std::thread([&] {
    MediationEvents::Raise(rig.device.mediation().interstitialEvents.onAdLoaded, std::string(ads_test::kInter));
  }).join();
  unit->Dispose();
  ASSERT_EQ(unit->loadStatus(), ads_test::Status::none);
  rig.world.Step();
  EXPECT_EQ(unit->loadStatus(), ads_test::Status::none);
}

}  // namespace
