// The show-cap wrapper on the simulated device, in front of the real manager: counter keys,
// the daily interstitial cap and its wipe at the UTC day change, the banner cap and the fixed
// banner guard, and the forced wipe by the space key.

#include "ads/ad_networks_manager_cap.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ads/ads_rig.h"
#include "foundation/player_prefs_manager.h"
#include "remote_identity/firebase_initializer.h"
#include "remote_identity/firebase_remote_config_controller.h"
#include "remote_identity/remote_config_rig.h"

namespace {

using AdNetworks::AdNetworksManagerCap;
using ads_test::kBanner;
using ads_test::kInter;
using ads_test::kRewarded;

// The counter keys of the rig's units.
const std::string kInterCounter = AdNetworksManagerCap::GetSaveIdentifier(kInter);
const std::string kBannerCounter = AdNetworksManagerCap::GetSaveIdentifier(kBanner);
const std::string kRewardedCounter = AdNetworksManagerCap::GetSaveIdentifier(kRewarded);

// Noon: no day change of its own during a test.
const engine::DateTime kNoon = engine::DateTime::FromCivil(2026, 3, 10, 12, 0, 0);

struct CapRigOptions {
  std::map<std::string, std::string> remote;
  // Ten minutes before a UTC midnight.
  engine::DateTime clockStart = engine::DateTime::FromCivil(2026, 3, 10, 23, 50, 0);
  double bannerRefreshSeconds = 1000;
  // The service raises its events from another thread.
  bool backgroundDelivery = false;
  // ... that runs alongside the frames, settled at each frame's end.
  bool concurrentDelivery = false;
  // The cap manager's isForceWipeKeyEnabled; its default when empty.
  std::optional<bool> forceWipeKey = std::nullopt;
};

sim::DeviceOptions DeviceFor(const CapRigOptions& o) {
  sim::DeviceOptions d = ads_test::FastOptions();
  d.clockStart = o.clockStart;
  d.analytics.remoteValues = o.remote;
  d.mediation.defaultUnit.bannerRefreshSeconds = o.bannerRefreshSeconds;
  d.mediation.backgroundDelivery = o.backgroundDelivery;
  d.concurrentDelivery = o.concurrentDelivery;
  d.settleDeliveriesEachFrame = o.concurrentDelivery;
  return d;
}

// Remote configuration, the manager, and the cap manager registered as the main controller;
// started, with the remote values fetched and every unit loaded.
struct CapRig : ads_test::AdsRig {
  explicit CapRig(const CapRigOptions& o = {}, const std::function<void()>& beforeCap = {}) : AdsRig(DeviceFor(o)) {
    world.CreateGameObject("FirebaseInitializer")->AddComponent<FirebaseInitializer>();
    remote = world.CreateGameObject("FirebaseRemoteConfigController")->AddComponent<FirebaseRemoteConfigController>();
    AddManager();
    if (beforeCap) beforeCap();
    cap = world.CreateGameObject("AdNetworksManagerCap")
              ->AddComponent<AdNetworksManagerCap>([&](AdNetworksManagerCap& c) {
                c.isMainAdsController = true;
                if (o.forceWipeKey) c.isForceWipeKeyEnabled = *o.forceWipeKey;
              });
    EXPECT_TRUE(RunUntil([&] { return remote->isUpdated(); }, 10));
    EXPECT_TRUE(StartAndLoad());
  }

  // Shows an interstitial through the main controller and runs until it has closed and the unit
  // has loaded again (or a few seconds when the show is refused).
  void ShowInter(int& closed) {
    AdNetworksManager::Current()->ShowInterstitial([&closed] { ++closed; }, "");
    world.StepSeconds(7);
    ASSERT_TRUE(RunUntil([&] { return AllLoaded(); }, 5));
  }

  // Shows a rewarded video through the main controller and runs until it has closed and the unit
  // has loaded again (or a few seconds when the show is refused).
  void ShowRewarded(std::vector<bool>& rewards) {
    AdNetworksManager::Current()->ShowRewardedVideo([&rewards](bool earned) { rewards.push_back(earned); }, "", false,
                                                    "", {});
    world.StepSeconds(7);
    ASSERT_TRUE(RunUntil([&] { return AllLoaded(); }, 5));
  }

