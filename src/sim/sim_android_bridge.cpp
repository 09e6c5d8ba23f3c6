/*
 * Answers Java calls from handlers and fake objects held in maps. A call is recorded first, then
 * looked up by class and method name; a lookup that fails raises AndroidError, and otherwise the
 * handler's result goes back to the caller. Objects are known by integer handles with a reference
 * count, which NewObject and CurrentActivity raise and Release lowers. The built-in handlers form
 * a chain: an installed package looked up through the package manager becomes an intent whose
 * state is the package id, and starting that intent appends the id to the started packages.
 */
#include "sim/sim_android_bridge.h"

namespace sim {

namespace {

using platform::AndroidError;
using platform::JavaObject;
using platform::JavaValue;

// Null stands both for a missing argument and for one of another kind, so callers need one test.
// The pointer leads into the caller's arguments and is good for as long as they are.
const std::string* StringArg(std::span<const JavaValue> args, size_t index) {
  return index < args.size() ? std::get_if<std::string>(&args[index]) : nullptr;
}

// A missing argument and one of another kind both come back as the null object, so a caller's null
// test covers these cases too.
JavaObject ObjectArg(std::span<const JavaValue> args, size_t index) {
  const JavaObject* object = index < args.size() ? std::get_if<JavaObject>(&args[index]) : nullptr;
  return object ? *object : JavaObject{};
}

}  // namespace

SimAndroidBridge::SimAndroidBridge() {
  // The activity starts with no references, so it is not live until CurrentActivity hands out a
  // handle. The permanent flag keeps its entry when the count falls back to zero.
  objects_[kActivityHandle] = FakeObject{kActivityClass, {}, 0, true};
  DefineBuiltInClasses();
}

// The handlers capture this and are kept in classes_, so they rely on the bridge staying at its
// address.
void SimAndroidBridge::DefineBuiltInClasses() {
  DefineMethod(kActivityClass, "getPackageManager",
               [this](JavaObject, std::span<const JavaValue>) -> JavaValue { return NewObject(kPackageManagerClass); });
  DefineMethod(kActivityClass, "startActivity", [this](JavaObject, std::span<const JavaValue> args) -> JavaValue {
    const JavaObject intent = ObjectArg(args, 0);
    if (!intent) throw AndroidError("java.lang.NullPointerException: startActivity with a null intent");
    // ClassOf raises by itself when the intent is not null but already released.
    if (ClassOf(intent) != kIntentClass) {
      throw AndroidError("java.lang.IllegalArgumentException: startActivity needs an " + std::string(kIntentClass));
    }
    // The scripted error comes after the argument checks, so a bad intent raises its own error
    // even while one is set. A failed start is not added to the started packages.
    if (startActivityError_) throw AndroidError(*startActivityError_);
    startedPackages_.push_back(StateOf(intent));
    return {};
  });
  DefineMethod(kPackageManagerClass, "getLaunchIntentForPackage",
               [this](JavaObject, std::span<const JavaValue> args) -> JavaValue {
                 const std::string* packageId = StringArg(args, 0);
                 if (!packageId) {
                   throw AndroidError("java.lang.IllegalArgumentException: getLaunchIntentForPackage needs a String");
                 }
                 auto found = packages_.find(*packageId);
                 // An unknown package and one without a launcher activity give the same null
                 // object.
                 if (found == packages_.end() || !found->second.hasLauncherActivity) return JavaObject{};
                 // A new counted handle for each call; the caller has to release it.
                 return NewObject(kIntentClass, *packageId);
               });
}

void SimAndroidBridge::DefineStatic(const std::string& className, const std::string& method, StaticMethod handler) {
  // The first definition of a method also creates its class.
  classes_[className].statics[method] = std::move(handler);
}

void SimAndroidBridge::DefineMethod(const std::string& className, const std::string& method, InstanceMethod handler) {
  classes_[className].methods[method] = std::move(handler);
}

// Objects of the class stay live; a later Call on one of them raises NoSuchMethodError, because
// the class is no longer found.
void SimAndroidBridge::RemoveClass(const std::string& className) { classes_.erase(className); }

JavaObject SimAndroidBridge::NewObject(const std::string& className, std::string state) {
  // Handles count up from 2 and are not reused, so a released handle cannot come to mean another
  // object.
  const int64_t handle = nextHandle_++;
  objects_[handle] = FakeObject{className, std::move(state), 1, false};
  ++liveHandles_;
  return JavaObject{handle};
}

const SimAndroidBridge::FakeObject& SimAndroidBridge::Live(JavaObject object) const {
  auto found = objects_.find(object.handle);
  // The count matters for the activity, whose entry stays in the map with zero references.
  if (!object || found == objects_.end() || found->second.references == 0) {
    throw AndroidError("java.lang.NullPointerException: handle " + std::to_string(object.handle) + " is not live");
  }
  return found->second;
}

std::string SimAndroidBridge::ClassOf(JavaObject object) const { return Live(object).className; }

std::string SimAndroidBridge::StateOf(JavaObject object) const { return Live(object).state; }

void SimAndroidBridge::InstallPackage(const std::string& packageId, bool hasLauncherActivity) {
  packages_[packageId] = InstalledPackage{packageId, hasLauncherActivity};
}

void SimAndroidBridge::UninstallPackage(const std::string& packageId) { packages_.erase(packageId); }

JavaValue SimAndroidBridge::CallStatic(const std::string& className, const std::string& method,
                                       std::span<const JavaValue> args) {
  // Recorded before the lookup, so calls that raise show up too. The arguments are copied because
  // the span belongs to the caller.
  calls_.push_back({className, method, {args.begin(), args.end()}, {}});
  auto cls = classes_.find(className);
  if (cls == classes_.end()) throw AndroidError("java.lang.ClassNotFoundException: " + className);
  auto m = cls->second.statics.find(method);
  if (m == cls->second.statics.end()) {
    throw AndroidError("java.lang.NoSuchMethodError: no static method " + method + " in " + className);
  }
  // A copy: the handler may define or remove methods while it runs.
  const StaticMethod handler = m->second;
  return handler(args);
}

JavaValue SimAndroidBridge::Call(JavaObject object, const std::string& method, std::span<const JavaValue> args) {
  auto found = objects_.find(object.handle);
  const bool live = object && found != objects_.end() && found->second.references > 0;
  // A call on a handle that is not live is recorded with an empty class name.
  const std::string className = live ? found->second.className : std::string();
  calls_.push_back({className, method, {args.begin(), args.end()}, object});
  if (!live) {
    throw AndroidError("java.lang.NullPointerException: " + method + " called on handle " +
                       std::to_string(object.handle) + ", which is not live");
  }
  auto cls = classes_.find(className);
  if (cls != classes_.end()) {
    auto m = cls->second.methods.find(method);
    if (m != cls->second.methods.end()) {
      // Copied for the same reason as in CallStatic.
      const InstanceMethod handler = m->second;
      return handler(object, args);
    }
  }
  throw AndroidError("java.lang.NoSuchMethodError: no method " + method + " in " + className);
}

JavaObject SimAndroidBridge::CurrentActivity() {
  // Every call hands out the same handle and adds a reference, so two calls need two releases.
  ++objects_[kActivityHandle].references;
  ++liveHandles_;
  return JavaObject{kActivityHandle};
}

void SimAndroidBridge::Release(JavaObject object) {
  // Releasing null is allowed and does not count as stray.
  if (!object) return;
  auto found = objects_.find(object.handle);
  if (found == objects_.end() || found->second.references == 0) {
    ++strayReleases_;
    return;
  }
  --liveHandles_;
  // An ordinary object is erased with its last reference, so one more release of its handle is
  // counted as stray.
  if (--found->second.references == 0 && !found->second.permanent) objects_.erase(found);
}

std::vector<SimAndroidBridge::RecordedCall> SimAndroidBridge::CallsTo(const std::string& className,
                                                                      const std::string& method) const {
  std::vector<RecordedCall> found;
  for (const RecordedCall& c : calls_) {
    if (c.className == className && c.method == method) found.push_back(c);
  }
  return found;
}

}  // namespace sim
