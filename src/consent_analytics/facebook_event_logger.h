#pragma once
// The Facebook app-events channel. Its delivery is not connected: its readiness test always
// fails, so every event it accepts stays in its queue for the life of the process, and its
// sending task polls once per frame for as long as the component lives. Main thread only.

#include <cstdint>
#include <map>
#include <string>
#include <variant>

#include "consent_analytics/gdpr_depend_analytics_service.h"

using FacebookValue = std::variant<std::string, int64_t, double>;
using FacebookParameters = std::map<std::string, FacebookValue>;

class FacebookEventLogger final : public GdprDependAnalyticsService<FacebookEventLogger, FacebookParameters> {
 public:
  FacebookEventLogger() { _name = "FacebookEventLogger"; }
  FacebookEventLogger(const FacebookEventLogger& other) = default;

  void LogFacebookEvent(const std::string& name, FacebookParameters parameters) {
    LogEvent(name, std::move(parameters));
  }
  // App activation, the pause notification and the statistics switch do nothing.
  void ActivateApp() {}
  void OnApplicationPause(bool) override {}
  void SetSendStatistics(bool) {}

 protected:
  void OnInitialization() override { Log("OnInitialization"); }
  bool CheckConditions() override { return false; }
  void SendEvent(const std::string&, const FacebookParameters&) override {}
};
