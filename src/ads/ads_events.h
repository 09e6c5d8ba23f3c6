#pragma once
// The game template's ad-event component: it counts the template's game-state changes against
// the template's ad-event records (`AdItem`) and, on every n-th occurrence of a state, asks for
// an interstitial or a rewarded video. One instance per process: the first becomes `THIS` and
// survives scene loads; a later one destroys its own object. It listens to the template while
// enabled; nothing else runs per frame. Main thread only.

#include <string>

#include "engine/component.h"
#include "engine/event.h"
#include "platform/game_template.h"

using AdItem = platform::AdItem;
using AdType = platform::AdType;

class AdsEvents final : public engine::Component {
 public:
  // --- Settings ---
  std::string nonRewardedVideoZone;  // not used
  int currentReward = 0;             // the template's rewarded-ads kind; not used

  // The first arrival on the level map after loading has been seen.
  bool isMapLoadingFirst = false;

  // The registered instance, or null.
  static AdsEvents* THIS();

  // Counts `state` for every record of that state and asks for its advert on every
  // callsTreshold-th occurrence.
  void CheckAdsEvents(platform::GameStatus state);
  void ShowAdByType(AdType adType, platform::GameStatus state);

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  struct Shared {
    engine::Ref<AdsEvents> instance;
  };
  static Shared* shared();
  static void Log(const std::string& msg);

  // Raised on the main thread; ends with this component.
  engine::Connection _statusChanged;
  bool _isRegistered = false;
};
