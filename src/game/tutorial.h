#pragma once
// The template's tutorial panel: when it starts, it shows the picture and text of the current
// level's slot for the levels that introduce something new (1 to 8, 11, 15, 17, 26, 41); on every
// other level it sets the game status to playing and hides its own object. Closing it on the
// listed levels is the template's buttons' work. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/ui.h"

class Tutorial : public engine::Component {
 public:
  engine::Text* label = nullptr;
  engine::Image* picture = nullptr;
  std::vector<std::shared_ptr<const engine::Sprite>> pictures;  // by slot
  std::vector<std::string> labels;                              // by slot

  // The slot of `level` (1-based), or nothing for a level without a tutorial.
  static std::optional<size_t> SlotOf(int level);

  void Start() override;
};
