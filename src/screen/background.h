#pragma once
// Shows the board's background picture for the current level: one picture per band of 20 levels
// (levels 1 to 20 the first, 21 to 40 the second, ...). Chosen when it is enabled while the game
// template has a level in progress; beyond the last band the image keeps its picture.

#include <memory>
#include <vector>

#include "engine/ui.h"

class Background : public engine::Component {
 public:
  std::vector<std::shared_ptr<const engine::Sprite>> pictures;

  void OnEnable() override;
};
