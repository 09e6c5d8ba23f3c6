/*
 * Decides whether enough time has passed for an interstitial. CheckInit builds the normal and the
 * first interval from the settings on first use, and each read goes through it. DelayCurrent picks
 * between the two by the shown flag that the whole run shares, and isAllowedToShow holds the
 * result against two clocks.
 */
#include "ads/intervals_setting.h"

#include "ads/ad_networks_manager.h"
#include "ads/ad_unit.h"
#include "ads/ads_intervals.h"
#include "ads/intervals_settings.h"
#include "engine/world.h"

namespace AdNetworks {

namespace {
std::string Number(float value) { return AdNetworks::AdUnit::FloatText(value); }
}  // namespace

IntervalsSetting::IntervalsSetting(const IntervalsSetting& other)
    : delayBetweenAds(other.delayBetweenAds),
      isRemote(other.isRemote),
      remoteKeyCustom(other.remoteKeyCustom),
      delayFirst(other.delayFirst),
      isRemoteFirst(other.isRemoteFirst),
      remoteKeyFirstCustom(other.remoteKeyFirstCustom) {}

IntervalsSetting& IntervalsSetting::operator=(const IntervalsSetting& other) {
  if (this == &other) return *this;
  delayBetweenAds = other.delayBetweenAds;
  isRemote = other.isRemote;
  remoteKeyCustom = other.remoteKeyCustom;
  delayFirst = other.delayFirst;
  isRemoteFirst = other.isRemoteFirst;
  remoteKeyFirstCustom = other.remoteKeyFirstCustom;
  // The rules changed: build the intervals again on next use.
  _intervalNormal.reset();
  _intervalFirst.reset();
  isInited = false;
  return *this;
}

void IntervalsSetting::CheckInit() {
  // Intervals already built are kept; only assignment from another object clears isInited and has
  // them built again.
  if (isInited) return;
  _intervalNormal.emplace(KEY_REMOTE_INTER_DELAY, isRemote, remoteKeyCustom, delayBetweenAds);
  _intervalFirst.emplace(KEY_REMOTE_INTER_DELAY_FIRST, isRemoteFirst, remoteKeyFirstCustom, delayFirst);
  isInited = true;
}

float IntervalsSetting::DelayCurrent() {
  CheckInit();
  if (!isShowedOnce()) {
    const float first = _intervalFirst->Delay();
    // Zero is a valid first delay and is returned as it is; a negative one such as the default -1
    // falls through to the normal delay.
    if (first >= 0) {
      AdNetworksManager::Log("delay0 " + Number(first));
      return first;
    }
    AdNetworksManager::Log("delay1+ " + Number(_intervalNormal->Delay()));
  }
  return _intervalNormal->Delay();
}

RemoteRead<float> IntervalsSetting::ReadDelayBetweenAds() {
  CheckInit();
  return _intervalNormal->Read();
}

RemoteRead<float> IntervalsSetting::ReadDelayFirst() {
  CheckInit();
  return _intervalFirst->Read();
}

bool IntervalsSetting::isAllowedToShow() {
  const double delay = DelayCurrent();
  // Both clocks must reach the same delay: with a delay of 30, 40 seconds since the last advert
  // but 20 since init still refuses.
  return AdsIntervals::secondsAfterLastAds() >= delay && AdsIntervals::secondsAfterInit() >= delay;
}

bool IntervalsSetting::isShowedOnce() { return IntervalsSettings::isShowedOnce(); }

}  // namespace AdNetworks