  // Whether the banner is on screen at the service.
  bool BannerVisible() {
    const std::optional<sim::SimBannerState> state = device.mediation().banner(kBanner);
    return state && state->visible;
  }

  int Counter(const std::string& key) { return PlayerPrefsManagerCached::GetInt(key, 0); }

  FirebaseRemoteConfigController* remote = nullptr;
  AdNetworksManagerCap* cap = nullptr;
};

TEST(AdNetworksManagerCap, CounterKeyTakesFirstSecondLastAndSecondToLastCharacter) {
  const struct {
    const char* id;
    const char* key;
  } cases[] = {
      {"abXYcd", "cnt_abdc"}, {"abZZcd", "cnt_abdc"},  // same four characters: one shared counter
      {"ab", "cnt_abba"},                              // shortest id that has its own key
      {"abc", "cnt_abcb"},    {"a", "cnt_unknown"},   {"", "cnt_unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(AdNetworksManagerCap::GetSaveIdentifier(c.id), c.key) << c.id;
}

TEST(AdNetworksManagerCap, ThirdInterstitialOfTheDayIsRefusedAtRemoteCapTwoUntilTheUtcDayChanges) {
  CapRig rig({.remote = {{std::string("adShowCap_") + kInter, "2"}}});
  ASSERT_EQ(AdNetworksManager::Current(), rig.cap);

  int closed = 0;
  rig.ShowInter(closed);
  rig.ShowInter(closed);
  EXPECT_EQ(rig.ShowsAtService(kInter), 2);
  EXPECT_EQ(closed, 2);
  EXPECT_EQ(rig.Counter(kInterCounter), 2);
  EXPECT_NE(PlayerPrefsManager::GetString(AdNetworksManagerCap::KEY_KEYSCACHELIST, "").find(kInterCounter),
            std::string::npos);
  EXPECT_FALSE(rig.cap->IsInterstitialLoaded(""));

  rig.ShowInter(closed);
  EXPECT_EQ(rig.ShowsAtService(kInter), 2) << "the third show must not reach the service";
  EXPECT_EQ(closed, 2) << "a refused show never calls its close callback";
  EXPECT_TRUE(rig.log.Contains(std::string("###ADSCOUNTER Can't show inter ") + kInter + " cuz cap 2"));

  // Past the UTC midnight (the clock started at 23:50), the next gated request wipes the day.
  rig.world.StepSeconds(600, 0.5);
  ASSERT_EQ(rig.world.clock().UtcNow().day(), 11);
  EXPECT_TRUE(rig.cap->IsInterstitialLoaded(""));
  EXPECT_FALSE(PlayerPrefsManagerCached::HasKey(kInterCounter));
  rig.ShowInter(closed);
  EXPECT_EQ(rig.ShowsAtService(kInter), 3);
  EXPECT_EQ(closed, 3);
  EXPECT_EQ(rig.Counter(kInterCounter), 1);
}

TEST(AdNetworksManagerCap, ReadCapCountTellsWhereTheCapCameFrom) {
  using enum RemoteValueSource;
  constexpr int kDefault = AdNetworksManagerCap::CAP_DEFAULT;
  struct Case {
    const char* unit;
    int cap;
    RemoteValueSource source;
    bool logsError;
  };
  const Case cases[] = {
      {"remote-two", 2, Remote, false},
      {"remote-zero", 0, Remote, false},  // a configured 0 is a cap, not a missing one
      {"registered-five", 5, RegisteredDefault, false},
      {"unknown", kDefault, CallerDefault, false},
      {"remote-letters", kDefault, CallerDefault, true},
      {"remote-minus-zero", kDefault, CallerDefault, true},  // a count has no sign but '+'
  };
  remote_rig::Rig rig(remote_rig::Options({{"adShowCap_remote-two", "2"},
                                           {"adShowCap_remote-zero", "0"},
                                           {"adShowCap_remote-letters", "abc"},
                                           {"adShowCap_remote-minus-zero", "-0"}}));
  rig.remote->AddDefault("adShowCap_registered-five", "5");
  ASSERT_TRUE(rig.RunUntilUpdated());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    const RemoteRead<int> read = AdNetworksManagerCap::ReadCapCount(c.unit);
    EXPECT_EQ(read.value, c.cap);
    EXPECT_EQ(read.source, c.source);
    EXPECT_EQ(rig.log->Contains(std::string("adShowCap_") + c.unit + " is not a count"), c.logsError);
  }
}

TEST(AdNetworksManagerCap, CapIsPerUnitAndABadRemoteCapFallsBackToTheDefault) {
  // A cap of 0 for another unit must not touch this one; letters are not a cap of 0.
  CapRig rig({.remote = {{"adShowCap_other-unit", "0"}, {std::string("adShowCap_") + kInter, "abc"}}});
  int closed = 0;
  rig.ShowInter(closed);
  rig.ShowInter(closed);
  EXPECT_EQ(rig.ShowsAtService(kInter), 2);
  EXPECT_TRUE(rig.log.Contains("cap: " + std::to_string(AdNetworksManagerCap::CAP_DEFAULT)));
}

TEST(AdNetworksManagerCap, BannerPastItsCapHidesAllBannersButShowBannerStillPasses) {
  CapRig rig({.remote = {{std::string("adShowCap_") + kBanner, "5"}},
              .clockStart = engine::DateTime::FromCivil(2026, 3, 10, 12, 0, 0),
              .bannerRefreshSeconds = 2});
  AdNetworksManager::Current()->ShowBanner("", "", false);
  rig.world.Step();
  ASSERT_TRUE(rig.BannerVisible());

  // The creation load counts once; refreshes count too. Five loads stay within the cap.
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Counter(kBannerCounter) == 5; }, 30));
  EXPECT_TRUE(rig.BannerVisible());
  EXPECT_FALSE(rig.log.Contains("Hide banner"));

  ASSERT_TRUE(rig.RunUntil([&] { return rig.Counter(kBannerCounter) == 6; }, 10));
  rig.world.Step();
  EXPECT_FALSE(rig.BannerVisible());
  EXPECT_TRUE(rig.log.Contains(std::string("###ADSCOUNTER Hide banner ") + kBanner + " due to its cap! 5"));

  // The remote cap does not refuse banner shows; only the fixed guard does.
  AdNetworksManager::Current()->ShowBanner("", "", false);
  rig.world.Step();
  EXPECT_TRUE(rig.log.Contains(std::string("###ADSCOUNTER Showing banner ") + kBanner + " with counter 6 ... cap: 5"));
  EXPECT_TRUE(rig.BannerVisible());
}

