#pragma once
// A value read from remote configuration and where it came from. Kept apart from the controller so
// that code which only passes reads along (intervals, reports) does not include it.

#include <concepts>
#include <cstdint>
#include <string>

// The types remote configuration reads.
template <class T>
concept RemoteReadable = std::same_as<T, std::string> || std::same_as<T, int64_t> || std::same_as<T, double> ||
    std::same_as<T, bool> || std::same_as<T, int> || std::same_as<T, float>;

// Where a read's value came from.
enum class RemoteValueSource : unsigned char {
  Remote,             // the service's value, activated
  RegisteredDefault,  // a default registered with the client (AddDefault, defaultData, the controller's own)
  CallerDefault,      // the client knows no value for the key, or there is nobody to ask
};

// "remote", "registered default", "caller default": for reports.
constexpr const char* RemoteValueSourceName(RemoteValueSource source) {
  switch (source) {
    case RemoteValueSource::Remote: return "remote";
    case RemoteValueSource::RegisteredDefault: return "registered default";
    case RemoteValueSource::CallerDefault: return "caller default";
  }
  return "?";
}

// A value read from remote configuration, and where it came from.
template <RemoteReadable T>
struct RemoteRead {
  T value;
  RemoteValueSource source = RemoteValueSource::CallerDefault;
};
