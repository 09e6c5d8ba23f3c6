#pragma once
// The simulated Android bridge: a registry of fake Java classes whose static methods answer from
// handlers a test or the simulated device installs. Every call is recorded. A class or method
// that was not defined raises AndroidError, as the real bridge raises the Java exception, so a
// missing fake fails loudly. Handles are counted so that a leak of one shows.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/android_bridge.h"

namespace sim {

class SimAndroidBridge final : public platform::AndroidBridge {
 public:
  using StaticMethod = std::function<platform::JavaValue(std::span<const platform::JavaValue>)>;

  struct Call {
    std::string className;
    std::string method;
    std::vector<platform::JavaValue> args;
  };

  // Defines (or replaces) a static method of a fake class.
  void DefineStatic(const std::string& className, const std::string& method, StaticMethod handler);
  // Removes a fake class, as on a device where the plugin is missing.
  void RemoveClass(const std::string& className);

  platform::JavaValue CallStatic(const std::string& className, const std::string& method,
                                 std::span<const platform::JavaValue> args) override;
  platform::JavaObject CurrentActivity() override;
  void Release(platform::JavaObject object) override;

  const std::vector<Call>& calls() const { return calls_; }
  std::vector<Call> CallsTo(const std::string& className, const std::string& method) const;
  void ClearCalls() { calls_.clear(); }
  // Handles given out and not yet released.
  int liveHandles() const { return liveHandles_; }
  // The handle value that stands for the current activity.
  static constexpr int64_t kActivityHandle = 1;

 private:
  std::map<std::string, std::map<std::string, StaticMethod>> classes_;
  std::vector<Call> calls_;
  int liveHandles_ = 0;
};

}  // namespace sim
