#pragma once
// One delay of the interstitial interval rules: a local value, or the remote value under a key
// once remote configuration has been fetched. Main thread only.

#include <string>

#include "remote_identity/remote_read.h"

namespace AdNetworks {

class RemoteInterval {
 public:
  RemoteInterval(std::string remoteKeyDefault, bool isRemoteSet, std::string remoteKeyCustomSet, float delaySet);

  // The local delay unless reading remotely is on and remote configuration has been fetched;
  // then the remote float under the custom key (or the default key), the local delay as default.
  float Delay() const { return Read().value; }
  // Delay() with where it came from; the local delay counts as the caller's default.
  RemoteRead<float> Read() const;

  float delay = 0;
  bool isRemote = false;
  std::string remoteKeyCustom;
  std::string remote_key_default;
};

}  // namespace AdNetworks
