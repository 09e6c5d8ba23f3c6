#pragma once
// Recognises the first launch of the app on a device, or the first launch of this version on a
// device without the marker key of an older version, and reports it once, when the component
// starts, as "first_app_launch_custom" to the Facebook event channel, stamped "date_time" with
// the Unix time of 00:00 UTC of the launch's UTC day. The marker "isLaunched" = 1 is written
// after the check, first launch or not.
//
// One instance per process (its own registration, not a scene singleton): a second one destroys
// its own object. Main thread only.

#include <cstdint>
#include <string>

#include "engine/component.h"
#include "engine/date_time.h"

class FirstLaunchLoggerController final : public engine::Component {
 public:
  static constexpr const char* FIRST_LAUNCH_CHECK_KEY = "isLaunched";
  static constexpr const char* EVENT_NAME = "first_app_launch_custom";

  // Setting: a preference key of an older version; when the store holds it, the device is not new.
  std::string _keyToCheck;
  bool isAutoSubmit = true;
  bool isFirstLaunch = false;

  // The registered instance; else one found in the scene; else a new object with one.
  static FirstLaunchLoggerController* instance();

  void CheckSubmit();
  // True: CheckSubmit. False: the controller removes itself. Nothing in the game calls it.
  void onConsentAnalytics(bool isAnalytics);

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  // 00:00 UTC of `now`'s UTC day, in whole seconds since 1970-01-01.
  static int32_t DayStartUnixSeconds(const engine::DateTime& now);

 private:
  void Log(const std::string& msg);
  void SubmitEvent();
};
