/*
 * Decides in Awake whether this launch is a first one, before any Start can act on it, and sends
 * the event from CheckSubmit, reached from Start or from a granted consent. The single instance is
 * tracked in the World's statics, and each later step compares itself with that registration.
 */
#include "consent_analytics/first_launch_logger_controller.h"

#include "consent_analytics/facebook_event_logger.h"
#include "engine/world.h"

namespace {

struct Registration {
  engine::Ref<FirstLaunchLoggerController> _instance;
};

}  // namespace

FirstLaunchLoggerController* FirstLaunchLoggerController::instance() {
  engine::World* world = engine::World::Current();
  if (!world) return nullptr;
  Registration& r = world->Statics<Registration>();
  // Empty until an Awake has run, hence the scene search that follows.
  if (r._instance) return r._instance.get();
  if (FirstLaunchLoggerController* found = world->FindObjectOfType<FirstLaunchLoggerController>()) return found;
  return world->CreateGameObject("FirstLaunchLoggerController")->AddComponent<FirstLaunchLoggerController>();
}

void FirstLaunchLoggerController::Log(const std::string& msg) { world().log().Info("### Check1stLaunch: " + msg); }

void FirstLaunchLoggerController::Awake() {
  Registration& r = world().Statics<Registration>();
  if (r._instance && r._instance.get() != this) {
    world().Destroy(gameObject());
    return;
  }
  r._instance = this;
  world().DontDestroyOnLoad(gameObject());
  engine::PlayerPrefs& prefs = world().prefs();
  if (!_keyToCheck.empty() && prefs.HasKey(_keyToCheck)) {
    isFirstLaunch = false;
  } else {
    isFirstLaunch = !prefs.HasKey(FIRST_LAUNCH_CHECK_KEY);
  }
  Log(isFirstLaunch ? "True" : "False");
}

void FirstLaunchLoggerController::Start() {
  // A duplicate that Awake has sent to destruction must not submit.
  if (world().Statics<Registration>()._instance.get() != this) return;
  if (isAutoSubmit) CheckSubmit();
}

void FirstLaunchLoggerController::OnDestroy() {
  Registration& r = world().Statics<Registration>();
  if (r._instance.get() == this) r._instance = nullptr;
}

// Clearing the flag after writing the marker makes a second call send nothing.
void FirstLaunchLoggerController::CheckSubmit() {
  if (isFirstLaunch) SubmitEvent();
  world().prefs().SetInt(FIRST_LAUNCH_CHECK_KEY, 1);
  isFirstLaunch = false;
}

void FirstLaunchLoggerController::onConsentAnalytics(bool isAnalytics) {
  if (isAnalytics) {
    CheckSubmit();
    return;
  }
  Log("Analytics is not allowed!");
  Log("Dispose");
  Registration& r = world().Statics<Registration>();
  // Dropped at once, so that a Start still to come fails its registration test and submits
  // nothing.
  if (r._instance.get() == this) r._instance = nullptr;
  world().Destroy(gameObject());
}

// Cutting to the day number drops the time of day: 1970-01-02 15:00 UTC gives 86400, the same as
// 1970-01-02 00:00.
int32_t FirstLaunchLoggerController::DayStartUnixSeconds(const engine::DateTime& now) {
  const int64_t dayStart = now.dayNumber() * engine::DateTime::kTicksPerDay;
  return static_cast<int32_t>((dayStart - engine::DateTime::kUnixEpochTicks) / engine::DateTime::kTicksPerSecond);
}

void FirstLaunchLoggerController::SubmitEvent() {
  const int32_t stamp = DayStartUnixSeconds(world().clock().UtcNow());
  Log("LogEvent with time = " + std::to_string(stamp));
  if (FacebookEventLogger* facebook = FacebookEventLogger::instance()) {
    facebook->LogFacebookEvent(EVENT_NAME, {{"date_time", int64_t{stamp}}});
  }
}
