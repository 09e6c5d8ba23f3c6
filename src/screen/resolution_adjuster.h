#pragma once
// Places its object at a stored position for the main camera's size: when it starts, the first
// element of `ratioList` whose camera size equals the main camera's orthographic size exactly
// gives the object's world position; with none it stays where it is.

#include <memory>
#include <vector>

#include "screen/ratio_pos.h"

class ResolutionAdjuster : public engine::Component {
 public:
  std::vector<RatioPosElement> ratioList;
  std::shared_ptr<RatioPosScriptable> storage;  // for the authoring tools; not read at run time

  void Start() override;
};
