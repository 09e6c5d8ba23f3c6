#pragma once
// The process-wide clock of adverts: the moment the app started and the moment the last
// delayed advert (interstitial or rewarded video) closed. The interval rules of interstitials
// read it. The state lives in the current World (one per app run) and starts fresh with it.
// Main thread only.

#include "engine/date_time.h"

namespace AdNetworks {

class AdsIntervals {
 public:
  static constexpr const char* FIRST_LAUNCH_DATE_KEY = "FIRST_LAUNCH_DATE";

  // Sets the start of the app (now minus the game time since start) and the last advert to it.
  static void Initialize();
  // Records now as the moment the last advert closed.
  static void OnAdsWatch();

  static engine::DateTime lastTimeShow();
  static double secondsAfterLastAds();
  static double secondsAfterInit();
  // Seconds since the first launch of the app, kept in the preference store.
  static double secondsAfterFirstLaunch();

  // Process-wide state (World::Statics).
  struct State {
    bool isInitied = false;
    engine::DateTime _initTime;
    engine::DateTime _lashShowTime;
  };

 private:
  static State& state();
  static void CheckInit();
  static engine::DateTime firstLauncDate();
  static engine::DateTime UtcNow();
};

}  // namespace AdNetworks
