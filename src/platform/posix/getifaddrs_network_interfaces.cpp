/*
 * Walks the linked list that getifaddrs allocates and collects the distinct interface names.
 */
#include "platform/posix/getifaddrs_network_interfaces.h"

#include <ifaddrs.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

namespace platform {

namespace {

// The list must go back through freeifaddrs, not through the delete that unique_ptr uses by
// default.
struct FreeIfaddrs {
  void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

}  // namespace

std::vector<std::string> GetifaddrsNetworkInterfaces::Names() {
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) {
    // Copied first, because building the message may change errno.
    const int error = errno;
    throw NetworkInterfacesError("getifaddrs failed: " + std::generic_category().message(error));
  }
  // Owned from here on, so the list is freed even if a string or vector allocation throws below.
  const std::unique_ptr<ifaddrs, FreeIfaddrs> list(raw);
  // One entry per address (and one per link): an interface appears several times.
  std::vector<std::string> names;
  for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_name == nullptr) continue;
    std::string name(entry->ifa_name);
    // Keeps first-seen order: lo, wlan0, lo gives lo, wlan0.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace platform
