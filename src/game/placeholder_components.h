#pragma once
// Scene components of the template's menus without behaviour: their hooks are empty. They exist
// so that the template's scenes can hold them.

#include <string>

#include "engine/component.h"
#include "engine/task.h"
#include "engine/ui.h"

class FBButton : public engine::Component {
 public:
  bool showIfLogged = false;
  engine::GameObject* button = nullptr;
};

class IAvatarLoader {
 public:
  virtual ~IAvatarLoader() = default;
  virtual void ShowPicture() = 0;
};

class PlayerAvatar : public engine::Component, public IAvatarLoader {
 public:
  engine::Image* image = nullptr;
  void ShowPicture() override {}

 private:
  // Ends after one frame; nothing starts it.
  engine::Task WaitForPicture() { co_await engine::NextFrame(); }
};

class MoveUp : public engine::Component {};
class WaitForDestroyComponent : public engine::Component {};
class disableOnStart : public engine::Component {};
class Greetings : public engine::Component {};
class PriceLocalisation : public engine::Component {};
