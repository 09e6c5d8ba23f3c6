#pragma once
// A collection of ad units of one type: the default unit (addressed by the empty name) and any
// number of named custom units, with the sums of their counters. Main thread only.

#include <string>
#include <vector>

#include "ads/max_ads_banner_unit.h"
#include "ads/max_ads_interstitial_ad_unit.h"
#include "ads/max_ads_rewarded_ad_unit.h"

class AdNetworksManager;

namespace AdNetworks {

template <class T>
class AdUnits {
 public:
  // --- Settings ---
  T _adUnit;
  std::vector<T> _adUnitsCustom;  // fill before Initialize: the units subscribe by address

  T& adUnit() { return _adUnit; }
  const T& adUnit() const { return _adUnit; }
  std::vector<T>& adUnitsCustom() { return _adUnitsCustom; }
  const std::vector<T>& adUnitsCustom() const { return _adUnitsCustom; }

  // The default unit for an empty or unknown name, else the first custom unit of that name.
  T* GetAdUnit(const std::string& name) {
    if (!name.empty()) {
      for (T& unit : _adUnitsCustom) {
        if (unit._name == name) return &unit;
      }
    }
    return &_adUnit;
  }

  void Initialize(bool GDPRConcent, AdNetworksManager* caller) {
    _adUnit.Initialize(GDPRConcent, caller);
    for (T& unit : _adUnitsCustom) unit.Initialize(GDPRConcent, caller);
  }
  void Dispose() {
    _adUnit.Dispose();
    for (T& unit : _adUnitsCustom) unit.Dispose();
  }

  bool isShowing() const {
    return Any([](const T& u) { return u.loadStatus() == AdUnit::LoadStatus::showing; });
  }
  int countersShow() const {
    return Sum([](const T& u) { return u.counterShow(); });
  }
  int countersClick() const {
    return Sum([](const T& u) { return u.counterClick(); });
  }
  int countersShowTotal() const {
    return Sum([](const T& u) { return u.counterShowTotal(); });
  }
  int countersClickTotal() const {
    return Sum([](const T& u) { return u.counterClickTotal(); });
  }
  void CountersReset(bool isTotal) {
    _adUnit.CountersReset(isTotal);
    for (T& unit : _adUnitsCustom) unit.CountersReset(isTotal);
  }

  bool isNotReadyDebug() const { return _isNotReadyDebug; }
  void set_isNotReadyDebug(bool value) {
    _isNotReadyDebug = value;
    _adUnit.isNotReadyDebug = value;
    for (T& unit : _adUnitsCustom) unit.isNotReadyDebug = value;
  }

 protected:
  template <class F>
  int Sum(F f) const {
    int sum = f(_adUnit);
    for (const T& unit : _adUnitsCustom) sum += f(unit);
    return sum;
  }
  template <class F>
  bool Any(F f) const {
    if (f(_adUnit)) return true;
    for (const T& unit : _adUnitsCustom) {
      if (f(unit)) return true;
    }
    return false;
  }

 private:
  bool _isNotReadyDebug = false;
};

class AdUnitsBanners : public AdUnits<MaxAdsBannerUnit> {};
class AdUnitsInterstitials : public AdUnits<MaxAdsInterstitialAdUnit> {};
class AdUnitsRewardeds : public AdUnits<MaxAdsRewardedAdUnit> {
 public:
  int countersReward() const {
    return Sum([](const MaxAdsRewardedAdUnit& u) { return u.counterReward(); });
  }
};

}  // namespace AdNetworks
