// The rewarded-video entry point and the first banner on the simulated phone: the no-internet
// message while no rewarded video is loaded, the rewarded show once one is, the first banner at
// the first remote-configuration update or at the 10 s timer, and the stored
// "continue_per_round".

#include "ads/ad_networks_manager_conts.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ads/ads_rig.h"
#include "remote_identity/firebase_initializer.h"
#include "remote_identity/firebase_remote_config_controller.h"

namespace {

using ads_test::kBanner;
using ads_test::kRewarded;
using LoadStatus = AdNetworks::AdUnit::LoadStatus;

constexpr double kWatchSeconds = 5;  // FastOptions' full-screen watch time

struct ContsRigOptions {
  bool showBannerOnStart = false;
  std::map<std::string, std::string> remote;
  // False: the remote fetch never answers, so no update comes in this run.
  bool remoteUpdates = true;
  // Seconds from the fetch to the update: the update comes at about 3 s, after the manager is
  // up and before the banner timer.
  double fetchLatency = 3;
  double rewardedLoadLatency = 0.5;
};

sim::DeviceOptions DeviceFor(const ContsRigOptions& o) {
  sim::DeviceOptions d = ads_test::FastOptions();
  d.analytics.remoteValues = o.remote;
  d.analytics.fetchLatency = o.fetchLatency;
  if (!o.remoteUpdates) d.analytics.fetchResults = {sim::FetchScript::NeverAnswers()};
  sim::SimAdUnitOptions rewarded = d.mediation.defaultUnit;
  rewarded.loadLatency = o.rewardedLoadLatency;
  d.mediation.units[kRewarded] = rewarded;
  return d;
}

// Remote configuration, the manager (not started) and the component under test.
struct ContsRig : ads_test::AdsRig {
  explicit ContsRig(const ContsRigOptions& o = {}, const std::function<void(AdNetworksManagerConts&)>& configure = {})
      : AdsRig(DeviceFor(o)) {
    world.CreateGameObject("FirebaseInitializer")->AddComponent<FirebaseInitializer>();
    remote = world.CreateGameObject("FirebaseRemoteConfigController")->AddComponent<FirebaseRemoteConfigController>();
    updatedConnection = remote->onUpdated.Subscribe([this] { updatedAt = world.time(); });
    AddManager();
    conts = world.CreateGameObject("AdNetworksManagerConts")
                ->AddComponent<AdNetworksManagerConts>([&](AdNetworksManagerConts& c) {
                  c.isShowBannerOnStart = o.showBannerOnStart;
                  if (configure) configure(c);
                });
  }

  // Game times at which the manager was asked for a banner.
  std::vector<double> BannerAsks() const {
    std::vector<double> times;
    for (const engine::LogLine& l : log.lines()) {
      if (l.text.rfind("### [ADS]: Show Banner (s) ", 0) == 0) times.push_back(l.time);
    }
    return times;
  }

  bool BannerVisible() {
    const std::optional<sim::SimBannerState> state = device.mediation().banner(kBanner);
    return state && state->visible;
  }

  LoadStatus RewardedStatus() { return manager->GetRewardedVideo("")->loadStatus(); }

