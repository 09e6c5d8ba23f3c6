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

RemoteRead<float> RemoteInterval::Read() const {
  const RemoteRead<float> local{delay, RemoteValueSource::CallerDefault};
  if (!isRemote) return local;
  if (!AdNetworksHelper::IsRemoteUpdated()) return local;
  const std::string& key = remoteKeyCustom.empty() ? remote_key_default : remoteKeyCustom;
  // Read as text: a value that is not a number keeps the local delay, rather than turning into
  // 0 (no spacing at all); "NaN" or "Infinity" would make every comparison fail or pass for good.
  RemoteRead<std::string> text = AdNetworksHelper::ReadRemote<std::string>(key, std::string());
  std::replace(text.value.begin(), text.value.end(), ',', '.');
  const std::optional<double> remote = engine::ParseDouble(text.value, engine::Culture{});
  if (!remote || !std::isfinite(*remote)) return local;
  return {static_cast<float>(*remote), text.source};
}

}  // namespace AdNetworks
