// The VPN server's answer over any body: a verdict or nothing, and the same verdict every time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "remote_identity/vpn_checker_controller.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const std::optional<ServerResponseData> first = ServerResponseData::FromJson(body);
  const std::optional<ServerResponseData> second = ServerResponseData::FromJson(body);
  if (first.has_value() != second.has_value()) std::abort();
  if (first && first->isValidUser != second->isValidUser) std::abort();
  return 0;
}
