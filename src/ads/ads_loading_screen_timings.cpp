#include "ads/ads_loading_screen_timings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "remote_identity/firebase_remote_config_controller.h"

float AdsLoadingScreenRemoteTiming::timing() const {
  if (!_isRemote) return _timing;
  const std::string& key = _keyRemote.empty() ? RemoteKeyDefault : _keyRemote;
  if (key.empty()) return _timing;
  FirebaseRemoteConfigController* remote = FirebaseRemoteConfigController::instance();
  if (!remote) return _timing;
  const float value = remote->GetValue<float>(key, _timing);
  // A remote text that reads as infinity or not-a-number would break the countdown arithmetic.
  return std::isfinite(value) ? value : _timing;
}

int AdsLoadingScreenTimings::startingCount() const {
  const double value = _startingCount.timing();
  double whole = std::floor(value);
  const double fraction = value - whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  constexpr double lo = std::numeric_limits<int>::min();
  constexpr double hi = std::numeric_limits<int>::max();
  return static_cast<int>(std::clamp(whole, lo, hi));
}
