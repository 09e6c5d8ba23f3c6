// The lives pieces on the simulated template: the life of a level left in the background is
// taken at the next launch (exactly one, once), nothing is taken after a resume or when the app
// left in a status with nothing at stake; the add-life button follows the lives; the hearts show
// the remaining lives.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "game/add_life_button_hider.h"
#include "game/panel_failed_lives_indicator.h"
#include "game/spend_life_controller.h"
#include "platform/platform.h"
#include "sim/sim_game_template.h"
#include "test_support.h"

namespace {

using platform::GameStatus;

// One app process on a phone whose preference store outlives it: the template, the World and
// the system's components.
class Phone {
 public:
  explicit Phone(const std::shared_ptr<engine::MemoryPrefsBackend>& store) {
    platform_.set_gameTemplate(&game);
    engine::WorldOptions w;
    w.prefs = std::make_unique<testing_support::SharedPrefs>(store);
    w.platform = &platform_;
    world = std::make_unique<engine::World>(std::move(w));
    log = std::make_unique<engine::LogCapture>(world->log());
    game.Attach(*world);
  }
  ~Phone() {
    log.reset();
    world.reset();  // killed: no hooks
  }
  Phone(const Phone&) = delete;
  Phone& operator=(const Phone&) = delete;

  SpendLifeController* AddSpendLife() {
    return world->CreateGameObject("SpendLifeController")->AddComponent<SpendLifeController>();
  }
  // The status as the template sets it, then the app sent to the background.
  void PauseIn(GameStatus status) {
    game.SetGameStatus(status);
    world->SetPaused(true);
  }
  std::vector<std::string> LifeLines() const {
    std::vector<std::string> lines;
    for (const std::string& text : log->texts()) {
      if (text.rfind("#L: ", 0) == 0) lines.push_back(text);
    }
    return lines;
  }

 private:
  platform::Platform platform_;

 public:
  sim::SimGameTemplate game;
  std::unique_ptr<engine::World> world;
  std::unique_ptr<engine::LogCapture> log;
};

class Lives : public ::testing::Test {
 protected:
  std::unique_ptr<Phone> Launch() {
    auto phone = std::make_unique<Phone>(store);
    phone->AddSpendLife();
    phone->world->Step();  // the controller's first frame
    return phone;
  }
  int StoredNote() const { return store->Get(SpendLifeController::KEY) ? std::get<int32_t>(*store->Get("sl_ap")) : -1; }

