#pragma once
// Builds user-interface windows from code: a blocking full-screen message window that nothing
// closes, and the canvas, rectangles and white sprite it is made of. The engine has no camera of
// its own: the main camera's pixel size is the screen's.
//
// Main thread only.

#include <memory>
#include <string>

#include "engine/component.h"
#include "engine/ui.h"

class UIHelper final : public engine::Component {
 public:
  static constexpr const char* kFont = "Arial.ttf";
  static constexpr int kCanvasSortingOrder = 90;

  UIHelper() = default;
  UIHelper(const UIHelper& other) : Component(other), _sprZero(other._sprZero) {}

  // A full-screen dark window with `message` on a 500 x 300 white panel.
  void ShowUnhideableWindow(const std::string& message);
  // A new object with a screen-space canvas (sorting order 90) scaled with the screen size,
  // matching on width.
  engine::Canvas* CreateCanvas();
  // A new object under `parent` with a `w` x `h` rectangle (both -1: the screen's size),
  // centred.
  engine::RectTransform* CreateRect(engine::GameObject* parent, int w, int h);
  // A white 1 x 1 sprite, 40 pixels per unit, made on first use.
  std::shared_ptr<const engine::Sprite> spriteZero();

 private:
  std::shared_ptr<const engine::Sprite> _sprZero;
};
