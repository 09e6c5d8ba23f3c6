#pragma once
// Keeps an "add life" button visible only while the player has fewer lives than the maximum:
// from when its object is enabled, it checks one frame later and then every 0.5 s of game time
// until it is disabled. Without a game template the button is left as it is. Main thread only.

#include "engine/component.h"
#include "engine/object.h"
#include "engine/task.h"

class AddLifeButtonHider final : public engine::Component {
 public:
  static constexpr double CHECK_SECONDS = 0.5;

  engine::Ref<engine::GameObject> buttonAddLife;
  bool isCheck = false;  // the periodic check is running

  void OnEnable() override;
  void OnDisable() override;

 private:
  engine::Task Check();
  engine::TaskHandle _check;
};
