/*
 * Assembles screen-space windows object by object. ShowUnhideableWindow nests a canvas, a dark
 * full-screen back, a white panel and the message text, each the child of the one before. The
 * pieces come from CreateCanvas and CreateRect, while spriteZero supplies one cached sprite for
 * the back.
 */
#include "ad_presentation/ui_helper.h"

#include "engine/world.h"

engine::Canvas* UIHelper::CreateCanvas() {
  const engine::Screen& screen = world().screen();
  engine::GameObject* object = world().CreateGameObject("Canvas");
  engine::Canvas* canvas = object->AddComponent<engine::Canvas>([](engine::Canvas& c) {
    c.renderMode = engine::RenderMode::ScreenSpaceOverlay;
    c.sortingOrder = kCanvasSortingOrder;
  });
  object->AddComponent<engine::CanvasScaler>([&screen](engine::CanvasScaler& s) {
    s.uiScaleMode = engine::ScaleMode::ScaleWithScreenSize;
    // Taking the current screen as the reference makes the scale 1 at creation, so sizes given to
    // CreateRect are screen pixels: on a 1080-wide screen the factor is 1080 / 1080.
    s.referenceResolution = {static_cast<float>(screen.width), static_cast<float>(screen.height)};
    s.matchWidthOrHeight = 0;
  });
  return canvas;
}

engine::RectTransform* UIHelper::CreateRect(engine::GameObject* parent, int w, int h) {
  const engine::Screen& screen = world().screen();
  // Only the pair stands for the screen's size; a single -1 is used as a plain number.
  if (w == -1 && h == -1) {
    w = screen.width;
    h = screen.height;
  }
  engine::GameObject* object = world().CreateGameObject("Rect");
  object->SetParent(parent);
  return object->AddComponent<engine::RectTransform>([w, h](engine::RectTransform& t) {
    t.sizeDelta = {static_cast<float>(w), static_cast<float>(h)};
    t.anchoredPosition = {0, 0};
    t.pivot = {0.5f, 0.5f};
  });
}

std::shared_ptr<const engine::Sprite> UIHelper::spriteZero() {
  // Made once and then shared; a copied helper takes over the sprite already made.
  if (!_sprZero) {
    auto sprite = std::make_shared<engine::Sprite>();
    sprite->name = "sprZero";
    sprite->width = 1;
    sprite->height = 1;
    sprite->pivot = {0.5f, 0.5f};
    sprite->pixelsPerUnit = 40;
    _sprZero = std::move(sprite);
  }
  return _sprZero;
}

void UIHelper::ShowUnhideableWindow(const std::string& message) {
  engine::Canvas* canvas = CreateCanvas();
  // The two -1 values make the back as large as the screen.
  engine::RectTransform* back = CreateRect(canvas->gameObject(), -1, -1);
  const std::shared_ptr<const engine::Sprite> white = spriteZero();
  back->gameObject()->AddComponent<engine::Image>([&white](engine::Image& i) {
    i.sprite = white;
    i.color = {0, 0, 0, 0.75f};
  });
  engine::RectTransform* panel = CreateRect(back->gameObject(), 500, 300);
  panel->gameObject()->AddComponent<engine::Image>([](engine::Image& i) { i.color = {1, 1, 1, 1}; });
  // The same size as the panel, so centring the text in its own rectangle also centres it on the
  // panel.
  engine::RectTransform* text = CreateRect(panel->gameObject(), 500, 300);
  text->gameObject()->AddComponent<engine::Text>([&message](engine::Text& t) {
    t.text = message;
    t.fontSize = 40;
    t.alignment = engine::TextAnchor::MiddleCenter;
    t.font = kFont;
    t.color = {0, 0, 0, 1};
  });
}
