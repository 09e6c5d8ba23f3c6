#pragma once
// The game's canvases are laid out for its 9:16 portrait design (1080 x 1920) and scale with the
// screen by its height; ScreenScaler moves their match towards the width on narrower screens.

#include <string>

#include "engine/world.h"

inline constexpr engine::Vector2 kGameReferenceResolution{1080, 1920};

// A root object with a canvas and its scaler laid out for the design. Main thread.
inline engine::GameObject* MakeGameCanvas(engine::World& world, std::string name) {
  engine::GameObject* canvas = world.CreateGameObject(std::move(name));
  canvas->AddComponent<engine::RectTransform>();
  canvas->AddComponent<engine::Canvas>();
  canvas->AddComponent<engine::CanvasScaler>([](engine::CanvasScaler& s) {
    s.uiScaleMode = engine::ScaleMode::ScaleWithScreenSize;
    s.referenceResolution = kGameReferenceResolution;
    s.matchWidthOrHeight = 1;
  });
  return canvas;
}
