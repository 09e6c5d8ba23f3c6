#pragma once
// The interval rules of one interstitial unit, and whether an interstitial has been shown in
// this app run (process-wide, kept in the current World, not persisted). Main thread only.

#include "ads/intervals_setting.h"

namespace AdNetworks {

class IntervalsSettings {
 public:
  IntervalsSetting intervals;  // setting

  float DelayCurrent() { return intervals.DelayCurrent(); }
  bool isAdsAllowed() { return intervals.isAllowedToShow(); }
  IntervalsSetting& GetCurrentRule() { return intervals; }
  // Records that an interstitial has been shown in this run.
  void SetAdsShowed();

  static bool isShowedOnce();
  static void set_isShowedOnce(bool value);

  // Process-wide state (World::Statics).
  struct State {
    bool isShowedOnce = false;
  };
};

}  // namespace AdNetworks
