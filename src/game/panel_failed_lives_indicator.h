#pragma once
// The remaining lives as hearts on the level-failed panel: when its object is enabled, with N
// hearts and L lives, heart i (0-based) is shown exactly when L >= N - i, so the last L hearts
// show. A heart is shown by activating its object. Without a game template nothing changes.
// Main thread only.

#include <vector>

#include "engine/component.h"
#include "engine/object.h"
#include "engine/ui.h"

class PanelFailedLivesIndicator final : public engine::Component {
 public:
  std::vector<engine::Ref<engine::Image>> hearts;  // in display order

  void OnEnable() override;
};
