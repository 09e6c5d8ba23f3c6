/*
 * Follows a list of touch counts frame by frame and calls an Android plugin when its end is
 * reached. Update picks the current target and the count before it, and AdvanceOrReset moves the
 * step on or back to the start. Calls to the plugin carry the current activity.
 */
#include "foundation/log_sender_controller.h"

#include <algorithm>

#include "platform/platform.h"

void LogSenderController::Log(const std::string& text) const {
  if (_isLog) engine::Debug::Log("### [LogSender]: " + text);
}

void LogSenderController::CallPlugin(const std::string& method, std::vector<platform::JavaValue> leadingArgs) {
  platform::AndroidBridge& android = world().platform().android();
  // The activity handle is given back before this returns.
  platform::ScopedJavaObject activity(android, android.CurrentActivity());
  // The activity goes last: InterceptLogs(time) sends the time, then the activity.
  leadingArgs.emplace_back(activity.get());
  android.CallStatic(kPluginClass, method, leadingArgs);
}

void LogSenderController::AwakeSingleton() {
  if (!isEnableNotification) return;
  Log("StartNotify");
  platform::AndroidBridge& android = world().platform().android();
  platform::ScopedJavaObject activity(android, android.CurrentActivity());
  // Here the activity comes first, so CallPlugin, which appends it, does not fit.
  const platform::JavaValue args[] = {activity.get(), std::string("ic_launcher")};
  android.CallStatic(kPluginClass, "startLogService", args);
}

void LogSenderController::OnApplicationQuit() {
  Log("StopNotify");
  CallPlugin("stopLogService", {});
}

void LogSenderController::InterceptLogs() {
  Log("interceptLogs");
  CallPlugin("interceptLogs", {});
}

void LogSenderController::InterceptLogs(int64_t time) {
  Log("interceptLogs");
  CallPlugin("interceptLogs", {platform::JavaValue(time)});
}

void LogSenderController::Update() {
  if (combos.empty()) return;
  // combos and step are public and may change between frames, so an index out of range restarts
  // the sequence.
  if (step < 0 || step >= static_cast<int>(combos.size())) step = 0;
  tar = combos[static_cast<size_t>(step)];
  // With target 3 after 0, 0 to 2 fingers wait, 3 advances and 4 resets. Equal neighbours in
  // combos would advance on successive frames without any finger moving.
  prev = step == 0 ? 0 : combos[static_cast<size_t>(step - 1)];
  const int touches = world().input().touchCount();
  // Fingers on the way to the target, or none put down: the usual frame, which changes nothing.
  if (touches != tar && touches >= std::min(prev, tar) && touches <= std::max(prev, tar)) return;
  AdvanceOrReset(touches);
}

void LogSenderController::AdvanceOrReset(int touches) {
  if (touches == tar) {
    ++step;
    Log("###STEP ++ " + std::to_string(step));
    if (step >= static_cast<int>(combos.size())) {
      Log("###STEP DONE!");
      step = 0;
      InterceptLogs();
    }
  } else {
    step = 0;
    Log("###STEP RESET 0");
  }
}
