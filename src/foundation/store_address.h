#pragma once
// The app store's details page of an app: the store's host, the path and query
// "/store/apps/details?id=" and the package id, percent-encoded. One function for every caller
// that opens or shows a store page, so that they all build the same address.

#include <string>
#include <string_view>

// A host that belongs to no one (reserved for examples); the real one is a setting of the caller.
inline constexpr const char* kDefaultStoreHost = "https://store.example";

// Percent-encodes every byte but the unreserved characters (letters, digits, "-", ".", "_", "~"),
// so that the value cannot end the query or add a parameter to it.
inline std::string PercentEncodeQueryValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

// `storeHost` ("https://store.example"; a trailing "/" is dropped) + "/store/apps/details?id=" +
// the encoded `packageId`.
inline std::string StoreDetailsAddress(std::string_view storeHost, std::string_view packageId) {
  while (!storeHost.empty() && storeHost.back() == '/') storeHost.remove_suffix(1);
  std::string address(storeHost);
  address += "/store/apps/details?id=";
  address += PercentEncodeQueryValue(packageId);
  return address;
}

// Where the store is, for the whole app: one setting per World, shared by every caller.
struct StoreSettings {
  // The store's web host, whose "/store/apps/details?id=" page shows an app.
  std::string storeHost = kDefaultStoreHost;
};
