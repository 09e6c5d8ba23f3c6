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
  SimGameTemplateTest() {
    events.AddListener([this](const sim::SessionEvent& e) { seen.push_back(e); });
  }

  // (Re)launches: a new World on the same preference store, its device clock starting at
  // `clockStart`, and a new template with `options`.
  void Launch(SimGameTemplateOptions options = {}, engine::DateTime clockStart = kStart) {
    game.reset();
    world.reset();
    engine::WorldOptions w;
    w.prefs = std::make_unique<SharedPrefs>(store);
    w.clockStart = clockStart;
    world = std::make_unique<engine::World>(std::move(w));
    game = std::make_unique<SimGameTemplate>(std::move(options));
    game->SetEvents(&events);
    idleConnection = game->onIdle.Subscribe([this] { ++idles; });
    menuConnection = game->onMenuManagerStarted.Subscribe([this] { ++menuStarts; });
    game->Attach(*world);
  }

  // Steps frames until `done` holds, at most `seconds` of real time.
  void RunUntil(const std::function<bool()>& done, double seconds) {
    const double end = world->unscaledTime() + seconds;
    while (!done() && world->unscaledTime() < end) world->Step();
    ASSERT_TRUE(done()) << "not reached within " << seconds << " s";
  }
  void RunUntilIdle(double seconds = 300) {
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
      for (const auto& [k, v] : e.fields) text += (text.empty() ? "" : " ") + k + "=" + v;
      found.push_back(text);
    }
    return found;
  }
  size_t Pumps() { return sim::SimServicesPump::Of(*world).size(); }

  // Answers the popup's continue buttons in place of the system's component.
  void OnContinue(std::function<void(platform::PreFailedContinue, const platform::ContinueAnswer&)> handler) {
    continueConnections.push_back(game->onPreFailedContinue.Subscribe(std::move(handler)));
  }
  void OnVideoContinue(std::function<void(const platform::ContinueAnswer&)> handler) {
    OnContinue([h = std::move(handler)](platform::PreFailedContinue button, const platform::ContinueAnswer& answer) {
      if (button == platform::PreFailedContinue::RewardedVideo) h(answer);
    });
  }

  // Plays a failed level whose revive offer is a video; returns once the video is asked for.
  void FailUntilVideoAsked(SimLevelPlan plan) {
    plan.outcome = SimLevelOutcome::Fail;
    plan.revive = SimReviveChoice::Video;
    ASSERT_TRUE(game->PlayLevel(plan));
    RunUntil([&] { return onRew != nullptr; }, 60);
  }

  std::shared_ptr<engine::MemoryPrefsBackend> store = std::make_shared<engine::MemoryPrefsBackend>();
  sim::SessionEvents events;
  std::vector<sim::SessionEvent> seen;
  int idles = 0;
  int menuStarts = 0;
  engine::Connection idleConnection;
  engine::Connection menuConnection;
  std::vector<engine::Connection> continueConnections;
  std::function<void(bool)> onRew;  // the last revive video asked for, when a test binds it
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
  const std::vector<double> due = {0, 0, 2, 22, 23, 24, 27};
  for (size_t i = 0; i < due.size(); ++i) {
    EXPECT_NEAR(game->statusChanges()[i].time, due[i] + kFrame / 2, kFrame) << Entered()[i];
  }
  EXPECT_THAT(Game("level_start"), ElementsAre("level=3 moves=21"));
  EXPECT_THAT(Game("level_won"), ElementsAre("level=3"));
  EXPECT_THAT(Game("gems"), ElementsAre("gems=55 reason=win"));
  EXPECT_EQ(Game("status").back(), "from=WinMenu to=Map");
  EXPECT_EQ(store->Get(SimGameTemplate::kGemsKey), engine::PrefValue(55));
  EXPECT_EQ(game->lives(), 5);
  EXPECT_FALSE(game->busy());
  EXPECT_EQ(game->gameStatus(), GameStatus::Map);
  EXPECT_EQ(idles, 1);

  world->RunFrames(2);
  EXPECT_EQ(Pumps(), 0u) << "no per-frame work once the level is over";
  ASSERT_TRUE(game->PlayLevel({.level = 4}));
  RunUntilIdle();
  EXPECT_EQ(menuStarts, 1) << "the menu manager starts on the first arrival on the map only";
  EXPECT_EQ(game->gems(), 60);
}