  FirebaseRemoteConfigController* remote = nullptr;
  AdNetworksManagerConts* conts = nullptr;
  std::optional<double> updatedAt;
  engine::Connection updatedConnection;
};

// --- Rewarded entry point ------------------------------------------------------------------------

TEST(AdNetworksManagerConts, RewardedNotReadyShowsTheNoInternetMessageAndOnceLoadedShowsTheVideo) {
  const struct {
    const char* name;
    bool startService;  // false: the manager is not initialised at the first request
  } cases[] = {{"ManagerNotInitialised", false}, {"RewardedStillLoading", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ContsRigOptions o;
    o.rewardedLoadLatency = 8;
    ContsRig rig(o);
    if (c.startService) {
      rig.manager->InitializeMaxSdk();
      // The other formats are loaded: only the rewarded unit is not ready.
      ASSERT_TRUE(rig.RunUntil(
          [&] {
            return rig.manager->IsInitialized() && rig.RewardedStatus() == LoadStatus::loading &&
                   rig.manager->GetInterstitial("")->loadStatus() == LoadStatus::loaded;
          },
          5));
    } else {
      rig.world.StepSeconds(1);
    }

    std::vector<bool> rewards;
    rig.conts->ShowRewardedVideo([&](bool earned) { rewards.push_back(earned); });
    rig.world.StepSeconds(2);
    EXPECT_EQ(rig.log.Count("### Ads Not ready"), 1u);
    const std::vector<sim::DialogRecord>& dialogs = rig.device.nativeDialogs().records();
    ASSERT_EQ(dialogs.size(), 1u) << "only the entry point's message, not the manager's";
    EXPECT_EQ(dialogs[0].title, "");
    EXPECT_EQ(dialogs[0].message, "Please check your internet connection and retry");
    EXPECT_EQ(dialogs[0].buttons, std::vector<std::string>{"Ok"});
    EXPECT_TRUE(rewards.empty());
    EXPECT_EQ(rig.ShowsAtService(kRewarded), 0);

    if (!c.startService) rig.manager->InitializeMaxSdk();
    ASSERT_TRUE(
        rig.RunUntil([&] { return rig.manager->IsInitialized() && rig.RewardedStatus() == LoadStatus::loaded; }, 15));
    const double shownAt = rig.world.time();
    double rewardedAt = -1;
    rig.conts->ShowRewardedVideo([&](bool earned) {
      rewards.push_back(earned);
      rewardedAt = rig.world.time();
    });
    ASSERT_TRUE(rig.RunUntil([&] { return !rewards.empty(); }, 3 * kWatchSeconds));
    EXPECT_EQ(rig.ShowsAtService(kRewarded), 1);
    EXPECT_EQ(rewards, std::vector<bool>{true});
    EXPECT_GE(rewardedAt - shownAt, kWatchSeconds) << "the reward comes after the video was watched";
    rig.world.StepSeconds(2);
    EXPECT_EQ(rewards.size(), 1u);
    EXPECT_EQ(rig.log.Count("### Ads Not ready"), 1u);
    EXPECT_EQ(rig.device.nativeDialogs().records().size(), 1u);
  }
}

// --- First banner ----------------------------------------------------------------------------------

TEST(AdNetworksManagerConts, FirstBannerIsAskedForAtTheFirstRemoteUpdateOrElseAtTenSeconds) {
  enum class Ask { AtUpdate, AtTimer, Never };
  const struct {
    const char* name;
    bool showBannerOnStart;
    bool remoteUpdates;
    Ask ask;
  } cases[] = {
      {"UpdateBeforeTheTimer", true, true, Ask::AtUpdate},
      {"NoUpdate", true, false, Ask::AtTimer},
      {"SwitchedOff", false, true, Ask::Never},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ContsRigOptions o;
    o.showBannerOnStart = c.showBannerOnStart;
    o.remoteUpdates = c.remoteUpdates;
    ContsRig rig(o);
    ASSERT_TRUE(rig.StartAndLoad());
    rig.world.StepSeconds(15);
    ASSERT_EQ(rig.updatedAt.has_value(), c.remoteUpdates);

    const std::vector<double> asks = rig.BannerAsks();
    switch (c.ask) {
      case Ask::AtUpdate:
        ASSERT_LT(*rig.updatedAt, AdNetworksManagerConts::BANNER_DELAY_SECONDS);
        ASSERT_EQ(asks.size(), 1u) << "the timer must not ask again";
        EXPECT_DOUBLE_EQ(asks[0], *rig.updatedAt);
        EXPECT_TRUE(rig.conts->isBannerAutoShowed);
        break;
      case Ask::AtTimer:
        ASSERT_EQ(asks.size(), 1u);
        EXPECT_GE(asks[0], AdNetworksManagerConts::BANNER_DELAY_SECONDS);
        EXPECT_LT(asks[0], AdNetworksManagerConts::BANNER_DELAY_SECONDS + 0.1);
        EXPECT_FALSE(rig.conts->isBannerAutoShowed);
        break;
      case Ask::Never:
        EXPECT_TRUE(asks.empty());
        EXPECT_FALSE(rig.conts->isBannerAutoShowed);
        break;
    }
    EXPECT_EQ(rig.BannerVisible(), c.ask != Ask::Never);
  }
}

// --- "continue_per_round" ----------------------------------------------------------------------------

TEST(AdNetworksManagerConts, RemoteUpdateStoresContinuePerRound) {
  const struct {
    std::optional<std::string> remote;
    int stored;
  } cases[] = {{"7", 7}, {"abc", 0}, {"2.5", 0}, {std::nullopt, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remote.value_or("(none)"));
    ContsRigOptions o;
    if (c.remote) o.remote[AdNetworksManagerConts::KEY_CONTINUE_PER_ROUND] = *c.remote;
    // A value the update must overwrite, so that a stored 0 is told apart from no store.
    ContsRig rig(o, [](AdNetworksManagerConts& conts) { conts._currentContsPerRound = -1; });
    rig.world.StepSeconds(1);
    ASSERT_FALSE(rig.updatedAt.has_value());
    EXPECT_EQ(rig.conts->_currentContsPerRound, -1);
    EXPECT_EQ(rig.conts->_placementCurrentConts, "invalid");

    ASSERT_TRUE(rig.RunUntil([&] { return rig.updatedAt.has_value(); }, 10));
    EXPECT_EQ(rig.conts->_currentContsPerRound, c.stored);
    EXPECT_EQ(rig.conts->_placementCurrentConts, std::to_string(c.stored));
  }
}

}  // namespace
