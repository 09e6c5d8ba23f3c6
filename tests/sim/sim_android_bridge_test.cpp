/*
 * Checks the simulated Java bridge the way a caller uses it: take a handle, call methods on it by
 * name, release it. A test can add a method to a class, and calls can be looked up afterwards with
 * their object and arguments. The tests also follow the count of live handles, which rises when an
 * object is obtained and falls when it is released, so a forgotten or repeated release shows in
 * the numbers.
 */
#include "sim/sim_android_bridge.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using platform::AndroidError;
using platform::JavaObject;
using platform::JavaValue;
using sim::SimAndroidBridge;

JavaObject ObjectOf(const JavaValue& value) { return std::get<JavaObject>(value); }

}  // namespace

TEST(SimAndroidBridgeTest, FakeObjectsAnswerFromTheirClassAndAreRecorded) {
  SimAndroidBridge android;
  android.DefineMethod("com.example.Counter", "add",
                       [&](JavaObject self, std::span<const JavaValue> args) -> JavaValue {
                         // The object's state and the argument are both texts, so + joins them:
                         // "1" and "2" give "12", not 3.
                         return android.StateOf(self) + std::get<std::string>(args[0]);
                       });
  const JavaObject counter = android.NewObject("com.example.Counter", "1");
  const std::array<JavaValue, 1> args{std::string("2")};
  EXPECT_EQ(android.Call(counter, "add", args), JavaValue(std::string("12")));
  EXPECT_THROW(android.Call(counter, "missing", {}), AndroidError);

  const auto recorded = android.CallsTo("com.example.Counter", "add");
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].object, counter);
  EXPECT_EQ(recorded[0].args, std::vector<JavaValue>(args.begin(), args.end()));
  EXPECT_EQ(android.CallsTo("com.example.Counter", "missing").size(), 1u) << "failed calls are recorded too";
  android.Release(counter);
  EXPECT_EQ(android.liveHandles(), 0);
}

TEST(SimAndroidBridgeTest, MisusedHandlesShow) {
  SimAndroidBridge android;
  const JavaObject activity = android.CurrentActivity();
  const JavaObject packageManager = ObjectOf(android.Call(activity, "getPackageManager", {}));
  // One handle is the activity's, the other that of the object returned by getPackageManager: a
  // call's result has to be released as well.
  EXPECT_EQ(android.liveHandles(), 2);

  android.Release(packageManager);
  EXPECT_THROW(android.Call(packageManager, "getLaunchIntentForPackage", {}), AndroidError)
      << "a released handle is dead";
  EXPECT_THROW(android.Call(JavaObject{}, "getPackageManager", {}), AndroidError);
  android.Release(packageManager);
  EXPECT_EQ(android.strayReleases(), 1) << "a second release is counted, not taken off another handle";
  EXPECT_EQ(android.liveHandles(), 1) << "the activity is still held";

  android.Release(activity);
  EXPECT_EQ(android.liveHandles(), 0);
  const JavaObject again = android.CurrentActivity();
  EXPECT_EQ(again, JavaObject{SimAndroidBridge::kActivityHandle}) << "the activity outlives its handles";
  android.Release(again);
}
