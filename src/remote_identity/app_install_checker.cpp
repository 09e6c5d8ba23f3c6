/*
 * Finds, starts or offers another app by calling Java methods by name through the bridge.
 * CheckAppInstallation and Launch each build a PackageManagerScope, which keeps the activity and
 * package manager handles alive while the launch intent is fetched and used. Launch runs the check
 * first, then fetches an intent of its own, and falls through to the store step when nothing was
 * started. The helpers report trouble by throwing, and the two public operations turn that into a
 * logged warning.
 */
#include "remote_identity/app_install_checker.h"

#include <array>
#include <stdexcept>

#include "engine/world.h"
#include "platform/android_bridge.h"
#include "platform/platform.h"

namespace {

using platform::AndroidBridge;
using platform::AndroidError;
using platform::JavaObject;
using platform::JavaValue;
using platform::ScopedJavaObject;

// Called outside the try blocks below, so a missing World reaches the caller as std::logic_error
// instead of being logged as a bridge error.
engine::World& CurrentWorld() {
  engine::World* world = engine::World::Current();
  if (!world) throw std::logic_error("AppInstallChecker needs a current World");
  return *world;
}

// The object in a bridge answer: null for a Java null, AndroidError for any other kind of value.
JavaObject ObjectIn(const JavaValue& value, const char* method) {
  if (std::holds_alternative<std::monostate>(value)) return JavaObject{};
  if (const JavaObject* object = std::get_if<JavaObject>(&value)) return *object;
  throw AndroidError(std::string(method) + " answered a value that is not an object");
}

// The current activity and its package manager, released together.
class PackageManagerScope {
 public:
  explicit PackageManagerScope(AndroidBridge& bridge)
      : bridge_(bridge),
        activity_(bridge, bridge.CurrentActivity()),
        packageManager_(bridge, GetPackageManager(bridge, activity_.get())) {}

  JavaObject activity() const { return activity_.get(); }

  // A new handle to the launch intent of `bundleId`; null when the package manager has none.
  JavaObject LaunchIntentFor(const std::string& bundleId) {
    // The caller takes over the returned handle; both callers wrap it in a ScopedJavaObject at
    // once.
    const std::array<JavaValue, 1> args{bundleId};
    return ObjectIn(bridge_.Call(packageManager_.get(), "getLaunchIntentForPackage", args),
                    "getLaunchIntentForPackage");
  }

 private:
  static JavaObject GetPackageManager(AndroidBridge& bridge, JavaObject activity) {
    // Thrown while the scope is being constructed, so the caller's catch logs it and no call is
    // made on a null activity.
    if (!activity) throw AndroidError("no current activity");
    const JavaObject packageManager = ObjectIn(bridge.Call(activity, "getPackageManager", {}), "getPackageManager");
    if (!packageManager) throw AndroidError("getPackageManager answered null");
    return packageManager;
  }

  AndroidBridge& bridge_;
  // Must stay declared before packageManager_: members are initialised in this order and
  // GetPackageManager needs the activity. If that step throws, the activity is already owned and
  // is released.
  ScopedJavaObject activity_;
  ScopedJavaObject packageManager_;
};

// Null when the host has no bridge, where android() would raise.
AndroidBridge* BridgeOf(engine::World& world) {
  return world.platform().hasAndroid() ? &world.platform().android() : nullptr;
}

// startActivity answers nothing; should a bridge answer an object anyway, it is given back.
void ReleaseIfObject(AndroidBridge& bridge, const JavaValue& value) {
  if (const JavaObject* object = std::get_if<JavaObject>(&value)) bridge.Release(*object);
}

void LogBridgeError(const std::string& operation, const std::string& bundleId, const std::exception& e) {
  engine::Debug::LogWarning("AppInstallChecker: " + operation + "(" + bundleId + ") failed: " + e.what());
}

}  // namespace

AppInstallChecker::Settings& AppInstallChecker::settings() { return CurrentWorld().Statics<Settings>(); }

bool AppInstallChecker::CheckAppInstallation(const std::string& bundleId) {
  AndroidBridge* bridge = BridgeOf(CurrentWorld());
  if (!bridge) return false;
  try {
    PackageManagerScope scope(*bridge);
    // Declared after the scope, so the intent is released before the package manager and the
    // activity.
    const ScopedJavaObject intent(*bridge, scope.LaunchIntentFor(bundleId));
    return static_cast<bool>(intent.get());
  } catch (const std::exception& e) {
    LogBridgeError("CheckAppInstallation", bundleId, e);
    return false;
  }
}

bool AppInstallChecker::Launch(const std::string& bundleId, bool isOpenMarket) {
  // False covers no bridge, no launch intent and a bridge error already logged; all of them go on
  // to the store step.
  if (CheckAppInstallation(bundleId)) {
    // Installed, so there is a bridge.
    AndroidBridge& bridge = *BridgeOf(CurrentWorld());
    try {
      PackageManagerScope scope(bridge);
      // The check has released its own intent, so a new one is needed here.
      const ScopedJavaObject intent(bridge, scope.LaunchIntentFor(bundleId));
      // No intent now: the app was uninstalled since the check.
      if (intent.get()) {
        const std::array<JavaValue, 1> args{intent.get()};
        // If this throws, the catch logs it and control still reaches the store step.
        ReleaseIfObject(bridge, bridge.Call(scope.activity(), "startActivity", args));
        return true;
      }
    } catch (const std::exception& e) {
      LogBridgeError("Launch", bundleId, e);
    }
  }
  if (isOpenMarket) OpenStore(bundleId);
  return false;
}

void AppInstallChecker::OpenStore(const std::string& bundleId) {
  engine::World& world = CurrentWorld();
  const std::string& packageId = bundleId.empty() ? world.application().identifier : bundleId;
  // The host is read on each call, so a changed storeHost applies from the next opening.
  world.application().OpenURL(StoreDetailsAddress(world.Statics<Settings>().storeHost, packageId));
}
