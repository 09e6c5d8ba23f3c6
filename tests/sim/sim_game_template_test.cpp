/*
 * Plays simulated levels and checks what they leave behind: the order and times of the statuses,
 * the "game" events, lives, gems and stored preferences. Launch builds a World and a template on a
 * preference store that the fixture keeps, so a second Launch stands for a restart of the app. A
 * test then typically starts a level from a plan, steps frames until a status or the next onIdle,
 * and reads the collected events. Table-driven suites cover the revive popup, bad stored values
 * and leaving a level early.
 */
#include "sim/sim_game_template.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/ui.h"
#include "engine/world.h"
#include "sim/session_event.h"
#include "sim/sim_services_pump.h"
#include "test_support.h"

namespace {

using platform::GameStatus;
using sim::SimGameTemplate;
using sim::SimGameTemplateOptions;
using sim::SimLevelOutcome;
using sim::SimLevelPlan;
using sim::SimReviveChoice;
using ::testing::ElementsAre;

constexpr double kFrame = engine::World::kDefaultFrame;
const engine::DateTime kStart = engine::DateTime::FromCivil(2026, 3, 1, 12, 0, 0);

using testing_support::SharedPrefs;

// A bare World with the template attached; the template's "game" events and onIdle calls are
// collected.
class SimGameTemplateTest : public ::testing::Test {
 protected:
  // The listener is added once to the fixture's own event hub, which Launch only hands to the new
  // template. What was seen before a relaunch therefore stays in `seen` until a test clears it.
  SimGameTemplateTest() {
    events.AddListener([this](const sim::SessionEvent& e) { seen.push_back(e); });
  }

  // (Re)launches: a new World on the same preference store, its device clock starting at
  // `clockStart`, and a new template with `options`.
  void Launch(SimGameTemplateOptions options = {}, engine::DateTime clockStart = kStart) {
    // The old template and World are both gone before the new World opens the same store. The
    // counters `idles` and `menuStarts` are not reset here, so they add up over relaunches.
    game.reset();
    world.reset();
    engine::WorldOptions w;
    w.prefs = std::make_unique<SharedPrefs>(store);
    w.clockStart = clockStart;
    world = std::make_unique<engine::World>(std::move(w));
    game = std::make_unique<SimGameTemplate>(std::move(options));
    // The event hub and both subscriptions are in place before Attach, so whatever the template
    // reports while it is being attached is collected too.
    game->SetEvents(&events);
    idleConnection = game->onIdle.Subscribe([this] { ++idles; });
    menuConnection = game->onMenuManagerStarted.Subscribe([this] { ++menuStarts; });
    game->Attach(*world);
  }

  // Steps frames until `done` holds, at most `seconds` of real time.
  void RunUntil(const std::function<bool()>& done, double seconds) {
    // The limit is in unscaled time, so the loop ends even when the time scale is 0 and game time
    // stands still. A failed assertion here leaves only this helper; the calling test goes on with
    // its next line.
    const double end = world->unscaledTime() + seconds;
    while (!done() && world->unscaledTime() < end) world->Step();
    ASSERT_TRUE(done()) << "not reached within " << seconds << " s";
  }
  void RunUntilIdle(double seconds = 300) {
    // Waits for one more onIdle than there has been so far. If a level has ended before the call,
    // that earlier end does not count, so call this after starting the level and before its end
    // has been stepped over.
    const int before = idles;
    RunUntil([&] { return idles > before; }, seconds);
  }

  // The statuses entered, in order.
  std::vector<std::string> Entered() const {
    std::vector<std::string> names;
    for (const sim::SimStatusChange& c : game->statusChanges()) names.push_back(platform::GameStatusName(c.to));
    return names;
  }
  // The "game" events named `name`, as "field=value ..." texts.
  std::vector<std::string> Game(const std::string& name) const {
    std::vector<std::string> found;
    for (const sim::SessionEvent& e : seen) {
      if (!e.Is(sim::ev::kGame, name)) continue;
      std::string text;
      // The texts follow the order in which the event's fields are iterated, and the expected
      // strings rely on it: "level=3 moves=21" would not match the same fields the other way
      // round.
      for (const auto& [k, v] : e.fields) text += (text.empty() ? "" : " ") + k + "=" + v;
      found.push_back(text);
    }
    return found;
  }
  size_t Pumps() { return sim::SimServicesPump::Of(*world).size(); }

