#pragma once
// The loading screen that full-screen adverts (interstitials and rewarded videos) pass through:
// a panel over the game, an optional ad-break countdown, then a short wait for the advert to be
// ready before the unit is told to show it (onShow) or that it could not (onFail).
//
// This header is only the interface the ad units and the ad networks manager use. The screen
// itself is not built yet: `instance()` yields null, so every caller takes its path without a
// loading screen. The screen will be a component implementing these operations, registered so
// that `instance()` finds it; the units need no change for that.
//
// Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "engine/component.h"

namespace AdNetworks {
class AdUnit;
}

class LoadingScreenPopup : public engine::Component {
 public:
  // One countdown value, local or read from remote configuration.
  struct AdsLoadingScreenRemoteTiming {
    AdsLoadingScreenRemoteTiming() = default;
    explicit AdsLoadingScreenRemoteTiming(std::string remoteKeyDefault)
        : RemoteKeyDefault(std::move(remoteKeyDefault)) {}

    std::string RemoteKeyDefault;  // used when _keyRemote is empty
    float _timing = 2.5f;          // the local value, also the default of the remote read
    bool _isRemote = false;
    std::string _keyRemote;
  };

  // The countdown of an ad break: its length and the number it starts from.
  struct AdsLoadingScreenTimings {
    AdsLoadingScreenRemoteTiming _timeToShow;
    AdsLoadingScreenRemoteTiming _startingCount;
  };

  // The registered screen. Null for now: no loading screen exists in this build.
  static LoadingScreenPopup* instance() { return nullptr; }

  // Whether the next show is an ad break with a countdown; the manager sets it before each show.
  virtual bool isAdsBreak() const = 0;
  virtual void set_isAdsBreak(bool value) = 0;
  // The timings of the unit about to be shown; empty restores the screen's own.
  virtual void SetTimings(std::optional<AdsLoadingScreenTimings> timings) = 0;

  // Starts a show for `unit`: `onShow` runs when the unit is loaded and may show its advert,
  // `onFail` when it did not become ready in time. Neither runs once the screen was hidden.
  virtual void Show(AdNetworks::AdUnit* unit, std::function<void()> onShow, std::function<void()> onFail) = 0;
  // Hides the screen if a show sequence is running; otherwise does nothing.
  virtual void Hide() = 0;

 protected:
  LoadingScreenPopup() = default;
  LoadingScreenPopup(const LoadingScreenPopup& other) : engine::Component(other) {}
};