TEST(AdNetworksManagerCap, BannerShowIsRefusedFromCounter999WhateverTheRemoteCap) {
  const struct {
    int counter;
    bool shown;
  } cases[] = {{998, true}, {999, false}, {5000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counter);
    CapRig rig;
    PlayerPrefsManagerCached::SetInt(kBannerCounter, c.counter);
    rig.cap->ShowBanner("", "", false);
    rig.world.Step();
    EXPECT_EQ(rig.BannerVisible(), c.shown);
    EXPECT_EQ(rig.log.Contains(std::string("###ADSCOUNTER Can't show banner ") + kBanner + " cuz cap " +
                               std::to_string(AdNetworksManagerCap::CAP_DEFAULT)),
              !c.shown);
  }
}

TEST(AdNetworksManagerCap, BannerShowWaitsForTheManagerAndRetriesEveryThreeSeconds) {
  sim::DeviceOptions d = ads_test::FastOptions();
  ads_test::AdsRig rig(d);
  rig.AddManager();
  auto* cap = rig.world.CreateGameObject("AdNetworksManagerCap")->AddComponent<AdNetworksManagerCap>();
  rig.world.Step();
  cap->ShowBanner("", "", false);
  rig.world.StepSeconds(2.5);
  EXPECT_FALSE(rig.log.Contains("###ADSCOUNTER Showing banner"));
  ASSERT_TRUE(rig.StartAndLoad());
  ASSERT_TRUE(rig.RunUntil([&] { return rig.manager->IsBannerShowing(); }, 7));
  EXPECT_EQ(rig.log.Count("###ADSCOUNTER Showing banner"), 1u);
}

