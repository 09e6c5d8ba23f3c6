/*
 * Builds the loading popup's object tree from the top down, so that each object finds its parent
 * ready and gets its components and settings as it is made. The popup component goes on last,
 * because it is handed pointers to the panel, the counter and the text made before it. The
 * caller's settings callback runs inside that last step.
 */
#include "ad_presentation/loading_screen_popup_layout.h"

#include <string>

#include "ad_presentation/ui_rotate.h"
#include "engine/ui.h"

namespace {

engine::GameObject* Child(engine::World& world, engine::GameObject& parent, std::string name) {
  engine::GameObject* go = world.CreateGameObject(std::move(name));
  go->SetParent(&parent);
  return go;
}

// Stretched over the whole of its parent.
void FullScreen(engine::RectTransform& r) {
  // With the anchors on opposite corners, sizeDelta is added to the parent's size, so zero means
  // exactly that size: the countdown text gets the counter panel's 200 x 120.
  r.anchorMin = {0, 0};
  r.anchorMax = {1, 1};
  r.sizeDelta = {0, 0};
}

}  // namespace

LoadingScreenPopup* BuildLoadingScreenPopup(engine::World& world,
                                            const std::function<void(LoadingScreenPopup&)>& configure) {
  engine::GameObject* root = world.CreateGameObject("LoadingScreenPopup");
  // A higher order than the 90 that UIHelper gives its canvases.
  root->AddComponent<engine::Canvas>([](engine::Canvas& c) { c.sortingOrder = 1000; });
  root->AddComponent<engine::CanvasScaler>([](engine::CanvasScaler& s) {
    s.uiScaleMode = engine::ScaleMode::ScaleWithScreenSize;
    s.referenceResolution = {720, 1280};
    // Halfway between matching on width (0) and on height (1).
    s.matchWidthOrHeight = 0.5f;
  });

  engine::GameObject* panel = Child(world, *root, "Panel");
  panel->AddComponent<engine::RectTransform>(FullScreen);
  panel->AddComponent<engine::Image>([](engine::Image& i) { i.color = {0, 0, 0, 0.75f}; });
  panel->AddComponent<engine::CanvasGroup>();

  engine::GameObject* spinner = Child(world, *panel, "Spinner");
  spinner->AddComponent<engine::RectTransform>([](engine::RectTransform& r) { r.sizeDelta = {160, 160}; });
  spinner->AddComponent<engine::Image>([](engine::Image& i) {
    auto sprite = std::make_shared<engine::Sprite>();
    sprite->name = "loading_spinner";
    sprite->width = 256;
    sprite->height = 256;
    i.sprite = std::move(sprite);
    i.raycastTarget = false;
  });
  spinner->AddComponent<UIRotate>();

  engine::GameObject* counter = Child(world, *panel, "CounterPanel");
  counter->AddComponent<engine::RectTransform>([](engine::RectTransform& r) {
    r.anchoredPosition = {0, -200};
    r.sizeDelta = {200, 120};
  });
  engine::GameObject* textObject = Child(world, *counter, "TextCountdown");
  textObject->AddComponent<engine::RectTransform>(FullScreen);
  engine::Text* text = textObject->AddComponent<engine::Text>([](engine::Text& t) {
    t.fontSize = 72;
    t.color = {1, 1, 1, 1};
  });
  // Hidden at the panel, not the root: the root stays active, so the popup component added below
  // can still wake.
  panel->SetActive(false);

  // The settings callback comes after the three pointers are set, so it sees a fully wired popup
  // and may replace them.
  return root->AddComponent<LoadingScreenPopup>([&](LoadingScreenPopup& p) {
    p._panel = panel;
    p._textCountdown = text;
    p._counterPanel = counter;
    if (configure) configure(p);
  });
}