  std::shared_ptr<engine::MemoryPrefsBackend> store = std::make_shared<engine::MemoryPrefsBackend>();
};

// Leaving the app in each status, then the app ended in the background: the next launch takes a
// life exactly when one was at stake.
TEST_F(Lives, ALaunchTakesOneLifeExactlyWhenTheAppWasEndedInTheBackgroundDuringALevel) {
  // clang-format off
  const std::vector<bool> atStake = {
      false, false, false,  // loading, map, play menu
      true, true, true,     // playing, highscore, out of moves
      false,                // game over
      true, true, true, true,  // pre-failed, pause, win in progress, win banner
      false,                // win menu
      true, true, true, true, true, true,  // 12 to 17
  };
  // clang-format on
  for (int s = 0; s < static_cast<int>(atStake.size()); ++s) {
    const auto status = static_cast<GameStatus>(s);
    SCOPED_TRACE(platform::GameStatusName(status));
    store->DeleteAll();
    EXPECT_EQ(SpendLifeController::IsLifeAtStake(status), atStake[s]);
    {
      auto phone = Launch();
      phone->PauseIn(status);
      EXPECT_EQ(StoredNote(), atStake[s] ? 10 : 5);
      EXPECT_THAT(phone->LifeLines(),
                  ::testing::ElementsAre(atStake[s] ? "#L: Quit - must spend life" : "#L: Quit - NOT spend life"));
    }
    {
      auto phone = Launch();
      EXPECT_EQ(phone->game.lives(), atStake[s] ? 4 : 5);
      EXPECT_EQ(phone->LifeLines().size(), atStake[s] ? 1u : 0u);
      EXPECT_EQ(StoredNote(), 5) << "nothing at stake, or cleared once taken";
    }
    auto third = Launch();
    EXPECT_EQ(third->game.lives(), atStake[s] ? 4 : 5) << "taken once";
  }
}

TEST_F(Lives, AResumeTakesNothingAndAStoredNoteOtherThanTenIsNothing) {
  {
    auto phone = Launch();
    phone->PauseIn(GameStatus::Playing);
    phone->world->SetPaused(false);
    EXPECT_THAT(phone->LifeLines(),
                ::testing::ElementsAre("#L: Quit - must spend life", "#L: Restore - NOT spend life"));
    phone->world->Step();
    EXPECT_EQ(phone->game.lives(), 5);
  }
  EXPECT_EQ(Launch()->game.lives(), 5);

  for (const engine::PrefValue& stored :
       {engine::PrefValue{int32_t{11}}, engine::PrefValue{std::string("10")}, engine::PrefValue{10.0f}}) {
    store->Set(SpendLifeController::KEY, stored);
    EXPECT_EQ(Launch()->game.lives(), 5);
  }
  store->Set(SpendLifeController::KEY, engine::PrefValue{int32_t{10}});
  EXPECT_EQ(Launch()->game.lives(), 4);
}

TEST_F(Lives, WithoutATemplateNothingIsTakenOrWritten) {
  engine::World world;
  world.prefs().SetInt(SpendLifeController::KEY, 10);
  world.CreateGameObject("SpendLifeController")->AddComponent<SpendLifeController>();
  world.Step();
  world.SetPaused(true);
  EXPECT_EQ(world.prefs().GetInt(SpendLifeController::KEY, 0), 10);
}

TEST_F(Lives, TheHeartsShowTheLastLivesOfTheRow) {
  struct Case {
    int hearts;
    int lives;
    std::vector<bool> shown;
  };
  const std::vector<Case> cases = {{5, 3, {false, false, true, true, true}},
                                   {5, 0, {false, false, false, false, false}},
                                   {3, 5, {true, true, true}},
                                   {5, 5, {true, true, true, true, true}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hearts) + " hearts, " + std::to_string(c.lives) + " lives");
    Phone phone(store);
    phone.game.SetLives(c.lives);
    engine::GameObject* panel = phone.world->CreateGameObject("PanelFailed");
    panel->SetActive(false);
    std::vector<engine::GameObject*> hearts;
    panel->AddComponent<PanelFailedLivesIndicator>([&](PanelFailedLivesIndicator& p) {
      for (int i = 0; i < c.hearts; ++i) {
        engine::GameObject* heart = phone.world->CreateGameObject("Heart" + std::to_string(i));
        heart->SetParent(panel);
        hearts.push_back(heart);
        p.hearts.emplace_back(heart->AddComponent<engine::Image>());
      }
    });
    panel->SetActive(true);
    std::vector<bool> shown;
    for (engine::GameObject* heart : hearts) shown.push_back(heart->activeSelf());
    EXPECT_EQ(shown, c.shown);
  }
}

TEST_F(Lives, TheAddLifeButtonFollowsTheLivesWithinHalfASecondUntilDisabled) {
  Phone phone(store);
  engine::GameObject* button = phone.world->CreateGameObject("ButtonAddLife");
  AddLifeButtonHider* hider = phone.world->CreateGameObject("Hider")->AddComponent<AddLifeButtonHider>(
      [&](AddLifeButtonHider& h) { h.buttonAddLife = button; });
  EXPECT_TRUE(hider->isCheck);
  phone.world->Step();
  phone.world->Step();
  EXPECT_FALSE(button->activeSelf()) << "full lives";

  phone.game.SpendLives(1);
  const double spentAt = phone.world->time();
  while (!button->activeSelf() && phone.world->time() < spentAt + 1) phone.world->Step();
  EXPECT_TRUE(button->activeSelf());
  EXPECT_LE(phone.world->time() - spentAt, 0.5 + 1.5 * engine::World::kDefaultFrame);

  // Disabled: the running check makes its next step, and ends there.
  phone.game.RefillAllLives();
  hider->set_enabled(false);
  EXPECT_FALSE(hider->isCheck);
  phone.world->StepSeconds(0.6);
  EXPECT_FALSE(button->activeSelf());
  phone.game.SpendLives(1);
  phone.world->StepSeconds(2);
  EXPECT_FALSE(button->activeSelf()) << "the check ended with the disable";
  hider->set_enabled(true);
  phone.world->StepSeconds(0.1);
  EXPECT_TRUE(button->activeSelf());
}

}  // namespace
