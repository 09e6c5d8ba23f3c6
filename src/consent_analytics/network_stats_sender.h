#pragma once
// Reports player progress to the maker's statistics forwarding server: plain GET requests whose
// query carries the game identifier, the advertising identifier and the statistics, every value
// percent-encoded. It is the analytics channel "appspot-stats-sender": a request is built only
// when the identifier may be sent (both consents given; GAIDGetter::gaid), waits in the channel's
// queue until the identifier service is set, and a throttle keeps at least the throttle interval
// (UTC clock) between two requests. A score cool-down (game time) can add up scores arriving in
// quick succession and send them as one, or drop them.
//
// Clocks. The cool-down counts game time; the throttle and the timed multiplier count the
// device's UTC clock. The throttle interval is `throttleTime` until remote configuration is
// updated, then the remote "score_submit_throttle_time" read once for the rest of the run.
//
// The game template's win menu submits the level map's last level as a score with a new record.
//
// Main thread only. Identifiers reach the log only where sensitive lines are allowed.

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "consent_analytics/gdpr_depend_analytics_service.h"
#include "engine/date_time.h"

class NetworkStatsSender final : public GdprDependAnalyticsService<NetworkStatsSender, std::string> {
 public:
  enum class ServerType { newServer = 0 };
  using StatsMap = std::vector<std::pair<std::string, std::string>>;

  static constexpr const char* KEY_THROTTLE_TIME = "score_submit_throttle_time";
  static constexpr const char* GAMES_PATH = "/games/";
  // A host that belongs to no one; the real one is the scene's setting.
  static constexpr const char* DEFAULT_SERVER = "https://stats.example.com";

  NetworkStatsSender();
  NetworkStatsSender(const NetworkStatsSender& other);

  // --- Settings -------------------------------------------------------------------------------
  // The statistics forwarding server (scheme and host); "/games/" is appended.
  std::string statsServerBase = DEFAULT_SERVER;
  float _cooldown = 10;
  bool _isIgnoreOnCooldown = false;
  float throttleTime = 1;

  // --- Submissions ------------------------------------------------------------------------------
  void SubmitScore(int score, bool isNewRecord);
  void SubmitAmount(int amount, bool isNewRecord);
  void SubmitScoreAmount(int score, int amount, bool isNewRecord);
  // Every entry as name = value, in order, then "is_new_record".
  void SubmitCustomStats(const StatsMap& stats, bool isNewRecord);

  void SubmitScoreCooldown(int score, bool isNewRecord);
  void SubmitScoreCooldownForced(bool isNewRecord);
  void SubmitScoreAmountCooldownForced(int amount, bool isNewRecord);

  // A multiplier for `seconds` from now (UTC clock); without seconds, permanent (ends a timed
  // one).
  void SetScoreMultiplier(int multiplier, int seconds);
  void SetScoreMultiplier(int multiplier);
  // score × the multiplier in force (a timed one that has expired ends first).
  int GetScoreMultiplied(int score);

  // The game identifier: the custom one when set, else the package identifier.
  std::string AppIdentifier() const;
  void set_AppIdentifier(const std::string& value);

  // The base addresses by server, and the requests the throttle holds.
  const std::map<ServerType, std::string>& serverList() const { return _serverList; }
  const std::deque<std::string>& queueRequests() const { return _queueRequests; }
  int scoreDelayed() const { return _scoreDelayed; }

  void Start() override;

 protected:
  void AwakeSingleton() override;
  void OnInitialization() override {}
  bool CheckConditions() override;
  void SendEvent(const std::string& name, const std::string& parameters) override;

 private:
  void _SubmitEvent(const std::string& statistics);
  void _Send(const std::string& address);
  float ThrottleInterval();
  double SecondsSinceLastSend() const;
  engine::Task WaitQueue();
  engine::Task RequestTask(std::string address);
  // `text` holds the identifier: masked unless sensitive lines are allowed.
  void LogWithId(const std::string& msg, const std::string& text);

  std::map<ServerType, std::string> _serverList;
  ServerType _server = ServerType::newServer;
  int _scoreMultiplier = 1;
  engine::DateTime _multiplierStartsTime;
  int _multiplierDuration = 0;
  bool _isMultiplierSet = false;
  bool _isCustomIdentifier = false;
  std::string _identifierCustom;
  float _timeLastSend = 0;
  int _scoreDelayed = 0;
  bool _isWaitQueue = false;
  engine::DateTime _lastSendTime;  // the earliest value: no request yet
  bool _IsThrottleTimeSet = false;
  float _throttleTime = 0;
  std::deque<std::string> _queueRequests;
  engine::Connection _winMenu;
};
