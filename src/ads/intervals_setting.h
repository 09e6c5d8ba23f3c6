#pragma once
// The interval rule of one interstitial unit: the delay required between interstitials and
// before the first one of the app run, each local or remote. Main thread only.

#include <optional>
#include <string>

#include "ads/remote_interval.h"

namespace AdNetworks {

class IntervalsSetting {
 public:
  static constexpr const char* KEY_REMOTE_INTER_DELAY = "inter_delay";
  static constexpr const char* KEY_REMOTE_INTER_DELAY_FIRST = "first_inter_delay";

  IntervalsSetting() = default;
  // Copies the settings; the copy builds its own intervals on first use.
  IntervalsSetting(const IntervalsSetting& other);
  IntervalsSetting& operator=(const IntervalsSetting& other);

  // --- Settings ---
  float delayBetweenAds = 0;
  bool isRemote = false;
  std::string remoteKeyCustom;
  // Negative: the first interstitial of the run waits `delayBetweenAds` like the others.
  float delayFirst = -1;
  bool isRemoteFirst = false;
  std::string remoteKeyFirstCustom;

  // The delay that applies now: the first delay until an interstitial has been shown in this
  // run (when it is not negative), the normal delay otherwise.
  float DelayCurrent();
  // The normal and the first delay, each with where it came from, without DelayCurrent's log
  // lines: what a report reads to say where the pacing came from.
  RemoteRead<float> ReadDelayBetweenAds();
  RemoteRead<float> ReadDelayFirst();
  // Enough time has passed since app start and since the last advert closed.
  bool isAllowedToShow();
  static bool isShowedOnce();

 private:
  void CheckInit();

  std::optional<RemoteInterval> _intervalNormal;
  std::optional<RemoteInterval> _intervalFirst;
  bool isInited = false;
};

}  // namespace AdNetworks