  // The pre-failed popup's button `name`, which a test wires in place of the system's component.
  engine::Button& PopupButton(const char* name) {
    // The popup belongs to the current template, so Launch has to come first, and `name` must be a
    // child that has a Button: neither lookup is checked.
    return *game->preFailedPopup()->FindChild(name)->GetComponent<engine::Button>();
  }
  // The connection is kept in the fixture, so the handler need not be held by the test. It belongs
  // to the popup of the template that is current now; after another Launch a test has to wire its
  // buttons again.
  void OnPress(const char* name, std::function<void()> handler) {
    buttonConnections.push_back(PopupButton(name).onClick.Subscribe(std::move(handler)));
  }
  // What the system's revive does: the extra moves, the status 13, the popup closed, the board
  // free again (unless `freeBoard` is false).
  void ReviveAsTheSystemDoes(bool freeBoard = true) {
    // The limit is raised while the level is still in progress, because without one SetMovesLimit
    // changes nothing. With `freeBoard` false the caller must free the board later, or the level
    // does not go on.
    game->SetMovesLimit(game->movesLimit() + game->extraMovesAfterFail());
    game->SetGameStatus(GameStatus::WaitingAfterPopupClosed);
    game->preFailedPopup()->SetActive(false);
    if (freeBoard) game->SetBoardWaitForAnimation(false);
  }
  // The player's presses on the popup, in order.
  std::vector<std::string> Presses() const {
    std::vector<std::string> found;
    for (const sim::SessionEvent& e : seen) {
      if (e.Is(sim::ev::kPlayer, "revive_button")) found.emplace_back(e.Field("button"));
    }
    return found;
  }