TEST_F(SimGameTemplateTest, AnAdvertsTimeScaleOfZeroHoldsTheLevel) {
  Launch();
  ASSERT_TRUE(game->PlayLevel({.level = 1, .playSeconds = 5}));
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
  world->StepSeconds(2);
  EXPECT_EQ(menuStarts, 1);
  game->ReturnToMap();
  EXPECT_EQ(menuStarts, 1);

  Launch(SimGameTemplateOptions::DemoSession());
  world->StepSeconds(60);
  EXPECT_EQ(menuStarts, 2) << "the demo's script starts it once, at 2 s";
  EXPECT_EQ(Pumps(), 0u) << "the demo's script is over";
}

// --- Revive by video --------------------------------------------------------------------------

TEST_F(SimGameTemplateTest, AFailedLevelRevivedByVideoIsPlayedOnAndWon) {
  Launch();
  OnVideoContinue([this](const platform::ContinueAnswer& cb) {
    onRew = cb;
    world->set_timeScale(0);  // the video is on screen
  });
  FailUntilVideoAsked({.level = 1, .playSeconds = 10, .afterRevive = SimLevelOutcome::Win, .afterReviveSeconds = 5});
  EXPECT_NEAR(world->time(), 14, 2 * kFrame) << "Playing 2 + 10, OutOfMoves 1, PreFailed 1";
  EXPECT_EQ(game->gameStatus(), GameStatus::PreFailed);
  world->StepSeconds(30);  // the video plays in real time
  EXPECT_EQ(game->gameStatus(), GameStatus::PreFailed);
  onRew(true);
  world->set_timeScale(1);
  world->Step();
  EXPECT_THAT(Game("revived"), ElementsAre("level=1 by=video"));
  EXPECT_EQ(game->gameStatus(), GameStatus::Playing);
  EXPECT_EQ(game->currentMoves(), 25);
  const double revivedAt = world->time();
  RunUntilIdle();

  EXPECT_THAT(Entered(), ElementsAre("Map", "PlayMenu", "Playing", "OutOfMoves", "PreFailed", "Playing",
                                     "WinInProgress", "WinBanner", "WinMenu", "Map"));
  EXPECT_NEAR(game->statusChanges()[6].time, revivedAt + 5, 2 * kFrame);
  EXPECT_THAT(Game("level_won"), ElementsAre("level=1"));
  EXPECT_TRUE(Game("level_failed").empty());
  EXPECT_EQ(game->lives(), 5);
  EXPECT_EQ(game->ignoredReviveAnswers(), 0);
}

struct VideoCase {
  const char* name;
  std::vector<std::pair<double, bool>> answers;  // real seconds after the request, value
  bool answerAtOnce;                             // a false answer from inside the request
  bool revived;
  int ignored;
};

void PrintTo(const VideoCase& c, std::ostream* os) { *os << c.name; }

class SimGameTemplateVideo : public SimGameTemplateTest, public ::testing::WithParamInterface<VideoCase> {};

