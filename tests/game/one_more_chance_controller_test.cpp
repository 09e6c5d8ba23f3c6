// The revive offer on the simulated phone: the template's pre-failed popup carrying
// PreFailedPopup, the one-more-chance controller with its budget and remote value, the rewarded
// entry point and the ads manager. The template's scripted player presses the popup's buttons; the
// system decides.

#include "game/one_more_chance_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "ads/ad_networks_manager_conts.h"
#include "ads/ads_rig.h"
#include "game/one_more_chance_panel.h"
#include "game/pre_failed_popup.h"
#include "remote_identity/firebase_initializer.h"
#include "remote_identity/firebase_remote_config_controller.h"

namespace {

using platform::GameStatus;
using sim::SimLevelOutcome;
using sim::SimReviveChoice;
using VB = sim::ViewerBehaviour;

// The defaults describe a phone where a video loads and is watched to its end, so a test names
// only what it changes. Designated initialisers must keep the order of these fields, as in
// {.viewer, .videoLoads, .entryPoint}.
struct RigOptions {
  VB viewer = VB::WatchesToEnd;
  bool videoLoads = true;
  bool entryPoint = true;  // AdNetworksManagerConts in the scene
  std::map<std::string, std::string> remoteValues{};
  bool remote = false;  // the remote configuration in the scene
  bool infiniteChances = false;
};

// The phone with the system's pieces of the revive offer; the game events are collected.
class ChanceRig {
 public:
  // The listener is added before the manager and the controller are created, so game and player
  // events raised while the scene is set up are collected as well.
  explicit ChanceRig(const RigOptions& o = {}) : ads(Options(o)), game(ads.device.gameTemplate()) {
    ads.device.events().AddListener([this](const sim::SessionEvent& e) {
      if (e.category == sim::ev::kGame || e.category == sim::ev::kPlayer) events.push_back(e);
    });
    ads.AddManager();
    if (o.entryPoint) ads.world.CreateGameObject("AdNetworksManagerConts")->AddComponent<AdNetworksManagerConts>();
    if (o.remote) {
      ads.world.CreateGameObject("FirebaseInitializer")->AddComponent<FirebaseInitializer>();
      ads.world.CreateGameObject("FirebaseRemoteConfigController")->AddComponent<FirebaseRemoteConfigController>();
    }
    chance = ads.world.CreateGameObject("OneMoreChanceController")
                 ->AddComponent<OneMoreChanceController>(
                     [&o](OneMoreChanceController& c) { c._isInfiniteChances = o.infiniteChances; });
    popup = PreFailedPopup::AttachTo(*game.preFailedPopup());
    // Each onIdle adds one to the count; FailLevel takes a rise as the sign that the level is
    // over.
    idleConnection = game.onIdle.Subscribe([this] { ++idles; });
    if (o.videoLoads) {
      // EXPECT and not ASSERT, because a fatal assertion returns from its function and gtest does
      // not allow that in a constructor.
      EXPECT_TRUE(ads.StartAndLoad());
    } else {
      // With the fill probability at 0 no load can be waited for, so the SDK is only initialised.
      ads.manager->InitializeMaxSdk();
    }
  }

  // Plays a failed level with the player's `choice` on the popup, to its end.
  void FailLevel(SimReviveChoice choice, SimLevelOutcome afterRevive = SimLevelOutcome::Win) {
    // Read before PlayLevel, so that an idle raised during the call itself would still count. The
    // ASSERTs leave only this function on failure; the calling test runs on.
    const int before = idles;
    ASSERT_TRUE(game.PlayLevel({.level = 1,
                                .outcome = SimLevelOutcome::Fail,
                                .playSeconds = 5,
                                .revive = choice,
                                .afterRevive = afterRevive,
                                .afterReviveSeconds = 5}));
    ASSERT_TRUE(ads.RunUntil([&] { return idles > before; }, 200));
  }

  // The game and player events named `name`, as "field=value ..." texts.
  std::vector<std::string> Events(const std::string& name) const {
    // Keeps the order of arrival and joins fields with one space, for example "level=1 by=gems
    // moves=25". An event without fields gives an empty text and still counts in the size; an
    // unknown name gives an empty list.
    std::vector<std::string> found;
    for (const sim::SessionEvent& e : events) {
      if (e.name != name) continue;
      std::string text;
      for (const auto& [k, v] : e.fields) text += (text.empty() ? "" : " ") + k + "=" + v;
      found.push_back(text);
    }
    return found;
  }

