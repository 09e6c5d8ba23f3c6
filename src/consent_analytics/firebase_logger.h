#pragma once
// The analytics platform's event channel: game statistics (a completed level, a score, an amount,
// any string map) become events whose parameters start with the item id 0 and "game_id" (the
// app's package identifier), then the statistics in order. Events wait in the channel's queue
// until the analytics platform has started (FirebaseInitializer), unless dependency waiting is
// off. Numbers are written in the device's number format. Main thread only.

#include <string>
#include <utility>
#include <vector>

#include "consent_analytics/gdpr_depend_analytics_service.h"
#include "platform/analytics_platform.h"

using FirebaseParameters = std::vector<platform::AnalyticsParameter>;
// Statistics in the order given (the order the event carries them).
using StatsMap = std::vector<std::pair<std::string, std::string>>;

class FirebaseLogger final : public GdprDependAnalyticsService<FirebaseLogger, FirebaseParameters> {
 public:
  // The analytics platform's standard parameter names.
  static constexpr const char* PARAMETER_ITEM_ID = "item_id";
  static constexpr const char* PARAMETER_ITEM_NAME = "item_name";
  static constexpr const char* LEVEL_COMPLETE = "level_complete";

  FirebaseLogger();
  FirebaseLogger(const FirebaseLogger& other);

  // Setting: events wait until the analytics platform is ready.
  bool isDependencyResolve = true;

  void LogLevelComplete(int level, float time, const std::string& gamemode, const std::string& difficulty);
  // `isNewRecord` is accepted and not sent by this channel.
  void SubmitScore(int score, bool isNewRecord);
  void SubmitAmount(int amount, bool isNewRecord);
  void SubmitScoreAmount(int score, int amount, bool isNewRecord);
  void SubmitCustomStats(const StatsMap& stats, const std::string& _parameterName);
  std::string GameId() const;

  void Start() override;

 protected:
  void OnInitialization() override {}
  bool CheckConditions() override { return isDependencyReady(); }
  void SendEvent(const std::string& name, const FirebaseParameters& parameters) override;

 private:
  bool isDependencyReady() const { return !isDependencyResolve || _isFirebaseReady; }

  bool _isFirebaseReady = false;
  engine::Connection _firebaseInitialized;
};
