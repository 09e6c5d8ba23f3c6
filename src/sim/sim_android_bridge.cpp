#include "sim/sim_android_bridge.h"

namespace sim {

void SimAndroidBridge::DefineStatic(const std::string& className, const std::string& method, StaticMethod handler) {
  classes_[className][method] = std::move(handler);
}

void SimAndroidBridge::RemoveClass(const std::string& className) { classes_.erase(className); }

platform::JavaValue SimAndroidBridge::CallStatic(const std::string& className, const std::string& method,
                                                 std::span<const platform::JavaValue> args) {
  calls_.push_back({className, method, {args.begin(), args.end()}});
  auto cls = classes_.find(className);
  if (cls == classes_.end()) throw platform::AndroidError("java.lang.ClassNotFoundException: " + className);
  auto m = cls->second.find(method);
  if (m == cls->second.end()) {
    throw platform::AndroidError("java.lang.NoSuchMethodError: no static method " + method + " in " + className);
  }
  return m->second(args);
}

platform::JavaObject SimAndroidBridge::CurrentActivity() {
  ++liveHandles_;
  return platform::JavaObject{kActivityHandle};
}

void SimAndroidBridge::Release(platform::JavaObject object) {
  if (object) --liveHandles_;
}

std::vector<SimAndroidBridge::Call> SimAndroidBridge::CallsTo(const std::string& className,
                                                              const std::string& method) const {
  std::vector<Call> found;
  for (const Call& c : calls_) {
    if (c.className == className && c.method == method) found.push_back(c);
  }
  return found;
}

}  // namespace sim