  std::shared_ptr<engine::MemoryPrefsBackend> store = std::make_shared<engine::MemoryPrefsBackend>();
  sim::SessionEvents events;
  std::vector<sim::SessionEvent> seen;
  int idles = 0;
  int menuStarts = 0;
  engine::Connection idleConnection;
  engine::Connection menuConnection;
  std::vector<engine::Connection> buttonConnections;
  // The template is declared before the World, so that the World goes first, as on the device.
  std::unique_ptr<SimGameTemplate> game;
  std::unique_ptr<engine::World> world;
};

// --- A won level --------------------------------------------------------------------------------

TEST_F(SimGameTemplateTest, AWonLevelRunsItsStatusesOnTimeAndPaysGems) {
  Launch();
  EXPECT_EQ(Pumps(), 0u) << "an idle template has no per-frame work";
  ASSERT_TRUE(game->PlayLevel({.level = 3, .outcome = SimLevelOutcome::Win, .playSeconds = 20}));
  EXPECT_TRUE(game->busy());
  RunUntilIdle();

  EXPECT_THAT(Entered(), ElementsAre("Map", "PlayMenu", "Playing", "WinInProgress", "WinBanner", "WinMenu", "Map"));
  // Running sums of the stages: the menu takes 2 s, play 20 s (2 + 20 = 22), WinInProgress 1 s,
  // the banner 1 s and the win menu 3 s, which ends at 27.
  const std::vector<double> due = {0, 0, 2, 22, 23, 24, 27};
  for (size_t i = 0; i < due.size(); ++i) {
    // A status is entered in a frame, not between frames. Centred half a frame late with a
    // tolerance of one frame, the check accepts from half a frame early to one and a half frames
    // late.
    EXPECT_NEAR(game->statusChanges()[i].time, due[i] + kFrame / 2, kFrame) << Entered()[i];
  }
  EXPECT_THAT(Game("level_start"), ElementsAre("level=3 moves=21"));
  EXPECT_THAT(Game("level_won"), ElementsAre("level=3"));
  EXPECT_THAT(Game("gems"), ElementsAre("gems=55 reason=win"));
  EXPECT_EQ(Game("status").back(), "from=WinMenu to=Map");
  // A new store starts with 50 gems and this win pays 5. The second win below pays 5 more, which
  // gives 60.
  EXPECT_EQ(store->Get(SimGameTemplate::kGemsKey), engine::PrefValue(55));
  EXPECT_EQ(game->lives(), 5);
  EXPECT_FALSE(game->busy());
  EXPECT_EQ(game->gameStatus(), GameStatus::Map);
  EXPECT_EQ(idles, 1);

  world->RunFrames(2);
  EXPECT_EQ(Pumps(), 0u) << "no per-frame work once the level is over";
  // The plan names only the level, so this also shows that a plan without an outcome is won: the
  // gems go up again.
  ASSERT_TRUE(game->PlayLevel({.level = 4}));
  RunUntilIdle();
  EXPECT_EQ(menuStarts, 1) << "the menu manager starts on the first arrival on the map only";
  EXPECT_EQ(game->gems(), 60);
}

TEST_F(SimGameTemplateTest, AnAdvertsTimeScaleOfZeroHoldsTheLevel) {
  Launch();
  ASSERT_TRUE(game->PlayLevel({.level = 1, .playSeconds = 5}));
  // One of the menu's 2 s passes here, then 100 s of real time with the game standing still. The
  // second that is left ends at 1 + 100 + 1 = 102 s of real time, although game time is only at 2
  // s.
  world->StepSeconds(1);
  world->set_timeScale(0);
  world->StepSeconds(100);
  EXPECT_EQ(game->gameStatus(), GameStatus::PlayMenu);
  world->set_timeScale(1);
  RunUntil([&] { return game->gameStatus() == GameStatus::Playing; }, 2);
  EXPECT_NEAR(world->unscaledTime(), 102, 2 * kFrame) << "the menu's 2 s are game time";
  RunUntilIdle();
  EXPECT_EQ(Game("level_won").size(), 1u);
}

TEST_F(SimGameTemplateTest, TheMenuManagerStartsOnceOnTheTemplatesOwnFirstArrivalOnTheMap) {
  SimGameTemplateOptions options;
  options.enterMapAfterSeconds = 1;
  Launch(options);
  game->SetGameStatus(GameStatus::Map);  // set from outside: not the template's own arrival
  EXPECT_EQ(menuStarts, 0);
  // The template makes its own arrival after 1 s, within these 2 s. The earlier status set from
  // outside has not used up the single start.
  world->StepSeconds(2);
  EXPECT_EQ(menuStarts, 1);
  game->ReturnToMap();
  EXPECT_EQ(menuStarts, 1);

  // The new template has its own first arrival, while the fixture's counter still holds the 1 from
  // the launch above, hence the 2 expected below.
  Launch(SimGameTemplateOptions::DemoSession());
  world->StepSeconds(60);
  EXPECT_EQ(menuStarts, 2) << "the demo's script starts it once, at 2 s";
  EXPECT_EQ(Pumps(), 0u) << "the demo's script is over";
}

// --- The pre-failed popup -------------------------------------------------------------------

TEST_F(SimGameTemplateTest, APopupReviveByVideoGoesOnOnceTheBoardIsFreeAndIsWon) {
  Launch();
  ASSERT_NE(game->preFailedPopup(), nullptr);
  EXPECT_FALSE(game->preFailedPopup()->activeSelf()) << "closed until the pre-failed state";
  bool pressed = false;
  OnPress("ButtonRewarded", [&] { pressed = true; });
  ASSERT_TRUE(game->PlayLevel({.level = 1,
                               .outcome = SimLevelOutcome::Fail,
                               .playSeconds = 10,
                               .revive = SimReviveChoice::Video,
                               .afterRevive = SimLevelOutcome::Win,
                               .afterReviveSeconds = 5}));
  // The run stops on entering PreFailed, a second before the player's press, so the open popup and
  // the offer can be checked while the button is still untouched.
  RunUntil([&] { return game->gameStatus() == GameStatus::PreFailed; }, 60);
  EXPECT_TRUE(game->preFailedPopup()->activeInHierarchy());
  EXPECT_TRUE(game->boardWaitsForAnimation());
  EXPECT_THAT(Game("revive_offer"), ElementsAre("level=1 video=shown"));
  RunUntil([&] { return pressed; }, 5);
  EXPECT_NEAR(world->time(), 14, 2 * kFrame) << "Playing 2 + 10, OutOfMoves 1, PreFailed 1";

  // The video plays with the game's time standing still, then the reward revives, but the board
  // still waits: the level does not go on.
  world->set_timeScale(0);
  // The template gives up an offer when a press brings nothing, as the popup cases below show.
  // These 30 s of real time must not count towards that, or the revive that follows would come too
  // late.
  world->StepSeconds(30);
  world->set_timeScale(1);
  ReviveAsTheSystemDoes(false);
  world->RunFrames(5);
  EXPECT_TRUE(Game("revived").empty());
  game->SetBoardWaitForAnimation(false);
  // One frame is enough once the board is free: the template sees it there, reports the revive and
  // goes back to Playing.
  world->Step();
  EXPECT_THAT(Game("revived"), ElementsAre("level=1 by=video moves=25"));
  EXPECT_EQ(game->gameStatus(), GameStatus::Playing);
  const double revivedAt = world->time();
  RunUntilIdle();

  EXPECT_THAT(Entered(), ElementsAre("Map", "PlayMenu", "Playing", "OutOfMoves", "PreFailed", "WaitingAfterPopupClosed",
                                     "Playing", "WinInProgress", "WinBanner", "WinMenu", "Map"));
  // Entry 7 of the list above is the WinInProgress after the second Playing. The 5 s of
  // `afterReviveSeconds` run from the revive, not from the press or from the reward.
  EXPECT_NEAR(game->statusChanges()[7].time, revivedAt + 5, 2 * kFrame);
  EXPECT_THAT(Presses(), ElementsAre("video"));
  EXPECT_THAT(Game("level_won"), ElementsAre("level=1"));
  EXPECT_TRUE(Game("level_failed").empty());
  EXPECT_EQ(game->lives(), 5);
}

// What comes of the player's press when the system does nothing with it, or closes the popup.
struct PopupCase {
  const char* name;
  SimReviveChoice choice;
  bool systemCloses;  // the close button closes the popup through CloseMenu
  // The buttons the player is expected to press, in order. An accepted offer that brings nothing
  // has two: the button of the choice, then "close".
  std::vector<std::string> presses;
  const char* outcome;  // the "game" event that ends the offer, with its fields
};

// GoogleTest finds this overload through the parameter's type, so it has to stay in the same
// namespace as the struct. Failure messages then show the case's name instead of the bytes of the
// struct.
void PrintTo(const PopupCase& c, std::ostream* os) { *os << c.name; }

class SimGameTemplatePopup : public SimGameTemplateTest, public ::testing::WithParamInterface<PopupCase> {};

TEST_P(SimGameTemplatePopup, AnOfferWithoutReviveEndsInGameOverAndALife) {
  const PopupCase& c = GetParam();
  Launch();
  // Wired after Launch, which creates the popup, and before the level starts. When it is left out
  // nobody handles the close button, and the popup must still end up closed, as checked below.
  if (c.systemCloses) OnPress("ButtonClose", [this] { game->CloseMenu(*game->preFailedPopup()); });
  ASSERT_TRUE(game->PlayLevel({.level = 2, .outcome = SimLevelOutcome::Fail, .playSeconds = 5, .revive = c.choice}));
  RunUntilIdle(60);

  EXPECT_EQ(Presses(), c.presses);
  const std::string outcome = c.outcome;
  // Splits the expected text at its first space: "revive_given_up level=2 tried=video" gives the
  // event name "revive_given_up" and the fields "level=2 tried=video". An outcome therefore needs
  // at least one field after its name.
  const std::string name = outcome.substr(0, outcome.find(' '));
  EXPECT_THAT(Game(name), ElementsAre(outcome.substr(name.size() + 1)));
  EXPECT_TRUE(Game("revived").empty());
  EXPECT_THAT(Game("level_failed"), ElementsAre("level=2"));
  EXPECT_EQ(game->lives(), 4);
  EXPECT_EQ(game->gems(), 50) << "the template takes no price itself";
  EXPECT_FALSE(game->preFailedPopup()->activeSelf());
  EXPECT_FALSE(game->boardWaitsForAnimation());
}

// The last argument turns each case's name into the test's name. GoogleTest needs such names to be
// unique within the suite and made of letters, digits or underscores, so a new case cannot have
// spaces in its name.
INSTANTIATE_TEST_SUITE_P(
    SimGameTemplate, SimGameTemplatePopup,
    ::testing::Values(
        PopupCase{"DeclinedThroughTheSystem", SimReviveChoice::Decline, true, {"close"}, "revive_declined level=2"},
        PopupCase{"NoneClosesToo", SimReviveChoice::None, true, {"close"}, "revive_declined level=2"},
        PopupCase{"ClosedByTheTemplateWhenNobodyDoes",
                  SimReviveChoice::Decline,
                  false,
                  {"close"},
                  "revive_declined level=2"},
        PopupCase{"AVideoThatBringsNothingIsGivenUp",
                  SimReviveChoice::Video,
                  true,
                  {"video", "close"},
                  "revive_given_up level=2 tried=video"},
        PopupCase{"GemsThatBringNothingAreGivenUp",
                  SimReviveChoice::Gems,
                  false,
                  {"gems", "close"},
                  "revive_given_up level=2 tried=gems"}),
    [](const ::testing::TestParamInfo<PopupCase>& p) { return std::string(p.param.name); });

TEST_F(SimGameTemplateTest, AHiddenRewardedButtonIsNotPressedAndAPaidReviveIsOncePerLevel) {
  Launch();
  ASSERT_TRUE(game->PlayLevel(
      {.level = 1, .outcome = SimLevelOutcome::Fail, .playSeconds = 5, .revive = SimReviveChoice::Video}));
  RunUntil([&] { return game->gameStatus() == GameStatus::PreFailed; }, 60);
  // The button is hidden after the popup opens but before the press, which comes about a second
  // later. The player wanted the video, yet the visible close button is what gets pressed, and the
  // first life is lost.
  game->preFailedPopup()->FindChild("ButtonRewarded")->SetActive(false);
  RunUntilIdle(60);
  EXPECT_THAT(Presses(), ElementsAre("close"));

  // Drops the first level's events, so that the presses and revives below are those of the second
  // level alone. Lives are not reset: they go from 5 to 4 in the first level and to 3 in the
  // second.
  seen.clear();
  int paid = 0;
  OnPress("ButtonContinue", [&] {
    ++paid;
    ReviveAsTheSystemDoes();
  });
  ASSERT_TRUE(game->PlayLevel({.level = 1,
                               .outcome = SimLevelOutcome::Fail,
                               .playSeconds = 5,
                               .revive = SimReviveChoice::Gems,
                               .afterRevive = SimLevelOutcome::Fail,
                               .afterReviveSeconds = 5}));
  RunUntilIdle(60);
  EXPECT_EQ(paid, 1);
  EXPECT_THAT(Game("revived"), ElementsAre("level=1 by=gems moves=25"));
  EXPECT_THAT(Presses(), ElementsAre("gems", "close")) << "failing again after a revive closes the popup";
  EXPECT_EQ(game->lives(), 3);
}

// --- Lives --------------------------------------------------------------------------------------

TEST_F(SimGameTemplateTest, LivesLostAreRefilledOnTheDeviceClockEvenInTheBackground) {
  SimGameTemplateOptions options;
  options.maxLives = 2;
  Launch(options);
  const SimLevelPlan lose{.level = 1,
                          .outcome = SimLevelOutcome::Fail,
                          .playSeconds = 5,
                          .revive = SimReviveChoice::Decline};
  ASSERT_TRUE(game->PlayLevel(lose));
  RunUntil([&] { return game->gameStatus() == GameStatus::GameOver; }, 30);
  // Read on entering GameOver, the moment the life is lost. The second loss comes later and must
  // not move the refill time, which stays 1800 s after this one.
  const engine::DateTime firstLoss = world->clock().UtcNow();
  RunUntilIdle();
  ASSERT_TRUE(game->PlayLevel(lose));
  RunUntilIdle();
  EXPECT_EQ(game->lives(), 0);
  EXPECT_THAT(Game("lives"), ElementsAre("lives=1 reason=lost", "lives=0 reason=lost"));
  ASSERT_TRUE(game->nextLifeAt().has_value());
  EXPECT_NEAR(game->nextLifeAt()->ToUnixSeconds(), firstLoss.AddSeconds(1800).ToUnixSeconds(), 2 * kFrame)
      << "the refill runs from the loss that left the lives below the maximum";
  EXPECT_EQ(store->Get(SimGameTemplate::kLivesKey), engine::PrefValue(0));

  const double gameTime = world->time();
  // The device clock moves by the whole 1800 s. The second level was played after the first loss,
  // so the refill time is already passed and one life comes back; the next 1800 s bring the
  // second, which is the maximum of 2.
  world->Step(1800);  // half an hour in the background: one long frame
  EXPECT_LT(world->time() - gameTime, 1) << "game time barely moved";
  EXPECT_EQ(game->lives(), 1);
  world->Step(1800);
  EXPECT_EQ(game->lives(), 2);
  EXPECT_FALSE(game->nextLifeAt().has_value());
  EXPECT_FALSE(store->Get(SimGameTemplate::kLivesRefillAtKey).has_value());
  EXPECT_EQ(Game("lives").back(), "lives=2 reason=refill");
}

TEST_F(SimGameTemplateTest, LivesAndGemsSurviveARelaunchAndTheRefillCountsTheTimeAway) {
  Launch();
  game->SetGems(33);
  game->SpendLives(2);
  // Lives are at 3 of 5 here, so a refill is waiting and the optional holds a value.
  const engine::DateTime next = *game->nextLifeAt();

  // 1000 s is less than the 1800 s a life takes, so no life is added and the refill time is
  // neither lost nor started afresh.
  Launch({}, kStart.AddSeconds(1000));
  EXPECT_EQ(game->lives(), 3);
  EXPECT_EQ(game->gems(), 33);
  EXPECT_EQ(game->nextLifeAt(), next);

  // 3610 s cover two refills, due at 1800 s and 3600 s, and both are made up for at the launch: 3
  // + 2 = 5.
  Launch({}, kStart.AddSeconds(1800 * 2 + 10));
  EXPECT_EQ(game->lives(), 5);
}

TEST_F(SimGameTemplateTest, TheSystemsLifeAndGemRolesStayWithinTheStoresBounds) {
  Launch();
  // The calls go through the platform's interface, the way the system sees the template, while the
  // refill time is read from the simulated class itself.
  platform::GameTemplate& role = *game;
  role.SpendLives(7);
  EXPECT_EQ(role.lives(), 0) << "never below 0";
  ASSERT_TRUE(game->nextLifeAt().has_value());
  role.AddLife();
  EXPECT_EQ(role.lives(), 1);
  role.RefillAllLives();
  EXPECT_EQ(role.lives(), role.maxLives());
  EXPECT_FALSE(game->nextLifeAt().has_value()) << "full lives wait for no refill";
  role.AddLife();
  EXPECT_EQ(role.lives(), role.maxLives()) << "never above the maximum";
  EXPECT_EQ(store->Get(SimGameTemplate::kLivesKey), engine::PrefValue(role.maxLives()));

  game->SetGems(INT_MAX - 1);
  // INT_MAX - 1 + 5 does not fit into an int, so the sum has to stop at INT_MAX instead of
  // wrapping to a negative number. The event reports the limited total.
  role.AddGems(5, "reward");
  EXPECT_EQ(role.gems(), INT_MAX);
  EXPECT_EQ(Game("gems").back(), "gems=2147483647 reason=reward");

  role.SetMovesLimit(40);
  EXPECT_EQ(role.movesLimit(), 0) << "no level in progress: nothing to change";
}

TEST_F(SimGameTemplateTest, RefusedStartsChangeNothingAndCountAsDone) {
  Launch();
  game->SetLives(0);
  // Puts the status on the map before the changes are counted, so that a later difference could
  // come only from the refused starts.
  game->ReturnToMap();
  const size_t changes = game->statusChanges().size();
  EXPECT_FALSE(game->PlayLevel({.level = 1}));
  EXPECT_EQ(Game("lives").back(), "lives=0 reason=start_refused");
  EXPECT_EQ(idles, 0) << "onIdle comes in the next frame, not inside the call";
  world->Step();
  EXPECT_EQ(idles, 1);
  EXPECT_FALSE(game->PlayLevel({.level = 0}));  // no such level
  EXPECT_FALSE(game->OpenPlayMenu(101));        // beyond the default map
  world->Step();
  // Both refusals fell between the same two frames and still count one by one: 1 + 2 = 3. A caller
  // that waits for onIdle after a start is not left waiting when the start is refused.
  EXPECT_EQ(idles, 3);
  EXPECT_EQ(game->statusChanges().size(), changes);
  EXPECT_FALSE(game->busy());
  EXPECT_TRUE(Game("level_start").empty());

  game->SetLives(1);
  ASSERT_TRUE(game->PlayLevel({.level = 1}));
  // This refusal differs from the ones above: the running level will raise onIdle itself, and an
  // extra one would look like its end. The total goes from 3 to 4, not 5.
  EXPECT_FALSE(game->PlayLevel({.level = 2})) << "a level is in progress";
  RunUntilIdle();
  world->RunFrames(2);
  EXPECT_EQ(idles, 4) << "the refused second start is not an end of its own";
}

struct StoredCase {
  const char* name;
  std::vector<std::pair<std::string, engine::PrefValue>> stored;
  int lives;
  int gems;
  double nextLifeIn;  // seconds from now; < 0: full
};

void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

class SimGameTemplateStored : public SimGameTemplateTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(SimGameTemplateStored, BadStoredValuesGiveTheDefaults) {
  const StoredCase& c = GetParam();
  // The values have to be in the store before Launch, because the new template takes its lives,
  // gems and refill time from there.
  for (const auto& [key, value] : c.stored) store->Set(key, value);
  Launch();
  EXPECT_EQ(game->lives(), c.lives);
  EXPECT_EQ(game->gems(), c.gems);
  if (c.nextLifeIn < 0) {
    EXPECT_FALSE(game->nextLifeAt().has_value());
  } else {
    ASSERT_TRUE(game->nextLifeAt().has_value());
    EXPECT_NEAR(game->nextLifeAt()->ToUnixSeconds(), kStart.ToUnixSeconds() + c.nextLifeIn, 1e-3);
  }
}

// The refill time is stored as text holding the tick count. These constants use kStart, so they
// must stay below it in this file: globals of one file are initialized in the order of their
// definitions.
const std::string kSoon = std::to_string(kStart.AddSeconds(600).ticks);
const std::string kFarAhead = std::to_string(kStart.AddSeconds(86400 * 10).ticks);

// Lives and gems are judged separately: lives stored as text fall back to 5 while the gems beside
// them stay 7. Usable lives with an unusable refill time are kept, and a fresh wait of 1800 s
// starts; that includes a time ten days ahead, which would otherwise hold back the next life for
// as long.
INSTANTIATE_TEST_SUITE_P(
    SimGameTemplate, SimGameTemplateStored,
    ::testing::Values(
        StoredCase{"Usable", {{"sim_lives", 3}, {"sim_lives_refill_at", kSoon}, {"sim_gems", 7}}, 3, 7, 600},
        StoredCase{"LivesAsText", {{"sim_lives", std::string("3")}, {"sim_gems", 7}}, 5, 7, -1},
        StoredCase{"LivesNegative", {{"sim_lives", -2}}, 5, 50, -1},
        StoredCase{"LivesAboveTheMaximum", {{"sim_lives", 9}}, 5, 50, -1},
        StoredCase{"GemsNegative", {{"sim_gems", -1}}, 5, 50, -1},
        StoredCase{"GemsAsFloat", {{"sim_gems", 3.5f}}, 5, 50, -1},
        StoredCase{"RefillTimeGarbage", {{"sim_lives", 2}, {"sim_lives_refill_at", std::string("12ab")}}, 2, 50, 1800},
        StoredCase{"RefillTimeMissing", {{"sim_lives", 2}}, 2, 50, 1800},
        StoredCase{"RefillTimeFarAheadAfterAClockChange",
                   {{"sim_lives", 2}, {"sim_lives_refill_at", kFarAhead}},
                   2,
                   50,
                   1800}),
    [](const ::testing::TestParamInfo<StoredCase>& p) { return std::string(p.param.name); });

// --- Leaving for the map ----------------------------------------------------------------------

struct LeaveCase {
  const char* name;
  // The status in which the level is left. The plan must pass through it: PreFailed needs a
  // failing plan, WinBanner a winning one.
  GameStatus leaveIn;
  // Whether leaving costs a life and reports level_failed. In the play menu the level has not
  // started yet, so nothing is lost there.
  bool lost;
  // Both input and expectation: it selects a winning plan, and it says that the win and its 5 gems
  // must survive leaving.
  bool won;
};

void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }

class SimGameTemplateLeave : public SimGameTemplateTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(SimGameTemplateLeave, LeavingALevelKeepsAWinAndLosesAStartedLevel) {
  const LeaveCase& c = GetParam();
  Launch();
  ASSERT_TRUE(
      game->PlayLevel({.level = 5, .outcome = c.won ? SimLevelOutcome::Win : SimLevelOutcome::Fail, .playSeconds = 5}));
  RunUntil([&] { return game->gameStatus() == c.leaveIn; }, 30);
  const int idlesBefore = idles;
  game->ReturnToMap();
  EXPECT_EQ(game->gameStatus(), GameStatus::Map);
  EXPECT_FALSE(game->busy());
  world->Step();
  EXPECT_EQ(idles, idlesBefore + 1);
  // Longer than a whole won level of this plan, which takes 2 + 5 + 1 + 1 + 3 = 12 s, so a stage
  // that was still scheduled would show up here.
  world->StepSeconds(30);
  EXPECT_EQ(game->gameStatus(), GameStatus::Map) << "nothing of the level is left running";
  EXPECT_EQ(Pumps(), 0u);
  EXPECT_EQ(game->lives(), c.lost ? 4 : 5);
  EXPECT_EQ(Game("level_failed").size(), c.lost ? 1u : 0u);
  EXPECT_EQ(Game("level_won").size(), c.won ? 1u : 0u);
  EXPECT_EQ(game->gems(), c.won ? 55 : 50);
}

