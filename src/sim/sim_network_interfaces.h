#pragma once
// The simulated device's network interfaces: the names a scenario or a test gives, changed at
// run time as a VPN connects (a "tun0" appears) or disconnects. A failure can be set, which
// Names() then raises, as the real reader does when the system cannot list its interfaces.
// Main thread.

#include <optional>
#include <string>
#include <vector>

#include "platform/network_interfaces.h"

namespace sim {

class SimNetworkInterfaces final : public platform::NetworkInterfaces {
 public:
  static std::vector<std::string> DefaultNames() { return {"lo", "wlan0"}; }

  explicit SimNetworkInterfaces(std::vector<std::string> names = DefaultNames());

  // Replaces the list; a name given twice is kept once.
  void SetNames(std::vector<std::string> names);
  // Adds an interface at the end of the list (nothing when it is there already).
  void Add(const std::string& name);
  // Removes an interface (nothing when it is not there).
  void Remove(const std::string& name);
  // From now on Names() raises NetworkInterfacesError with `reason`, until ClearFailure().
  void FailWith(std::string reason) { failure_ = std::move(reason); }
  void ClearFailure() { failure_.reset(); }

  std::vector<std::string> Names() override;

  // How many times the list was asked for, failures included.
  int readCount() const { return readCount_; }

 private:
  std::vector<std::string> names_;
  std::optional<std::string> failure_;
  int readCount_ = 0;
};

}  // namespace sim