// The space-key wipe is a testers' shortcut: a setting, on by default in development builds only.
TEST(AdNetworksManagerCap, ReleasingSpaceWipesAllCountersAtTheNextCheckOnlyWithTheSettingOn) {
  EXPECT_EQ(AdNetworksManagerCap().isForceWipeKeyEnabled, engine::kDevelopmentBuild);
  struct Case {
    const char* name;
    std::optional<bool> setting;
    bool wipes;
  };
  const Case cases[] = {
      {"setting on", true, true},
      {"setting off", false, false},
      {"this build's default", std::nullopt, engine::kDevelopmentBuild},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Noon: no day change of its own during the test.
    CapRig rig(
        {.remote = {}, .clockStart = engine::DateTime::FromCivil(2026, 3, 10, 12, 0, 0), .forceWipeKey = c.setting});
    int closed = 0;
    rig.ShowInter(closed);
    ASSERT_EQ(rig.Counter(kInterCounter), 1);
    PlayerPrefsManagerCached::SetInt("cnt_other", 7);  // a key not in the cache list is not ours
    const engine::DateTime lastWipe = PlayerPrefsManager::GetDateTime(AdNetworksManagerCap::KEY_LAST_RESET);

    rig.world.input().PressKey(AdNetworksManagerCap::KEY_FORCE_WIPE);
    rig.world.Step();
    rig.world.input().ReleaseKey(AdNetworksManagerCap::KEY_FORCE_WIPE);
    rig.world.Step();
    EXPECT_EQ(rig.Counter(kInterCounter), 1) << "the wipe waits for the next check";

    const size_t wipesBefore = rig.log.Count("###ADSCOUNTER Wipe");
    rig.world.StepSeconds(121, 0.5);
    EXPECT_EQ(rig.log.Count("###ADSCOUNTER Wipe"), wipesBefore + (c.wipes ? 1 : 0));
    EXPECT_EQ(PlayerPrefsManagerCached::HasKey(kInterCounter), !c.wipes);
    EXPECT_EQ(PlayerPrefsManager::HasKey(AdNetworksManagerCap::KEY_KEYSCACHELIST), !c.wipes);
    EXPECT_EQ(PlayerPrefsManagerCached::GetInt("cnt_other", 0), 7);
    if (c.wipes) {
      EXPECT_EQ(PlayerPrefsManager::GetDateTime(AdNetworksManagerCap::KEY_LAST_RESET).dayNumber(),
                rig.world.clock().UtcNow().dayNumber());
    } else {
      EXPECT_EQ(PlayerPrefsManager::GetDateTime(AdNetworksManagerCap::KEY_LAST_RESET).ticks, lastWipe.ticks);
    }
  }
}

TEST(AdNetworksManagerCap, UnreadableLastWipeTimeWipesAndIsRewritten) {
  CapRig rig({}, [] {
    PlayerPrefsManagerCached::SetInt(kInterCounter, 50);
    PlayerPrefsManager::SetString(AdNetworksManagerCap::KEY_KEYSCACHELIST, std::string(",") + kInterCounter + ",");
    PlayerPrefsManager::SetString(std::string(AdNetworksManagerCap::KEY_LAST_RESET) + "_dt", "yesterday");
  });
  EXPECT_FALSE(PlayerPrefsManagerCached::HasKey(kInterCounter));
  EXPECT_NO_THROW(PlayerPrefsManager::GetDateTime(AdNetworksManagerCap::KEY_LAST_RESET));
  EXPECT_TRUE(rig.cap->IsInterstitialLoaded(""));
}

TEST(AdNetworksManagerCap, RewardedPastItsCapIsNotLoadedAndItsShowIsRefusedWithoutAnAnswer) {
  CapRig rig({.remote = {{std::string("adShowCap_") + kRewarded, "1"}}, .clockStart = kNoon});
  AdNetworks::IAdnetworksManager* current = AdNetworksManager::Current();
  ASSERT_EQ(current, rig.cap);

  // Below the cap both pass and the show reaches the service.
  EXPECT_TRUE(current->RewardedVideoLoaded(""));
  EXPECT_TRUE(rig.log.Contains("###ADSCOUNTER Rewarded is True"));
  std::vector<bool> rewards;
  rig.ShowRewarded(rewards);
  EXPECT_TRUE(
      rig.log.Contains(std::string("###ADSCOUNTER Showing rewardedVideo ") + kRewarded + " with counter 0 ... cap: 1"));
  EXPECT_EQ(rig.ShowsAtService(kRewarded), 1);
  EXPECT_EQ(rewards, std::vector<bool>{true});
  EXPECT_EQ(rig.Counter(kRewardedCounter), 1);

  // At the cap: the wrapped manager has a video loaded, the cap manager answers no.
  ASSERT_TRUE(rig.manager->RewardedVideoLoaded(""));
  EXPECT_FALSE(current->RewardedVideoLoaded(""));
  EXPECT_FALSE(current->IsRewardedVideoReady(""));
  EXPECT_TRUE(rig.log.Contains(std::string("###ADSCOUNTER Rewarded ") + kRewarded + " not loaded cuz cap 1"));
  rig.ShowRewarded(rewards);
  EXPECT_EQ(rig.ShowsAtService(kRewarded), 1) << "the show past the cap must not reach the service";
  EXPECT_EQ(rewards.size(), 1u) << "a refused rewarded show is not answered";
  EXPECT_TRUE(rig.log.Contains(std::string("###ADSCOUNTER Can't show rewarded ") + kRewarded + " cuz cap 1"));
  EXPECT_EQ(rig.Counter(kRewardedCounter), 1);
}

