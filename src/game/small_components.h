#pragma once
// Small scene components of the game's menus and effects. Main thread only.
//
//   BackButton             each frame on Android, while the back key is held: asks its menu's
//                          animation controller to close the menu (again every frame it stays
//                          down)
//   AutoDestroy            destroys its own object `sec` seconds of game time after it is enabled
//   ResourcesCachedLoader  the template's resource loads, each path looked up once per process:
//                          a path with nothing behind it is stored too, as empty
//   ShopElement            a product of the shop: its buy button plays the click and coins sounds

#include <memory>
#include <string>
#include <unordered_map>

#include "engine/component.h"
#include "engine/event.h"
#include "engine/resources.h"
#include "engine/task.h"
#include "engine/ui.h"
#include "platform/game_template.h"

class BackButton : public engine::Component {
 public:
  BackButton() = default;
  BackButton(const BackButton& other) : Component(other), manager(other.manager) {}

  platform::MenuAnimationController* manager = nullptr;  // not owned; the menu's controller

  void Update() override;
};

class AutoDestroy : public engine::Component {
 public:
  float sec = 1;

  void OnEnable() override;

 private:
  engine::Task DestroyAfter(float seconds);
  // Nothing calls it.
  void Hide();
};

class ResourcesCachedLoader {
 public:
  // The resource at `path` of the app's built-in resources, looked up on the first call for that
  // path only; empty when there is none.
  static std::shared_ptr<engine::Asset> Load(const std::string& path);

 private:
  struct Cache {
    std::unordered_map<std::string, std::shared_ptr<engine::Asset>> _cache;
  };
};

class ShopElement : public engine::Component {
 public:
  ShopElement() = default;
  ShopElement(const ShopElement& other)
      : Component(other),
        _productID(other._productID),
        _coins(other._coins),
        _buttonBuy(other._buttonBuy),
        _textPrice(other._textPrice) {}

  std::string _productID;
  int _coins = 20;
  engine::Button* _buttonBuy = nullptr;
  engine::Text* _textPrice = nullptr;

  void Awake() override;

 private:
  void OnClick();
  engine::Connection _click;
};