TEST_P(SimGameTemplateVideo, OnlyTheFirstTimelyTrueAnswerRevives) {
  const VideoCase& c = GetParam();
  Launch();
  OnVideoContinue([&](const platform::ContinueAnswer& cb) {
    onRew = cb;
    if (c.answerAtOnce) cb(false);
  });
  FailUntilVideoAsked({.level = 2, .playSeconds = 5, .afterRevive = SimLevelOutcome::Win, .afterReviveSeconds = 5});
  const double askedAt = world->unscaledTime();
  for (const auto& [after, value] : c.answers) {
    while (world->unscaledTime() < askedAt + after) world->Step();
    onRew(value);
  }
  if (game->busy()) RunUntilIdle();

  EXPECT_EQ(Game("revived").size(), c.revived ? 1u : 0u);
  EXPECT_EQ(game->ignoredReviveAnswers(), c.ignored);
  EXPECT_EQ(game->lives(), c.revived ? 5 : 4);
  EXPECT_EQ(Game("level_failed").size(), c.revived ? 0u : 1u);
  EXPECT_EQ(Game("level_won").size(), c.revived ? 1u : 0u);
  EXPECT_EQ(game->gameStatus(), GameStatus::Map);
}

INSTANTIATE_TEST_SUITE_P(SimGameTemplate, SimGameTemplateVideo,
                         ::testing::Values(VideoCase{"Refused", {{5, false}}, false, false, 0},
                                           VideoCase{"RefusedAtOnce", {}, true, false, 0},
                                           VideoCase{"LateAfterTheTimeout", {{61, true}}, false, false, 1},
                                           VideoCase{"TrueTwice", {{3, true}, {3, true}}, false, true, 1},
                                           VideoCase{"TrueThenFalse", {{3, true}, {4, false}}, false, true, 1},
                                           VideoCase{"FalseThenTrue", {{3, false}, {3.5, true}}, false, false, 1}),
                         [](const ::testing::TestParamInfo<VideoCase>& p) { return std::string(p.param.name); });

TEST_F(SimGameTemplateTest, AnAnswerForAnEarlierLevelDoesNotReviveTheNextOne) {
  Launch();
  OnVideoContinue([this](const platform::ContinueAnswer& cb) { onRew = cb; });
  FailUntilVideoAsked({.level = 1, .playSeconds = 5});
  const std::function<void(bool)> first = onRew;
  RunUntilIdle();  // not answered: declined after the timeout
  EXPECT_EQ(game->lives(), 4);
  onRew = nullptr;
  FailUntilVideoAsked({.level = 2, .playSeconds = 5});
  first(true);
  world->RunFrames(3);
  EXPECT_EQ(game->gameStatus(), GameStatus::PreFailed) << "still waiting for its own answer";
  EXPECT_EQ(game->ignoredReviveAnswers(), 1);
  onRew(true);
  RunUntilIdle();
  EXPECT_THAT(Game("revived"), ElementsAre("level=2 by=video"));
}

TEST_F(SimGameTemplateTest, AContinueNobodyAnswersIsDeclined) {
  Launch();
  for (SimReviveChoice choice : {SimReviveChoice::Video, SimReviveChoice::Gems}) {
    const int lives = game->lives();
    ASSERT_TRUE(game->PlayLevel({.level = 1, .outcome = SimLevelOutcome::Fail, .playSeconds = 5, .revive = choice}));
    RunUntilIdle(30);
    EXPECT_EQ(game->lives(), lives - 1);
  }
  EXPECT_TRUE(Game("revived").empty());
  EXPECT_EQ(game->gems(), 50) << "the template takes no price itself";
}

// --- The paid continue ------------------------------------------------------------------------

enum class Answer { TrueAtOnce, FalseAtOnce, TrueAFrameLater };

struct GemsCase {
  const char* name;
  Answer answer;
  SimLevelOutcome afterRevive;
  bool revived;
  int livesLeft;
  int ignored;
};

void PrintTo(const GemsCase& c, std::ostream* os) { *os << c.name; }

class SimGameTemplateGems : public SimGameTemplateTest, public ::testing::WithParamInterface<GemsCase> {};