  // Static because it runs in the initialiser of ads, when no member of the rig exists yet.
  static sim::DeviceOptions Options(const RigOptions& o) {
    sim::DeviceOptions options = ads_test::FastOptions();
    options.mediation.defaultUnit.viewer = o.viewer;
    if (!o.videoLoads) options.mediation.defaultUnit.fillProbability = 0;
    options.analytics.remoteValues = o.remoteValues;
    // These delays make the remote value arrive some time after the start, which is why the remote
    // test has to wait for isUpdated.
    options.analytics.dependencyLatency = 0.1;
    options.analytics.fetchLatency = 0.5;
    return options;
  }

  // Must stay declared before game: members are built in this order, and game refers to an object
  // reached through ads.device.
  ads_test::AdsRig ads;
  sim::SimGameTemplate& game;
  OneMoreChanceController* chance = nullptr;
  PreFailedPopup* popup = nullptr;
  std::vector<sim::SessionEvent> events;
  int idles = 0;
  engine::Connection idleConnection;
};

// --- The three buttons ----------------------------------------------------------------------

struct ChanceCase {
  // Also becomes the last part of the test's name, so it must be unique and hold only letters,
  // digits or underscores.
  const char* name;
  SimReviveChoice choice;
  int gems;
  VB viewer;
  bool entryPoint;
  bool videoLoads;
  const char* revivedBy;  // null: not revived
  int gemsAfter;          // a won level pays 5
  const char* ended;      // the event that ended an offer without revive
  int shopOpenings;
};

// gtest finds this through the argument's namespace and prints the case name in a failure message
// instead of the raw bytes of the struct.
void PrintTo(const ChanceCase& c, std::ostream* os) { *os << c.name; }

class OneMoreChance : public testing::TestWithParam<ChanceCase> {};

TEST_P(OneMoreChance, ThePopupsButtonsReviveOnlyWhatTheSystemGrants) {
  const ChanceCase& c = GetParam();
  ChanceRig rig({.viewer = c.viewer, .videoLoads = c.videoLoads, .entryPoint = c.entryPoint});
  // The balance has to be set first, as FailLevel plays the level, the offer and what follows to
  // the end.
  rig.game.SetGems(c.gems);
  rig.FailLevel(c.choice);

  // A null revivedBy must not reach the string addition, so it selects the empty list, which also
  // asserts that no revive took place.
  EXPECT_EQ(rig.Events("revived"),
            c.revivedBy ? std::vector<std::string>{std::string("level=1 by=") + c.revivedBy + " moves=25"}
                        : std::vector<std::string>{});
  // Paying case: 20 gems less the price of 20, plus 5 for the win, leaves 5. With 19 gems nothing
  // is taken and nothing won, so 19 remain.
  EXPECT_EQ(rig.game.gems(), c.gemsAfter);
  // FailLevel lets a revived round end in a win by default, so a revive keeps all 5 lives and any
  // other ending costs one.
  EXPECT_EQ(rig.game.lives(), c.revivedBy ? 5 : 4);
  EXPECT_EQ(rig.game.shopOpenings(), c.shopOpenings);
  if (c.ended) {
    EXPECT_THAT(rig.Events(c.ended), testing::SizeIs(1)) << c.ended;
  }
  // A video press with a video loaded shows it once, whatever the viewer does.
  EXPECT_EQ(rig.ads.ShowsAtService(ads_test::kRewarded), c.choice == SimReviveChoice::Video && c.videoLoads ? 1 : 0);
  // A revive's chance is spent; an offer that ended without one refilled the budget.
  EXPECT_EQ(rig.chance->chancesAvailable(), c.revivedBy ? 0 : 1);
  // The gem button clicks even when the player is one gem short and the shop opens; the video and
  // close buttons play nothing.
  EXPECT_EQ(rig.game.played(),
            c.choice == SimReviveChoice::Gems ? std::vector<std::string>{"click"} : std::vector<std::string>{});
  // However the offer ended, the board must be released and the popup hidden, or the next level
  // could not start from a clean state.
  EXPECT_FALSE(rig.game.boardWaitsForAnimation());
  EXPECT_FALSE(rig.game.preFailedPopup()->activeSelf());
}

// Some rows work as pairs. 20 and 19 gems lie on either side of the price, and the two watched
// videos differ only in entryPoint, which shows that the result does not depend on that component.
INSTANTIATE_TEST_SUITE_P(
    PreFailedPopup, OneMoreChance,
    testing::Values(ChanceCase{"PaidWithTheExactPrice", SimReviveChoice::Gems, 20, VB::WatchesToEnd, true, true, "gems",
                               5, nullptr, 0},
                    ChanceCase{"OneGemShortOpensTheShopAndTakesNothing", SimReviveChoice::Gems, 19, VB::WatchesToEnd,
                               true, true, nullptr, 19, "revive_given_up", 1},
                    ChanceCase{"VideoWatched", SimReviveChoice::Video, 0, VB::WatchesToEnd, true, true, "video", 5,
                               nullptr, 0},
                    ChanceCase{"VideoClosedEarly", SimReviveChoice::Video, 0, VB::ClosesEarly, true, true, nullptr, 0,
                               "revive_given_up", 0},
                    ChanceCase{"VideoThroughTheManagerWithoutTheEntryPoint", SimReviveChoice::Video, 0,
                               VB::WatchesToEnd, false, true, "video", 5, nullptr, 0},
                    ChanceCase{"NoVideoLoadedFailsTheChanceAndThePlayerGivesUp", SimReviveChoice::Video, 0,
                               VB::WatchesToEnd, true, false, nullptr, 0, "revive_given_up", 0},
                    ChanceCase{"Declined", SimReviveChoice::Decline, 50, VB::WatchesToEnd, true, true, nullptr, 50,
                               "revive_declined", 0}),
    [](const testing::TestParamInfo<ChanceCase>& p) { return std::string(p.param.name); });

// The budget starts at 1 and stands at 0, 1 and 0 after the three levels: a revive spends it, and
// the close in the second level refills it. The paid continue then brings it to -1.
TEST(OneMoreChanceBudget, ARevivedRoundHidesTheVideoUntilAnOfferFailsAndAPaidContinueTakesAChanceToo) {
  ChanceRig rig;
  rig.FailLevel(SimReviveChoice::Video);  // revived, then won
  rig.FailLevel(SimReviveChoice::Video);  // the button is hidden: the player closes
  rig.FailLevel(SimReviveChoice::Video);  // the close refilled the budget
  EXPECT_THAT(rig.Events("revive_offer"),
              testing::ElementsAre("level=1 video=shown", "level=1 video=hidden", "level=1 video=shown"));
  // The scripted choice is Video each time; the second press is a close only because the button
  // was hidden.
  EXPECT_THAT(rig.Events("revive_button"),
              testing::ElementsAre("level=1 button=video", "level=1 button=close", "level=1 button=video"));
  EXPECT_EQ(rig.Events("revived").size(), 2u);

  // Sets a known balance, since the two wins above have already paid gems.
  rig.game.SetGems(100);
  rig.FailLevel(SimReviveChoice::Gems);
  EXPECT_EQ(rig.chance->chancesAvailable(), -1) << "a paid continue takes a chance even with none left";
  EXPECT_EQ(rig.game.gems(), 100 - 20 + 5);
}

TEST(OneMoreChanceBudget, AFailedVideoRefillsTheBudgetSoThatAnotherPressStartsANewVideo) {
  ChanceRig rig({.viewer = VB::ClosesEarly});
  int fails = 0;
  int chances = 0;
  // The controller is driven directly here, without a level or a popup, so these two counters are
  // the only record of how each video ended.
  rig.chance->SetCallbacks([&] { ++chances; }, [&] { ++fails; });
  for (int press = 1; press <= 2; ++press) {
    rig.chance->ChanceUse();
    EXPECT_EQ(rig.chance->chancesAvailable(), 0) << "taken while the video plays";
    // The viewer closes early, so each press must end in the fail callback. Waiting for fails to
    // equal press also ties every failure to its own press.
    ASSERT_TRUE(rig.ads.RunUntil([&] { return fails == press; }, 60));
    EXPECT_EQ(rig.chance->chancesAvailable(), 1);
    // The next press needs a new video; without this wait it could come before one is loaded and
    // the two shows expected below would not be reached.
    ASSERT_TRUE(rig.ads.RunUntilLoaded());
  }
  EXPECT_EQ(rig.ads.ShowsAtService(ads_test::kRewarded), 2);
  EXPECT_EQ(chances, 0);
}

// The remote value replaces the scene's count at the first update: 99 or more is infinite.
struct RemoteCase {
  const char* name;
  const char* remote;  // null: the service has no value
  bool sceneInfinite;
  // The default text that the scene registers under the key: "1" normally, "99" when the scene is
  // set to infinite.
  const char* registered;
  int chances;
  bool availableAfterUse;
};

void PrintTo(const RemoteCase& c, std::ostream* os) { *os << c.name; }

class OneMoreChanceRemote : public testing::TestWithParam<RemoteCase> {};

TEST_P(OneMoreChanceRemote, TheFirstUpdateSetsTheBudget) {
  const RemoteCase& c = GetParam();
  RigOptions o{.remote = true, .infiniteChances = c.sceneInfinite};
  // A null leaves the map empty, so the service has nothing to return and the registered default
  // decides.
  if (c.remote) o.remoteValues[OneMoreChanceController::REMOTE_KEY_CONTINUEPERROUND] = c.remote;
  ChanceRig rig(o);
  FirebaseRemoteConfigController* remote = FirebaseRemoteConfigController::instance();
  ASSERT_TRUE(rig.ads.RunUntil([&] { return remote->isUpdated(); }, 30));
  // One more frame, so that the controller gets a turn after isUpdated has become true.
  rig.ads.world.Step();
  const platform::RemoteDefaults defaults = remote->defaults();
  // Both at and std::get throw on a mismatch, so this also checks that the default is registered,
  // and as text. It keeps the scene's "99" even when the service answers "3".
  EXPECT_EQ(std::get<std::string>(defaults.at(OneMoreChanceController::REMOTE_KEY_CONTINUEPERROUND)), c.registered);
  EXPECT_EQ(rig.chance->chancesAvailable(), c.chances);
  // One use takes 1 to 0 and ends the offer, while 3 and 999 leave chances over. A budget of 0 was
  // unavailable already.
  rig.chance->DecreaseChancesConter();
  EXPECT_EQ(rig.chance->isChanceAvailable(), c.availableAfterUse);
  // The refill goes to the remote budget and not to the scene's: 3 returns to 3, and 0 stays 0.
  rig.chance->ChanceFail();
  EXPECT_EQ(rig.chance->chancesAvailable(), c.chances) << "a failure refills to the same budget";
}

INSTANTIATE_TEST_SUITE_P(OneMoreChanceController, OneMoreChanceRemote,
                         testing::Values(RemoteCase{"Defaults", nullptr, false, "1", 1, false},
                                         RemoteCase{"RemoteZeroSwitchesTheVideoOff", "0", false, "1", 0, false},
                                         RemoteCase{"Remote150IsInfinite", "150", false, "1", 999, true},
                                         RemoteCase{"RemoteThreeEndsInfiniteScene", "3", true, "99", 3, true}),
                         [](const testing::TestParamInfo<RemoteCase>& p) { return std::string(p.param.name); });

// --- The countdown panel --------------------------------------------------------------------

// A controller in debug mode (no video) with its panel child, in a bare World.
class Panel : public testing::Test {
 protected:
  // Order matters: the controller is added last, when the inactive panel child already exists,
  // because it looks for its panel among its children.
  Panel() {
    engine::GameObject* go = world.CreateGameObject("OneMoreChanceController");
    engine::GameObject* child = world.CreateGameObject("Panel");
    child->SetParent(go);
    child->SetActive(false);
    background = child->AddComponent<engine::CanvasGroup>();
    engine::GameObject* contentObject = world.CreateGameObject("Content");
    contentObject->SetParent(child);
    content = contentObject->AddComponent<engine::CanvasGroup>();
    counter = contentObject->AddComponent<engine::Image>();
    text = contentObject->AddComponent<engine::Text>();
    panel = child->AddComponent<OneMoreChancePanel>([&](OneMoreChancePanel& p) {
      p._panelGroup = background;
      p._panelInternalGroup = content;
      p._imageCounter = counter;
      p._textCounter = text;
    });
    controller = go->AddComponent<OneMoreChanceController>([](OneMoreChanceController& c) { c._isDebugMode = true; });
    controller->SetCallbacks([this] { ++chances; }, [this] { ++fails; });
  }
  bool Open() const { return panel->gameObject()->activeInHierarchy(); }

