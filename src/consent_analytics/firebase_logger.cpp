/*
 * Turns game statistics into Firebase events. The score, amount and level methods build a StatsMap
 * for SubmitCustomStats, which puts two fixed parameters in front and passes the list to the base
 * class's LogEvent. SendEvent is the delivery step, handing an event to the platform's analytics.
 * Start also subscribes to the Firebase initializer, when the scene has one, to raise the ready
 * flag.
 */
#include "consent_analytics/firebase_logger.h"

#include <charconv>
#include <string>

#include "engine/culture.h"
#include "platform/platform.h"
#include "remote_identity/firebase_initializer.h"

FirebaseLogger::FirebaseLogger() { _name = "FirebaseLogger"; }

// Beyond the base, only isDependencyResolve is carried over; any other member this class declares
// starts from its default, so a new field must be listed here to be copied.
FirebaseLogger::FirebaseLogger(const FirebaseLogger& other)
    : GdprDependAnalyticsService(other), isDependencyResolve(other.isDependencyResolve) {}

void FirebaseLogger::Start() {
  GdprDependAnalyticsService::Start();
  // The scene's start-up of the platform, if it has one: the channel does not bring one to life.
  if (FirebaseInitializer* initializer = world().FindObjectOfType<FirebaseInitializer>()) {
    _firebaseInitialized = initializer->onFirebaseInitialized.Subscribe([this] { _isFirebaseReady = true; });
  }
}

namespace {

// A float as its shortest text in `culture`: 73.5f is "73.5" (or "73,5"), not the digits of the
// double it widens to.
std::string FloatText(float value, const engine::Culture& culture) {
  // Shortest digits that still read back as the same float: 0.1f gives "0.1", where widening it
  // directly would give 0.10000000149011612. Both charconv calls use a point whatever the locale;
  // the culture's separator enters only in FormatDouble.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  double shortest = value;
  std::from_chars(buffer, result.ptr, shortest);
  return engine::FormatDouble(shortest, culture);
}

}  // namespace

std::string FirebaseLogger::GameId() const { return world().application().identifier; }

void FirebaseLogger::SubmitCustomStats(const StatsMap& stats, const std::string& _parameterName) {
  world().log().Info("FirebaseLogger: Submit firebase stats");
  FirebaseParameters parameters;
  // Two extra places for the item id and game id added ahead of the stats.
  parameters.reserve(stats.size() + 2);
  parameters.push_back({PARAMETER_ITEM_ID, int64_t{0}});
  parameters.push_back({"game_id", GameId()});
  for (const auto& [key, value] : stats) parameters.push_back({key, value});
  LogEvent(_parameterName, std::move(parameters));
}

void FirebaseLogger::LogLevelComplete(int level, float time, const std::string& gamemode,
                                      const std::string& difficulty) {
  SubmitCustomStats({{PARAMETER_ITEM_NAME, LEVEL_COMPLETE},
                     {"level", std::to_string(level)},
                     {"completition_time", FloatText(time, world().culture())},
                     {"game_mode", gamemode},
                     {"difficulty", difficulty}},
                    LEVEL_COMPLETE);
}

// Score and amount go out under the level-complete event name as well, without an item name, so
// only their parameters tell them apart. The bool is ignored.
void FirebaseLogger::SubmitScore(int score, bool) {
  SubmitCustomStats({{"score", std::to_string(score)}}, LEVEL_COMPLETE);
}

void FirebaseLogger::SubmitAmount(int amount, bool) {
  SubmitCustomStats({{"amount", std::to_string(amount)}}, LEVEL_COMPLETE);
}

void FirebaseLogger::SubmitScoreAmount(int score, int amount, bool) {
  SubmitCustomStats({{"score", std::to_string(score)}, {"amount", std::to_string(amount)}}, LEVEL_COMPLETE);
}

void FirebaseLogger::SendEvent(const std::string& name, const FirebaseParameters& parameters) {
  world().platform().analytics().LogEvent(name, parameters);
}
