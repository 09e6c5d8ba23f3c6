// The blocking message window built from code: a dark full-screen rectangle on its own canvas with
// the message on a white panel, and the white sprite made once.

#include "ad_presentation/ui_helper.h"

#include <gtest/gtest.h>

#include "engine/world.h"

namespace {

// Asks the helper for its blocking window on a screen of known size, then walks down the objects
// it made: canvas, dark rectangle, white panel, text. Each level is expected to have exactly one
// child, and that is asserted before the child is taken, so a missing level ends the test instead
// of reading past the list.
TEST(UIHelper, UnhideableWindowCoversTheScreenWithTheMessageOnAPanel) {
  engine::World world;
  // The size is set before the window is built, because the dark rectangle is expected to match it
  // exactly.
  world.screen().width = 720;
  world.screen().height = 1280;
  UIHelper* helper = world.CreateGameObject("UIHelper")->AddComponent<UIHelper>();
  helper->ShowUnhideableWindow("Please update the game");

  const std::vector<engine::Canvas*> canvases = world.FindObjectsOfType<engine::Canvas>();
  ASSERT_EQ(canvases.size(), 1u);
  EXPECT_EQ(canvases[0]->sortingOrder, 90);
  const engine::CanvasScaler* scaler = canvases[0]->gameObject()->GetComponent<engine::CanvasScaler>();
  ASSERT_NE(scaler, nullptr);
  EXPECT_EQ(scaler->uiScaleMode, engine::ScaleMode::ScaleWithScreenSize);
  EXPECT_EQ(scaler->referenceResolution.x, 720);
  EXPECT_EQ(scaler->referenceResolution.y, 1280);

  ASSERT_EQ(canvases[0]->gameObject()->children().size(), 1u);
  engine::GameObject* back = canvases[0]->gameObject()->children()[0];
  const engine::RectTransform* backRect = back->GetComponent<engine::RectTransform>();
  EXPECT_EQ(backRect->sizeDelta.x, 720);
  EXPECT_EQ(backRect->sizeDelta.y, 1280);
  const engine::Image* dark = back->GetComponent<engine::Image>();
  EXPECT_EQ(dark->color, (engine::Color{0, 0, 0, 0.75f}));
  // Compares pointers, so an equal but separate sprite would fail.
  EXPECT_EQ(dark->sprite, helper->spriteZero()) << "the sprite is made once";
  EXPECT_EQ(dark->sprite->pixelsPerUnit, 40);

  ASSERT_EQ(back->children().size(), 1u);
  engine::GameObject* panel = back->children()[0];
  // At 500 the panel is narrower than the 720 of the screen, so part of the dark rectangle stays
  // visible beside it.
  EXPECT_EQ(panel->GetComponent<engine::RectTransform>()->sizeDelta.x, 500);
  EXPECT_EQ(panel->GetComponent<engine::Image>()->color, (engine::Color{1, 1, 1, 1}));
  ASSERT_EQ(panel->children().size(), 1u);
  const engine::Text* text = panel->children()[0]->GetComponent<engine::Text>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text, "Please update the game");
  EXPECT_EQ(text->fontSize, 40);
  EXPECT_EQ(text->alignment, engine::TextAnchor::MiddleCenter);
  EXPECT_EQ(text->font, "Arial.ttf");
  EXPECT_EQ(text->color, (engine::Color{0, 0, 0, 1}));
  // Nothing in the window closes it: no button.
  EXPECT_TRUE(world.FindObjectsOfType<engine::Button>().empty());
}

}  // namespace
