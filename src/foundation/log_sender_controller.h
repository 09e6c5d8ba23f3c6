#pragma once
// Drives the device-log capture plugin: starts its log service (a notification with the app's
// launcher icon) when the controller starts, stops it when the app quits, and asks it to capture
// the device log when the player completes a hidden sequence of multi-finger touches.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/singleton_mono.h"
#include "platform/android_bridge.h"

class LogSenderController : public SingletonMono<LogSenderController> {
 public:
  static constexpr const char* kPluginClass = "com.logcat.logcatlogger.Logger";

  bool isEnableNotification = true;
  // Target numbers of simultaneous touches, in order; zeros stand for all fingers lifted.
  std::vector<int> combos = {2, 0, 3, 0, 4, 0, 3, 0, 2};
  int tar = 0;
  int prev = 0;
  int step = 0;
  bool _isLog = false;

  void Update() override;
  void OnApplicationQuit() override;

  // Asks the plugin to capture the device log ("interceptLogs").
  void InterceptLogs();
  void InterceptLogs(int64_t time);

 protected:
  void AwakeSingleton() override;

 private:
  void CallPlugin(const std::string& method, std::vector<platform::JavaValue> leadingArgs);
  void Log(const std::string& text) const;
  // The sequence steps on (`touches` is the target) or starts over (`touches` is off the way).
  void AdvanceOrReset(int touches);
};
