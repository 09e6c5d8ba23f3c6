#pragma once
// The device's network interfaces, by name ("lo", "wlan0", "tun0"...). A VPN shows up here as a
// tunnel interface, which is what the system looks for.
//
// A list that cannot be read raises NetworkInterfacesError; an empty list is never given in its
// place. A caller that decides on the list (such as "is there a tunnel?") therefore never reads a
// failure as "no such interface": it must catch the error and take its safe path (for the VPN
// check, the test is not passed and is tried again later).

#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

class NetworkInterfacesError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class NetworkInterfaces {
 public:
  virtual ~NetworkInterfaces() = default;

  // The names of the interfaces the device has now, up or down, each once, in the order the
  // system lists them. Main thread. Raises NetworkInterfacesError when the list cannot be read.
  virtual std::vector<std::string> Names() = 0;
};

}  // namespace platform
