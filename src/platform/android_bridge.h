#pragma once
// The engine's bridge to Java classes on Android: static calls on a class by name, calls on Java
// objects, and the app's current activity. Calls are made on the main thread and answer
// synchronously. A class or method that does not exist, or a Java exception that the method
// throws, raises AndroidError with the exception's text.
//
// Handles: every JavaObject the bridge gives out (the current activity, an object in a call's
// result) is the caller's, to be given back with Release before the operation that took it
// returns (ScopedJavaObject does that). A null Java result is the null handle, JavaObject{}.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace platform {

// An opaque handle to a Java object held by the bridge; 0 is null.
struct JavaObject {
  int64_t handle = 0;
  explicit operator bool() const { return handle != 0; }
  friend bool operator==(JavaObject, JavaObject) = default;
};

using JavaValue = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, JavaObject>;

class AndroidError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AndroidBridge {
 public:
  virtual ~AndroidBridge() = default;

  // Calls the static method `method` of the Java class `className` with `args`.
  virtual JavaValue CallStatic(const std::string& className, const std::string& method,
                               std::span<const JavaValue> args) = 0;
  // Calls the method `method` of the Java object `object` with `args`. A null or released handle
  // raises AndroidError (the Java NullPointerException).
  virtual JavaValue Call(JavaObject object, const std::string& method, std::span<const JavaValue> args) = 0;
  // The app's current activity, taken from the engine's player class.
  virtual JavaObject CurrentActivity() = 0;
  // Gives back a handle obtained from the bridge.
  virtual void Release(JavaObject object) = 0;
};

// Holds a handle and releases it when it goes out of scope.
class ScopedJavaObject {
 public:
  ScopedJavaObject(AndroidBridge& bridge, JavaObject object) : bridge_(&bridge), object_(object) {}
  ScopedJavaObject(const ScopedJavaObject&) = delete;
  ScopedJavaObject& operator=(const ScopedJavaObject&) = delete;
  ~ScopedJavaObject() {
    if (object_) bridge_->Release(object_);
  }
  JavaObject get() const { return object_; }

 private:
  AndroidBridge* bridge_;
  JavaObject object_;
};

}  // namespace platform