TEST(AdNetworksManagerCap, BeforeTheManagerIsInitialisedRewardedIsNotFoundAndAShowAnswersFalse) {
  ads_test::AdsRig rig;
  rig.AddManager();
  auto* cap = rig.world.CreateGameObject("AdNetworksManagerCap")->AddComponent<AdNetworksManagerCap>();
  rig.world.Step();
  EXPECT_FALSE(cap->RewardedVideoLoaded("level"));
  EXPECT_TRUE(rig.log.Contains("###ADSCOUNTER CANT FOUND UNIT level"));

  std::vector<bool> rewards;
  cap->ShowRewardedVideo([&](bool earned) { rewards.push_back(earned); }, "", false, "", {});
  EXPECT_EQ(rewards, std::vector<bool>{false});
  rig.world.StepSeconds(2);
  EXPECT_EQ(rewards.size(), 1u);
  EXPECT_TRUE(rig.device.mediation().shows().empty());
}

// Service events raised on the service's own thread: every display and banner load is counted
// once, on the main thread (the preference store is reached through the main thread's World),
// and the caps apply as with main-thread delivery.
TEST(AdNetworksManagerCapThreads, EventsFromAnotherThreadAreCountedOnceOnTheMainThread) {
  CapRig rig({.remote = {{std::string("adShowCap_") + kInter, "2"},
                         {std::string("adShowCap_") + kRewarded, "1"},
                         {std::string("adShowCap_") + kBanner, "3"}},
              .clockStart = kNoon,
              .bannerRefreshSeconds = 2,
              .backgroundDelivery = true,
              .concurrentDelivery = true});
  int closed = 0;
  for (int i = 0; i < 3; ++i) rig.ShowInter(closed);
  EXPECT_EQ(rig.ShowsAtService(kInter), 2);
  EXPECT_EQ(closed, 2);
  EXPECT_EQ(rig.Counter(kInterCounter), 2);
  EXPECT_TRUE(rig.log.Contains(std::string("###ADSCOUNTER Can't show inter ") + kInter + " cuz cap 2"));

  std::vector<bool> rewards;
  rig.ShowRewarded(rewards);
  rig.ShowRewarded(rewards);
  EXPECT_EQ(rig.ShowsAtService(kRewarded), 1);
  EXPECT_EQ(rewards, std::vector<bool>{true});
  EXPECT_EQ(rig.Counter(kRewardedCounter), 1);

  // The banner refreshes every 2 s while shown; the fourth load goes past the cap and hides it.
  AdNetworksManager::Current()->ShowBanner("", "", false);
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Counter(kBannerCounter) == 4; }, 20));
  rig.world.StepSeconds(5);
  EXPECT_FALSE(rig.BannerVisible());
  EXPECT_TRUE(rig.log.Contains(std::string("###ADSCOUNTER Hide banner ") + kBanner + " due to its cap! 3"));

  int bannerLoads = 0;
  int raised = 0;
  for (const sim::SimEventRecord& e : rig.device.mediation().events()) {
    if (e.format == sim::SimAdFormat::None) continue;
    ++raised;
    EXPECT_TRUE(e.offMainThread) << e.name << " " << e.adUnitId;
    bannerLoads += e.format == sim::SimAdFormat::Banner && e.name == "loaded" ? 1 : 0;
  }
  EXPECT_GT(raised, 0);
  EXPECT_EQ(rig.Counter(kBannerCounter), bannerLoads) << "each banner load counted exactly once";
}

}  // namespace
