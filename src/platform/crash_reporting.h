#pragma once
// The crash reporter, and the engine's advertising-identifier request that its user tag is made
// from.
//
// Threads. SetUserId may be called from any thread. RequestAdvertisingIdentifierAsync returns at
// once; its answer comes later, never inside the call, on whatever thread the platform delivers
// it (the main thread on the simulated phone): a handler hands its work to the main thread
// itself.

#include <functional>
#include <string>

namespace platform {

// The answer to an advertising-identifier request: the identifier (empty when there is none), the
// tracking-enabled flag, and an error text (empty when there was no error).
struct AdvertisingIdAnswer {
  std::string advertisingId;
  bool trackingEnabled = false;
  std::string error;
};

class CrashReporting {
 public:
  virtual ~CrashReporting() = default;

  // The user identifier attached to crash reports from now on.
  virtual void SetUserId(const std::string& userId) = 0;

  // Asks the engine for the device's advertising identifier; `done` runs once with the answer.
  // False when the platform cannot ask (`done` never runs).
  virtual bool RequestAdvertisingIdentifierAsync(std::function<void(const AdvertisingIdAnswer&)> done) = 0;
};

}  // namespace platform
