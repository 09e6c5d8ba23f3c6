#include "ads/remote_interval.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "ads/ad_networks_helper.h"
#include "engine/culture.h"

namespace AdNetworks {

RemoteInterval::RemoteInterval(std::string remoteKeyDefault, bool isRemoteSet, std::string remoteKeyCustomSet,
                               float delaySet)
    : delay(delaySet),
      isRemote(isRemoteSet),
      remoteKeyCustom(std::move(remoteKeyCustomSet)),
      remote_key_default(std::move(remoteKeyDefault)) {}

float RemoteInterval::Delay() const {
  if (!isRemote) return delay;
  if (!AdNetworksHelper::IsRemoteUpdated()) return delay;
  const std::string& key = remoteKeyCustom.empty() ? remote_key_default : remoteKeyCustom;
  // Read as text: a value that is not a number keeps the local delay, rather than turning into
  // 0 (no spacing at all); "NaN" or "Infinity" would make every comparison fail or pass for good.
  std::string text = AdNetworksHelper::GetRemote<std::string>(key, std::string());
  std::replace(text.begin(), text.end(), ',', '.');
  const std::optional<double> remote = engine::ParseDouble(text, engine::Culture{});
  if (!remote || !std::isfinite(*remote)) return delay;
  return static_cast<float>(*remote);
}

}  // namespace AdNetworks
