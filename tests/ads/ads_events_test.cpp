/*
 * Drives the game through its states and checks which adverts the ad event records ask for. A
 * record pairs a state with an advert type and a threshold; AdsEvents hears each state change,
 * counts it in the matching records and asks the current manager when one is due. A recording
 * manager stands in as the current one and writes requests down as text, so the tests compare
 * strings and no advert is shown. The fixture must register it before it creates AdsEvents, and
 * the tests fill the records before they change the state.
 */
#include "ads/ads_events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ads/ad_networks_manager.h"
#include "ads/ad_networks_manager_conts.h"
#include "ads_rig.h"

namespace {

using ads_test::AdsRig;
using platform::AdType;
using platform::GameStatus;

// Registered as the current manager: records what the template's ad events ask for.
class RecordingManager final : public ads_test::InertManager {
 public:
  std::vector<std::string> requests;
  // What the manager answers when asked whether the default rewarded video is loaded.
  bool rewardedLoaded = true;

  bool RewardedVideoLoaded(const std::string&) override { return rewardedLoaded; }
  void ShowInterstitial(const std::string& name) override { requests.push_back("inter(" + name + ")"); }
  // A request with a closing callback is written as "inter+cb", so the tests can tell whether
  // AdsEvents wanted to hear of the closing. The callback is never run.
  void ShowInterstitial(std::function<void()> onAdClosed, const std::string& identifier) override {
    requests.push_back(std::string(onAdClosed ? "inter+cb(" : "inter(") + identifier + ")");
  }
  void ShowRewardedVideo(std::function<void(bool)>, const std::string& identifier, bool, const std::string&,
                         std::function<void()>) override {
    requests.push_back("rewarded(" + identifier + ")");
  }
};

class AdsEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The real manager is added too, but it does not start by itself; the recorder then takes its
    // place as the current one.
    rig.AddManager([](AdNetworksManager& m) { m.autoInitialize = false; });
    recorder = rig.world.CreateGameObject("Recorder")->AddComponent<RecordingManager>();
    AdNetworksManager::SetCurrent(recorder);
    events = rig.world.CreateGameObject("AdsEvents")->AddComponent<AdsEvents>();
  }

  void Enter(std::initializer_list<GameStatus> states) {
    for (GameStatus s : states) rig.device.gameTemplate().SetGameStatus(s);
  }
  // A reference to the template's own list: tests replace the records through it and read their
  // call counts back.
  std::vector<platform::AdItem>& items() { return rig.device.gameTemplate().adsEvents(); }

  AdsRig rig;
  RecordingManager* recorder = nullptr;
  AdsEvents* events = nullptr;
};

struct ThresholdCase {
  int threshold;
  std::vector<int> firingOccurrences;  // 1-based
};

// Lets a failing case print its threshold and not the raw bytes of the struct.
void PrintTo(const ThresholdCase& c, std::ostream* os) { *os << "threshold " << c.threshold; }

class AdsEventsThreshold : public AdsEventsTest, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(AdsEventsThreshold, EveryNthOccurrenceOfTheStateAsksForItsAdvert) {
  items() = {{GameStatus::WinMenu, AdType::Interstitial, GetParam().threshold, 0},
             {GameStatus::Playing, AdType::RewardedVideo, 1, 0}};
  std::vector<int> fired;
  for (int i = 1; i <= 9; ++i) {
    const size_t before = recorder->requests.size();
    // Pause has no record, so it only makes the next WinMenu an arrival from another state.
    Enter({GameStatus::WinMenu, GameStatus::Pause});
    if (recorder->requests.size() > before) fired.push_back(i);
  }
  EXPECT_EQ(fired, GetParam().firingOccurrences);
  // The count is not set back when an advert is asked for. With threshold 4 the requests come at
  // calls 4 and 8, and the count still ends at 9; with 0 or -2 it also reaches 9, but nothing is
  // asked.
  EXPECT_EQ(items()[0].calls, 9);
  EXPECT_EQ(items()[1].calls, 0) << "other states are not counted";
}

INSTANTIATE_TEST_SUITE_P(AdsEvents, AdsEventsThreshold,
                         ::testing::Values(ThresholdCase{1, {1, 2, 3, 4, 5, 6, 7, 8, 9}}, ThresholdCase{3, {3, 6, 9}},
                                           ThresholdCase{4, {4, 8}}, ThresholdCase{0, {}}, ThresholdCase{-2, {}}),
                         [](const ::testing::TestParamInfo<ThresholdCase>& p) {
                           const int n = p.param.threshold;
                           // Test names may not hold a minus sign, so -2 becomes ThresholdMinus2.
                           return (n < 0 ? "ThresholdMinus" : "Threshold") + std::to_string(n < 0 ? -n : n);
                         });