INSTANTIATE_TEST_SUITE_P(SimGameTemplate, SimGameTemplateLeave,
                         ::testing::Values(LeaveCase{"FromThePlayMenu", GameStatus::PlayMenu, false, false},
                                           LeaveCase{"WhilePlaying", GameStatus::Playing, true, false},
                                           LeaveCase{"FromThePreFailedPopup", GameStatus::PreFailed, true, false},
                                           LeaveCase{"DuringTheWinBanner", GameStatus::WinBanner, false, true}),
                         [](const ::testing::TestParamInfo<LeaveCase>& p) { return std::string(p.param.name); });

TEST_F(SimGameTemplateTest, APlayMenuVisitClosesBackOnTheMap) {
  Launch();
  // Level 7 with the menu open for 3 s. The visit ends like a level does, with onIdle, but no
  // level is started.
  ASSERT_TRUE(game->OpenPlayMenu(7, 3));
  RunUntilIdle();
  EXPECT_THAT(Entered(), ElementsAre("Map", "PlayMenu", "Map"));
  EXPECT_NEAR(game->statusChanges()[2].time, 3, 2 * kFrame);
  EXPECT_TRUE(Game("level_start").empty());
}

TEST_F(SimGameTemplateTest, WithRecordingOffStatusesAreOnlyReported) {
  SimGameTemplateOptions options;
  options.recordStatusChanges = false;
  Launch(options);
  for (int level = 1; level <= 3; ++level) {
    ASSERT_TRUE(game->PlayLevel({.level = level, .playSeconds = 1}));
    RunUntilIdle();
  }
  EXPECT_TRUE(game->statusChanges().empty());
  // The first Map, then six statuses for each of the three levels: PlayMenu, Playing,
  // WinInProgress, WinBanner, WinMenu and Map. That makes 19 events although the list of changes
  // stays empty.
  EXPECT_EQ(Game("status").size(), 1u + 3 * 6);
}

}  // namespace
