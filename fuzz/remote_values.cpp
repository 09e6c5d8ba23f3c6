// Remote values and the daily caps over any text the service may hold: every typed read of a
// remote value gives a value of its type (an int as the decimal reading of the text, else 0; a
// finite float), and a unit's cap is the text's whole non-negative number, clamped to int, or
// the default cap.
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "ads/ad_networks_manager_cap.h"
#include "engine/culture.h"
#include "remote_identity/remote_config_rig.h"

namespace {

// The reference reading of a cap: [ \t\r\n]* [+]? [0-9]+ [ \t\r\n]*.
int ExpectedCap(const std::string& text) {
  const char* space = " \t\r\n";
  const size_t begin = text.find_first_not_of(space);
  if (begin == std::string::npos) return AdNetworks::AdNetworksManagerCap::CAP_DEFAULT;
  std::string number = text.substr(begin, text.find_last_not_of(space) + 1 - begin);
  if (number[0] == '+') number.erase(0, 1);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
    return AdNetworks::AdNetworksManagerCap::CAP_DEFAULT;
  }
  const size_t digits = number.size() - std::min(number.find_first_not_of('0'), number.size());
  if (digits > 10) return INT_MAX;
  const long long value = std::stoll(number);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 512) return 0;  // a World per input: keep the inputs small
  const std::string text(reinterpret_cast<const char*>(data), size);
  remote_rig::Rig rig(remote_rig::Options({{"value", text}, {"adShowCap_unit", text}}));
  if (!rig.RunUntilUpdated()) std::abort();
  FirebaseRemoteConfigController& remote = *rig.remote;

  const std::optional<long long> wide = engine::ParseInt64(text);
  const int expectedInt = wide && *wide >= INT_MIN && *wide <= INT_MAX ? static_cast<int>(*wide) : 0;
  if (remote.Read<int>("value", 3).value != expectedInt) std::abort();
  if (!std::isfinite(remote.Read<float>("value", 3.0f).value)) std::abort();
  remote.Read<double>("value", 3.0);
  remote.Read<int64_t>("value", 3);
  remote.Read<bool>("value", true);
  if (remote.Read<std::string>("value", "d").value != text) std::abort();

  const RemoteRead<int> cap = AdNetworks::AdNetworksManagerCap::ReadCapCount("unit");
  const int expected = text.empty() ? AdNetworks::AdNetworksManagerCap::CAP_DEFAULT : ExpectedCap(text);
  if (cap.value != expected) std::abort();
  return 0;
}