  engine::World world;
  engine::CanvasGroup* background = nullptr;
  engine::CanvasGroup* content = nullptr;
  engine::Image* counter = nullptr;
  engine::Text* text = nullptr;
  OneMoreChancePanel* panel = nullptr;
  OneMoreChanceController* controller = nullptr;
  int chances = 0;
  int fails = 0;
};

TEST_F(Panel, ItFadesInCountsElevenDownToOneAndGivesUpAfterEightSecondsOfGameTime) {
  ASSERT_EQ(controller->_panel.get(), panel) << "found among the inactive children";
  controller->Activate();
  ASSERT_TRUE(Open());
  EXPECT_FLOAT_EQ(background->alpha, 0);
  // The content takes no input until it has faded in, so the button cannot be pressed early.
  EXPECT_FALSE(content->interactable);
  // A quarter of a second brings the background to half while the content is still at 0: the
  // content's fade starts later.
  world.StepSeconds(0.25);
  EXPECT_NEAR(background->alpha, 0.5, 0.05);
  EXPECT_FLOAT_EQ(content->alpha, 0);

  // Time stands still at time scale 0: the fade waits.
  world.set_timeScale(0);
  const float held = background->alpha;
  // Longer than the fade and the countdown together, so a timer that ignored the time scale would
  // show.
  world.StepSeconds(20);
  EXPECT_FLOAT_EQ(background->alpha, held);
  world.set_timeScale(1);

  while (!panel->_isCounting) world.Step();
  // Taken at the first counting frame, which keeps the length of the fades out of the 8 seconds
  // measured below.
  const double countFrom = world.time();
  EXPECT_FLOAT_EQ(content->alpha, 1);
  EXPECT_TRUE(content->interactable);
  std::vector<std::string> shown;
  // The second condition ends the loop if the panel never closes.
  while (Open() && world.time() < countFrom + 20) {
    world.Step();
    // Records a text only when it changes, so each number appears once however many frames show
    // it. Eleven numbers in 8 seconds last about 0.73 seconds each on average.
    if (!text->text.empty() && (shown.empty() || shown.back() != text->text)) shown.push_back(text->text);
    // Half of 8 seconds is 4, hence a fill of 0.5. At the end of the window 4.1 / 8 is 0.5125,
    // still within the tolerance of 0.02. Several frames may fall in the window, and each of them
    // pauses.
    if (world.time() > countFrom + 4 && world.time() < countFrom + 4.1) {
      EXPECT_NEAR(counter->fillAmount, 0.5, 0.02);
      world.set_timeScale(0);
      world.StepSeconds(30);  // a paused game stops the countdown
      world.set_timeScale(1);
    }
  }
  EXPECT_THAT(shown, testing::ElementsAre("11", "10", "9", "8", "7", "6", "5", "4", "3", "2", "1"));
  // Start and end are both seen only at frame boundaries, so each may be off by a frame.
  EXPECT_NEAR(world.time() - countFrom, 8, 2 * engine::World::kDefaultFrame);
  EXPECT_EQ(fails, 1);
  EXPECT_EQ(chances, 0);
  EXPECT_FALSE(Open());
}

TEST_F(Panel, AChanceUsedHidesItAndDisablingItStopsTheCountdownWithoutAResult) {
  controller->Activate();
  world.StepSeconds(2);
  // Debug mode plays no video, so the click grants the chance within the call and the results can
  // be read at once.
  panel->OnOneMoreChanceButtonClick();
  EXPECT_EQ(chances, 1);
  EXPECT_FALSE(Open());
  EXPECT_EQ(controller->chancesAvailable(), 0);

  // Brings back the chance just spent; with none left, Activate would fail at once, as the end of
  // this test shows.
  controller->ResetState();
  controller->Activate();
  ASSERT_TRUE(Open());
  world.StepSeconds(2);
  panel->gameObject()->SetActive(false);
  EXPECT_FALSE(panel->_isCounting);
  // Ten seconds exceed the whole countdown of 8, so one still running would have reported a
  // failure.
  world.StepSeconds(10);
  EXPECT_EQ(fails, 0);

  // No chance left: Activate fails at once and the panel stays hidden.
  controller->DecreaseChancesConter();
  controller->Activate();
  EXPECT_FALSE(Open());
  EXPECT_EQ(fails, 1);
  EXPECT_EQ(controller->chancesAvailable(), 1) << "the failure refilled the budget";
}

}  // namespace
