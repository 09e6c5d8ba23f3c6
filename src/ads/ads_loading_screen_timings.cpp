/*
 * Resolves a countdown value locally or from remote configuration, and rounds the starting number
 * to an integer.
 */
#include "ads/ads_loading_screen_timings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ads/ad_networks_helper.h"

float AdsLoadingScreenRemoteTiming::timing() const {
  if (!_isRemote) return _timing;
  const std::string& key = _keyRemote.empty() ? RemoteKeyDefault : _keyRemote;
  if (key.empty()) return _timing;
  return AdNetworksHelper::GetRemote<float>(key, _timing);
}

int AdsLoadingScreenTimings::startingCount() const {
  const double value = _startingCount.timing();
  double whole = std::floor(value);
  const double fraction = value - whole;
  // A half goes up only from an odd whole: 2.5 stays 2, while 3.5 becomes 4.
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  constexpr double lo = std::numeric_limits<int>::min();
  constexpr double hi = std::numeric_limits<int>::max();
  // Clamped while still a double, because casting a value outside the int range is undefined.
  return static_cast<int>(std::clamp(whole, lo, hi));
}