TEST_P(SimGameTemplateGems, APaidContinueIsGrantedOnlyByAnAnswerBeforeThePressReturnsAndOncePerLevel) {
  const GemsCase& c = GetParam();
  Launch();
  platform::ContinueAnswer pending;
  int presses = 0;
  OnContinue([&](platform::PreFailedContinue button, const platform::ContinueAnswer& answer) {
    ASSERT_EQ(button, platform::PreFailedContinue::Gems);
    ++presses;
    if (c.answer == Answer::TrueAFrameLater) {
      pending = answer;
    } else {
      answer(c.answer == Answer::TrueAtOnce);
    }
  });
  ASSERT_TRUE(game->PlayLevel({.level = 1,
                               .outcome = SimLevelOutcome::Fail,
                               .playSeconds = 5,
                               .revive = SimReviveChoice::Gems,
                               .afterRevive = c.afterRevive,
                               .afterReviveSeconds = 5}));
  RunUntil([&] { return presses > 0; }, 30);
  world->Step();
  if (pending) pending(true);
  RunUntilIdle();
  EXPECT_EQ(Game("revived"), c.revived ? std::vector<std::string>{"level=1 by=gems"} : std::vector<std::string>{});
  EXPECT_EQ(presses, 1) << "a level is continued at most once";
  EXPECT_EQ(game->lives(), c.livesLeft);
  EXPECT_EQ(game->ignoredReviveAnswers(), c.ignored);
  EXPECT_EQ(game->gems(), 50 + (Game("level_won").empty() ? 0 : 5)) << "the price is the answerer's to take";
}

INSTANTIATE_TEST_SUITE_P(
    SimGameTemplate, SimGameTemplateGems,
    ::testing::Values(GemsCase{"GrantedThenWon", Answer::TrueAtOnce, SimLevelOutcome::Win, true, 5, 0},
                      GemsCase{"Refused", Answer::FalseAtOnce, SimLevelOutcome::Win, false, 4, 0},
                      GemsCase{"AnsweredTooLate", Answer::TrueAFrameLater, SimLevelOutcome::Win, false, 4, 1},
                      GemsCase{"FailedAgainAfterTheContinue", Answer::TrueAtOnce, SimLevelOutcome::Fail, true, 4, 0}),
    [](const ::testing::TestParamInfo<GemsCase>& p) { return std::string(p.param.name); });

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
  const engine::DateTime next = *game->nextLifeAt();

  Launch({}, kStart.AddSeconds(1000));
  EXPECT_EQ(game->lives(), 3);
  EXPECT_EQ(game->gems(), 33);
  EXPECT_EQ(game->nextLifeAt(), next);

  Launch({}, kStart.AddSeconds(1800 * 2 + 10));
  EXPECT_EQ(game->lives(), 5);
}

TEST_F(SimGameTemplateTest, TheSystemsLifeAndGemRolesStayWithinTheStoresBounds) {
  Launch();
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
  role.AddGems(5, "reward");
  EXPECT_EQ(role.gems(), INT_MAX);
  EXPECT_EQ(Game("gems").back(), "gems=2147483647 reason=reward");

  role.SetMovesLimit(40);
  EXPECT_EQ(role.movesLimit(), 0) << "no level in progress: nothing to change";
}

TEST_F(SimGameTemplateTest, RefusedStartsChangeNothingAndCountAsDone) {
  Launch();
  game->SetLives(0);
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
  EXPECT_EQ(idles, 3);
  EXPECT_EQ(game->statusChanges().size(), changes);
  EXPECT_FALSE(game->busy());
  EXPECT_TRUE(Game("level_start").empty());

  game->SetLives(1);
  ASSERT_TRUE(game->PlayLevel({.level = 1}));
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

const std::string kSoon = std::to_string(kStart.AddSeconds(600).ticks);
const std::string kFarAhead = std::to_string(kStart.AddSeconds(86400 * 10).ticks);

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
  GameStatus leaveIn;
  bool lost;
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
  EXPECT_EQ(Game("status").size(), 1u + 3 * 6);
}

}  // namespace
