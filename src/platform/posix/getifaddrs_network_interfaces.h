#pragma once
// The device's network interfaces as the operating system lists them (getifaddrs). Interfaces
// without an address (a tunnel that is down, for instance) are listed too, since the system
// reports every link. Safe on any thread; it reads the network namespace of the calling thread.

#include <string>
#include <vector>

#include "platform/network_interfaces.h"

namespace platform {

class GetifaddrsNetworkInterfaces final : public NetworkInterfaces {
 public:
  // Raises NetworkInterfacesError with the system's reason when getifaddrs fails.
  std::vector<std::string> Names() override;
};

}  // namespace platform
