#pragma once
// A rewarded video without a reward: shown when the default rewarded unit is loaded, else
// nothing happens. THIS is a per-process reference that no code of the system sets.
//
// Main thread only.

#include "engine/component.h"
#include "engine/object.h"

class AdsController final : public engine::Component {
 public:
  static engine::Ref<AdsController>& THIS();

  void ShowRewardedAds();
};
