#pragma once
// Starts the extra audience network when its object is created.

#include "engine/component.h"

class FbAudienceInitializer final : public engine::Component {
 public:
  void Awake() override;
};
