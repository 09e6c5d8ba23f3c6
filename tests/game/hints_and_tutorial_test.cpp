// The power-up hint shown once per power-up and installation, and the tutorial panel's level
// table.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/player_prefs_manager.h"
#include "game/lamp_dialog_panel.h"
#include "game/tutorial.h"
#include "sim/device.h"

namespace {

// The device is declared first because the initialisers of the members after it create their
// objects in its world.
struct HintPanel {
  sim::Device device;
  engine::GameObject* object = device.world().CreateGameObject("LampDialogPanel");
  engine::Text* header = device.world().CreateGameObject("Header")->AddComponent<engine::Text>();
  engine::Text* info = device.world().CreateGameObject("Info")->AddComponent<engine::Text>();
  LampDialogPanel* panel = nullptr;
  HintPanel() {
    // Inactive before the panel component is added, so the panel starts closed.
    object->SetActive(false);
    panel = object->AddComponent<LampDialogPanel>([this](LampDialogPanel& p) {
      p._textHeader = header;
      p._textInfo = info;
      p.powerupDescriptions = {{Powerups::FIRE, "Fire", "burns"}, {Powerups::GROW, "Grow", "grows"}};
    });
  }
  // The player taps the lamp of `type` with the panel closed; whether the hint opened.
  bool Tap(Powerups type) {
    // Closed first, so an active object afterwards can only come from this call to Show.
    object->SetActive(false);
    panel->Show(type);
    return object->activeSelf();
  }
};

TEST(LampDialogPanel, EachPowerupsHintOpensOncePerInstallation) {
  HintPanel h;
  EXPECT_TRUE(h.Tap(Powerups::FIRE));
  EXPECT_EQ(h.header->text, "Fire");
  EXPECT_EQ(h.info->text, "burns");
  EXPECT_FALSE(h.Tap(Powerups::FIRE));
  EXPECT_TRUE(h.Tap(Powerups::GROW));
  EXPECT_EQ(h.header->text, "Grow");
  // The stored key is a fixed prefix followed by the power-up's name, which gives each power-up
  // its own flag.
  EXPECT_TRUE(PlayerPrefsManager::GetBool("_isHintShowed_FIRE"));

  // No description: the panel opens with the texts it had, and the hint counts as shown.
  EXPECT_TRUE(h.Tap(Powerups::WATER));
  EXPECT_EQ(h.header->text, "Grow");
  EXPECT_FALSE(h.Tap(Powerups::WATER));

  // Clearing the preferences stands for a new installation, so a hint already shown opens again.
  h.device.world().prefs().DeleteAll();
  EXPECT_TRUE(h.Tap(Powerups::FIRE));
}

// The slot is the index into the panel's labels and pictures; an empty one means the level has no
// tutorial.
struct TutorialCase {
  int level;
  std::optional<size_t> slot;
};

class TutorialLevels : public testing::TestWithParam<TutorialCase> {};

TEST_P(TutorialLevels, ShowsTheLevelsSlotOrHidesAndLetsPlayGoOn) {
  const TutorialCase c = GetParam();
  sim::Device device;
  engine::World& world = device.world();
  // Leaves the game in PlayMenu, the status from which the panel either holds play back or lets it
  // go on.
  ASSERT_TRUE(device.gameTemplate().PlayLevel({c.level}));
  ASSERT_EQ(device.gameTemplate().gameStatus(), platform::GameStatus::PlayMenu);
  engine::GameObject* panel = world.CreateGameObject("TutorialPanel");
  engine::Text* label = world.CreateGameObject("Label")->AddComponent<engine::Text>();
  engine::Image* picture = world.CreateGameObject("Picture")->AddComponent<engine::Image>();
  panel->AddComponent<Tutorial>([&](Tutorial& t) {
    t.label = label;
    t.picture = picture;
    // Thirteen entries cover slots 0 to 12, the highest in the table, and each carries its own
    // number so a wrong slot shows up in the text.
    for (int i = 0; i < 13; ++i) {
      t.labels.push_back("text " + std::to_string(i));
      t.pictures.push_back(std::make_shared<engine::Sprite>(engine::Sprite{"picture " + std::to_string(i)}));
    }
  });
  world.Step();
  if (c.slot) {
    EXPECT_TRUE(panel->activeSelf());
    EXPECT_EQ(label->text, "text " + std::to_string(*c.slot));
    ASSERT_NE(picture->sprite, nullptr);
    EXPECT_EQ(picture->sprite->name, "picture " + std::to_string(*c.slot));
    // While the panel is open the status stays PlayMenu, so play waits for the player.
    EXPECT_EQ(device.gameTemplate().gameStatus(), platform::GameStatus::PlayMenu);
  } else {
    EXPECT_FALSE(panel->activeSelf());
    EXPECT_EQ(label->text, "");
    // With no slot nobody would close the panel, so the tutorial itself has to start play.
    EXPECT_EQ(device.gameTemplate().gameStatus(), platform::GameStatus::Playing);
  }
}

// Levels 1 and 8 use the slot one below their number. After that the slots go to scattered levels:
// 11 has slot 8 and 41 has slot 12, while 9, 10 and 42 have none.
INSTANTIATE_TEST_SUITE_P(Table, TutorialLevels,
                         testing::Values(TutorialCase{1, 0}, TutorialCase{8, 7}, TutorialCase{9, std::nullopt},
                                         TutorialCase{10, std::nullopt}, TutorialCase{11, 8}, TutorialCase{15, 9},
                                         TutorialCase{17, 10}, TutorialCase{26, 11}, TutorialCase{41, 12},
                                         TutorialCase{42, std::nullopt}));

TEST(Tutorial, ShortSceneDataLeavesThePanelAsItIs) {
  sim::Device device;
  engine::World& world = device.world();
  ASSERT_TRUE(device.gameTemplate().PlayLevel({26}));
  engine::LogCapture log(world.log());
  engine::Text* label = world.CreateGameObject("Label")->AddComponent<engine::Text>();
  label->text = "before";
  world.CreateGameObject("TutorialPanel")->AddComponent<Tutorial>([&](Tutorial& t) {
    t.label = label;
    // Level 26 needs slot 11, but the only label is slot 0, so the lookup runs past the end and
    // must be reported without touching the label.
    t.labels = {"only one"};
  });
  world.Step();
  EXPECT_EQ(label->text, "before");
  EXPECT_TRUE(log.Contains("Tutorial: no text for level 26 (slot 11)"));
}

}  // namespace
