/*
 * Keeps an ordered list of distinct names and hands out a copy of it, or raises the failure that
 * was set.
 */
#include "sim/sim_network_interfaces.h"

#include <algorithm>

namespace sim {

SimNetworkInterfaces::SimNetworkInterfaces(std::vector<std::string> names) { SetNames(std::move(names)); }

void SimNetworkInterfaces::SetNames(std::vector<std::string> names) {
  names_.clear();
  // Going through Add keeps the first of equal names: {"a", "b", "a"} becomes {"a", "b"}.
  for (const std::string& name : names) Add(name);
}

void SimNetworkInterfaces::Add(const std::string& name) {
  if (std::find(names_.begin(), names_.end(), name) == names_.end()) names_.push_back(name);
}

void SimNetworkInterfaces::Remove(const std::string& name) { std::erase(names_, name); }

std::vector<std::string> SimNetworkInterfaces::Names() {
  ++readCount_;
  if (failure_) throw platform::NetworkInterfacesError(*failure_);
  return names_;
}

}  // namespace sim
