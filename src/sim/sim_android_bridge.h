#pragma once
// The simulated Android bridge: a registry of fake Java classes whose static and instance methods
// answer from handlers a test or the simulated device installs, and fake Java objects. Every call
// is recorded. A class or method that was not defined raises AndroidError, as the real bridge
// raises the Java exception, so a missing fake fails loudly. Handles are counted so that a leak
// of one shows; giving back a handle that is not live is counted apart, and calling a method on
// one raises.
//
// The activity, its package manager and launch intents are built in: the device has a list of
// installed packages, each with or without a launcher activity. The package manager's
// getLaunchIntentForPackage answers a new intent for an installed package with a launcher
// activity and null otherwise; the activity's startActivity starts an intent (recorded in
// startedPackages) or raises the error a test set.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/android_bridge.h"

namespace sim {

class SimAndroidBridge final : public platform::AndroidBridge {
 public:
  using StaticMethod = std::function<platform::JavaValue(std::span<const platform::JavaValue>)>;
  // An instance method of a fake class: gets the object it is called on and the arguments.
  using InstanceMethod =
      std::function<platform::JavaValue(platform::JavaObject self, std::span<const platform::JavaValue>)>;

  struct RecordedCall {
    std::string className;
    std::string method;
    std::vector<platform::JavaValue> args;
    // The object called on; null for a static call.
    platform::JavaObject object = {};
  };

  struct InstalledPackage {
    std::string packageId;
    bool hasLauncherActivity = true;
  };

  static constexpr const char* kActivityClass = "android.app.Activity";
  static constexpr const char* kPackageManagerClass = "android.content.pm.PackageManager";
  static constexpr const char* kIntentClass = "android.content.Intent";
  // The handle value that stands for the current activity.
  static constexpr int64_t kActivityHandle = 1;

  // Defines the built-in classes (activity, package manager, intent).
  SimAndroidBridge();

  // Defines (or replaces) a static method of a fake class.
  void DefineStatic(const std::string& className, const std::string& method, StaticMethod handler);
  // Defines (or replaces) an instance method of a fake class, built-in classes included.
  void DefineMethod(const std::string& className, const std::string& method, InstanceMethod handler);
  // Removes a fake class with its static and instance methods, as on a device where the plugin
  // is missing.
  void RemoveClass(const std::string& className);

  // Makes a fake object of `className` that carries `state` (for handlers to read back). The
  // handle is live, and counted, until it is released.
  platform::JavaObject NewObject(const std::string& className, std::string state = {});
  // The class and state of a live object; a handle that is not live raises AndroidError.
  std::string ClassOf(platform::JavaObject object) const;
  std::string StateOf(platform::JavaObject object) const;

  // Installs (or re-installs with the new launcher setting) a package.
  void InstallPackage(const std::string& packageId, bool hasLauncherActivity = true);
  void UninstallPackage(const std::string& packageId);
  // From now on startActivity raises AndroidError with `error`; nullopt lets it succeed again.
  void SetStartActivityError(std::optional<std::string> error) { startActivityError_ = std::move(error); }
  // The packages whose launch intents were started, in order.
  const std::vector<std::string>& startedPackages() const { return startedPackages_; }

  platform::JavaValue CallStatic(const std::string& className, const std::string& method,
                                 std::span<const platform::JavaValue> args) override;
  platform::JavaValue Call(platform::JavaObject object, const std::string& method,
                           std::span<const platform::JavaValue> args) override;
  platform::JavaObject CurrentActivity() override;
  void Release(platform::JavaObject object) override;

  const std::vector<RecordedCall>& calls() const { return calls_; }
  std::vector<RecordedCall> CallsTo(const std::string& className, const std::string& method) const;
  void ClearCalls() { calls_.clear(); }
  // Handles given out and not yet released.
  int liveHandles() const { return liveHandles_; }
  // Releases of a handle that was not live (released twice, or never given out).
  int strayReleases() const { return strayReleases_; }

 private:
  struct FakeObject {
    std::string className;
    std::string state;
    int references = 0;
    bool permanent = false;  // the activity outlives its handles
  };
  struct FakeClass {
    std::map<std::string, StaticMethod> statics;
    std::map<std::string, InstanceMethod> methods;
  };

  const FakeObject& Live(platform::JavaObject object) const;
  void DefineBuiltInClasses();

  std::map<std::string, FakeClass> classes_;
  std::map<int64_t, FakeObject> objects_;
  int64_t nextHandle_ = kActivityHandle + 1;
  std::map<std::string, InstalledPackage> packages_;
  std::optional<std::string> startActivityError_;
  std::vector<std::string> startedPackages_;
  std::vector<RecordedCall> calls_;
  int liveHandles_ = 0;
  int strayReleases_ = 0;
};

}  // namespace sim