TEST_F(AdsEventsTest, ArrivalsOnTheMapAreToldApartByTheStateBeingLeft) {
  items() = {{GameStatus::Map, AdType::Interstitial, 1, 0}};
  Enter({GameStatus::Map});  // first arrival after loading
  EXPECT_TRUE(recorder->requests.empty());
  // The first arrival is used up here and remembered, which is why Loading followed by Map further
  // down counts as an ordinary arrival.
  EXPECT_TRUE(events->isMapLoadingFirst);
  Enter({GameStatus::PlayMenu, GameStatus::Map});  // the level's play menu closed
  Enter({GameStatus::Playing, GameStatus::WinMenu, GameStatus::Map});
  Enter({GameStatus::Loading, GameStatus::Map});  // not the first arrival after loading any more
  // Leaving PlayMenu gives the identifier startLevel; leaving WinMenu or Loading gives an empty
  // one.
  EXPECT_THAT(recorder->requests, ::testing::ElementsAre("inter+cb(startLevel)", "inter+cb()", "inter+cb()"));
  EXPECT_TRUE(rig.log.Contains("It's ads on level start!"));
  EXPECT_TRUE(rig.log.Contains("Map  WinMenu"));
  EXPECT_TRUE(rig.log.Contains("Map  Loading"));
}

// Through the game's rewarded entry point: a loaded video is asked of the manager; without one the
// request stops there, with its own line and message.
TEST_F(AdsEventsTest, RewardedRecordsAskThroughTheGamesRewardedEntryPoint) {
  for (const bool loaded : {true, false}) {
    SCOPED_TRACE(loaded ? "video loaded" : "no video loaded");
    recorder->requests.clear();
    recorder->rewardedLoaded = loaded;
    rig.log.Clear();
    // Dialog records pile up over both passes, so only those after this index belong to the
    // current one.
    const size_t dialogsBefore = rig.device.nativeDialogs().records().size();
    items() = {{GameStatus::Map, AdType::RewardedVideo, 1, 0}};
    // This is the first arrival on the map, yet the video is asked for: the exception for that
    // arrival concerns interstitials only. In the second pass the state is Map already, and
    // setting it again still counts.
    Enter({GameStatus::Map});
    rig.world.StepSeconds(1);
    std::vector<std::string> messages;
    const auto& dialogs = rig.device.nativeDialogs().records();
    for (size_t i = dialogsBefore; i < dialogs.size(); ++i) messages.push_back(dialogs[i].message);
    if (loaded) {
      EXPECT_THAT(recorder->requests, ::testing::ElementsAre("rewarded()"));
      EXPECT_FALSE(rig.log.Contains("### Ads Not ready"));
      EXPECT_TRUE(messages.empty());
    } else {
      EXPECT_TRUE(recorder->requests.empty());
      EXPECT_TRUE(rig.log.Contains("### Ads Not ready"));
      EXPECT_THAT(messages, ::testing::ElementsAre(AdNetworksManagerConts::MESSAGE_NO_INTERNET));
    }
  }
}

TEST_F(AdsEventsTest, WithoutAManagerNothingIsAskedFor) {
  items() = {{GameStatus::WinMenu, AdType::Interstitial, 1, 0}};
  // This is the real manager from SetUp, not the recorder. Losing it is enough to stop the request
  // with the log line, while the recorder lives on to show that nothing reached it.
  rig.world.Destroy(rig.manager->gameObject());
  rig.world.Step();
  Enter({GameStatus::WinMenu});
  EXPECT_TRUE(recorder->requests.empty());
  EXPECT_TRUE(rig.log.Contains("AdNetworksManager has no instance! Can't show ads!"));
}

TEST_F(AdsEventsTest, OneInstanceListensWhileEnabled) {
  items() = {{GameStatus::WinMenu, AdType::Interstitial, 1, 0}};
  auto* second = rig.world.CreateGameObject("AdsEvents2")->AddComponent<AdsEvents>();
  // The first instance stays the one in use, and the later one has its game object switched off.
  EXPECT_EQ(AdsEvents::THIS(), events);
  EXPECT_FALSE(second->gameObject()->activeSelf());
  rig.world.Step();
  Enter({GameStatus::WinMenu});
  EXPECT_EQ(recorder->requests.size(), 1u) << "the duplicate does not listen";

  events->set_enabled(false);
  Enter({GameStatus::WinMenu});
  EXPECT_EQ(recorder->requests.size(), 1u);
  events->set_enabled(true);
  Enter({GameStatus::WinMenu});
  // One more request and not two: enabling again neither makes up for the state missed while
  // disabled nor listens twice.
  EXPECT_EQ(recorder->requests.size(), 2u);
}

}  // namespace
