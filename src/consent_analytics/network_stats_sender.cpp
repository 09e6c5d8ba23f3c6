/*
 * Turns scores, amounts and custom statistics into GET requests and spaces them out. A submission
 * becomes a complete address in _SubmitEvent, enters the channel through LogEvent, and comes back
 * through SendEvent to _Send, which starts the request or parks the address. An address can
 * therefore wait in two places: in the channel's `queue` while the channel is not ready, then in
 * `_queueRequests` while the throttle holds. The score cool-down sits in front of all this and
 * merges scores before any address exists.
 */
#include "consent_analytics/network_stats_sender.h"

#include <exception>
#include <limits>
#include <memory>

#include "engine/world.h"
#include "foundation/qz_logger.h"
#include "foundation/store_address.h"
#include "platform/game_template.h"
#include "platform/http_client.h"
#include "platform/platform.h"
#include "remote_identity/firebase_remote_config_controller.h"
#include "remote_identity/gaid_getter.h"

namespace {

const char* BoolText(bool value) { return value ? "True" : "False"; }

// "&name=value" with both percent-encoded.
std::string Parameter(const std::string& name, const std::string& value) {
  // The leading "&" lets results be joined freely and appended to a base that already has its
  // first query parameter.
  return "&" + PercentEncodeQueryValue(name) + "=" + PercentEncodeQueryValue(value);
}

// An identifier that may be sent: not empty, and something other than "0" and "-" in it.
bool IsGaidValid(const std::string& gaid) { return gaid.find_first_not_of("0-") != std::string::npos; }

// `text` with the identifier masked: a whole text that is one, or the value after "gaid=" in an
// address.
std::string MaskGaid(const std::string& text) {
  // "game_id=a&gaid=12-3&score=5" becomes "game_id=a&gaid=***&score=5". A text without "gaid=" is
  // taken to be the identifier itself and replaced whole; an empty value has nothing to hide and
  // stays as it is.
  const size_t at = text.find("gaid=");
  if (at == std::string::npos) return text.empty() ? text : "***";
  const size_t from = at + 5;
  const size_t to = text.find('&', from);
  if (to == from || from == text.size()) return text;
  return text.substr(0, from) + "***" + (to == std::string::npos ? "" : text.substr(to));
}

}  // namespace

NetworkStatsSender::NetworkStatsSender() {
  _name = "appspot-stats-sender";
  _serverList[ServerType::newServer] = std::string(DEFAULT_SERVER) + GAMES_PATH;
}

// Only settings and the server list are copied. The multiplier, the custom identifier, the held
// score and the waiting requests start afresh in the copy.
NetworkStatsSender::NetworkStatsSender(const NetworkStatsSender& other)
    : GdprDependAnalyticsService(other),
      statsServerBase(other.statsServerBase),
      _cooldown(other._cooldown),
      _isIgnoreOnCooldown(other._isIgnoreOnCooldown),
      throttleTime(other.throttleTime),
      _serverList(other._serverList) {}

void NetworkStatsSender::AwakeSingleton() {
  // Trailing slashes are dropped because GAMES_PATH begins with one; a setting that ends in "/"
  // would otherwise give "//games/".
  std::string base = statsServerBase;
  while (!base.empty() && base.back() == '/') base.pop_back();
  _serverList[ServerType::newServer] = base + GAMES_PATH;
  // With a cool-down of 10 this is -10, so the first cooled-down score passes as soon as game time
  // is above zero instead of waiting out a full cool-down.
  _timeLastSend = -_cooldown;
}

void NetworkStatsSender::Start() {
  // The base Start must still run: with consent not ignored, it is what subscribes the channel to
  // the analytics decision.
  GdprDependAnalyticsService::Start();
  if (world().platform().hasGameTemplate()) {
    _winMenu = world().platform().gameTemplate().onWinMenuEntered.Subscribe(
        [this](int lastLevel) { SubmitScore(lastLevel, true); });
  }
}

// The base class tests this for each logged event and again every frame while events wait in its
// queue.
bool NetworkStatsSender::CheckConditions() { return GAIDGetter::isGaidSet(); }

// The event name is unused: _SubmitEvent logs with an empty name, and the payload is the complete
// address.
void NetworkStatsSender::SendEvent(const std::string&, const std::string& parameters) { _Send(parameters); }

void NetworkStatsSender::LogWithId(const std::string& msg, const std::string& text) {
  if (!_isLog) return;
  if (QzKit::QzLoggerSettings::IsLogSensitiveData()) {
    Log(msg + text);
    return;
  }
  Log(msg + MaskGaid(text));
}

// --- Identifier and multiplier ------------------------------------------------------------------

std::string NetworkStatsSender::AppIdentifier() const {
  return _isCustomIdentifier ? _identifierCustom : world().application().identifier;
}

void NetworkStatsSender::set_AppIdentifier(const std::string& value) {
  _identifierCustom = value;
  // An empty value switches back to the package identifier.
  _isCustomIdentifier = !value.empty();
  if (_isCustomIdentifier) {
    Log("Set custom identifier: " + value);
  } else {
    Log("Set default identifier: " + world().application().identifier);
  }
}

// No timer runs for the expiry. The start and the length are only recorded here, and
// GetScoreMultiplied compares them with the clock when a score is next submitted.
void NetworkStatsSender::SetScoreMultiplier(int multiplier, int seconds) {
  _scoreMultiplier = multiplier;
  _multiplierStartsTime = world().clock().UtcNow();
  _multiplierDuration = seconds;
  _isMultiplierSet = true;
  AnalyticsDiagnostics::Note("multiplier", _name,
                             {{"multiplier", std::to_string(multiplier)}, {"seconds", std::to_string(seconds)}});
}

void NetworkStatsSender::SetScoreMultiplier(int multiplier) {
  _scoreMultiplier = multiplier;
  // Clearing the flag stops an earlier timed multiplier's expiry from resetting this one to 1.
  _isMultiplierSet = false;
  AnalyticsDiagnostics::Note("multiplier", _name, {{"multiplier", std::to_string(multiplier)}});
}

int NetworkStatsSender::GetScoreMultiplied(int score) {
  Log("SCORE " + std::to_string(score) + " MULT " + std::to_string(_scoreMultiplier));
  // The comparison is strict, so the multiplier still holds at the exact end. Tripled for 60
  // seconds, a score of 10 gives 30 at second 60 and 10 after it.
  if (_isMultiplierSet &&
      world().clock().UtcNow() > _multiplierStartsTime.AddSeconds(static_cast<double>(_multiplierDuration))) {
    _isMultiplierSet = false;
    _scoreMultiplier = 1;
    AnalyticsDiagnostics::Note("multiplier", _name, {{"multiplier", "1"}, {"expired", "true"}});
  }
  // The product is formed in 64 bits and clamped, since int overflow would be undefined:
  // 2000000000 times 2 becomes 2147483647.
  const long long product = static_cast<long long>(score) * _scoreMultiplier;
  if (product > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (product < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(product);
}

// --- Submissions ----------------------------------------------------------------------------------

void NetworkStatsSender::SubmitScore(int score, bool isNewRecord) {
  _SubmitEvent(Parameter("score", std::to_string(GetScoreMultiplied(score))) +
               Parameter("is_new_record", BoolText(isNewRecord)));
}

void NetworkStatsSender::SubmitAmount(int amount, bool isNewRecord) {
  // Amounts go out as given; the multiplier applies to scores only.
  _SubmitEvent(Parameter("amount", std::to_string(amount)) + Parameter("is_new_record", BoolText(isNewRecord)));
}

void NetworkStatsSender::SubmitScoreAmount(int score, int amount, bool isNewRecord) {
  _SubmitEvent(Parameter("score", std::to_string(GetScoreMultiplied(score))) +
               Parameter("amount", std::to_string(amount)) + Parameter("is_new_record", BoolText(isNewRecord)));
}

void NetworkStatsSender::SubmitCustomStats(const StatsMap& stats, bool isNewRecord) {
  std::string statistics;
  for (const auto& [name, value] : stats) statistics += Parameter(name, value);
  _SubmitEvent(statistics + Parameter("is_new_record", BoolText(isNewRecord)));
}

// With a cool-down of 10 and the last send at 20, scores of 5 at 24 and 7 at 29 are held as 12,
// and a 3 at 31 sends 15. Nothing sends a held total by itself: it waits for a later call or a
// forced one. The multiplier is applied to the sum at the moment of sending, and the record flag
// is that of the sending call.
void NetworkStatsSender::SubmitScoreCooldown(int score, bool isNewRecord) {
  _scoreDelayed += score;
  const float now = static_cast<float>(world().time());
  const float elapsed = now - _timeLastSend;
  if (elapsed > _cooldown) {
    Log("SubmitScoreCooldown " + std::to_string(_scoreDelayed));
    _timeLastSend = now;
    const int sum = _scoreDelayed;
    _scoreDelayed = 0;
    SubmitScore(sum, isNewRecord);
  } else if (_isIgnoreOnCooldown) {
    Log("Not submit - cooldown: " + std::to_string(elapsed));
    AnalyticsDiagnostics::Note("dropped", _name, {{"reason", "cooldown"}, {"score", std::to_string(score)}});
    // In this mode nothing is carried over, so the next score that passes is sent alone.
    _scoreDelayed = 0;
  } else {
    Log("Not submit - cooldown: " + std::to_string(elapsed) + " delayed: " + std::to_string(_scoreDelayed));
    AnalyticsDiagnostics::Note("held", _name, {{"score", std::to_string(_scoreDelayed)}});
  }
}

void NetworkStatsSender::SubmitScoreCooldownForced(bool isNewRecord) {
  Log("Force SubmitScoreCooldown " + std::to_string(_scoreDelayed));
  // The cool-down restarts even when no score is held and nothing is sent.
  _timeLastSend = static_cast<float>(world().time());
  if (_scoreDelayed > 0) {
    const int sum = _scoreDelayed;
    _scoreDelayed = 0;
    SubmitScore(sum, isNewRecord);
  }
}

void NetworkStatsSender::SubmitScoreAmountCooldownForced(int amount, bool isNewRecord) {
  Log("Force SubmitScoreCooldown " + std::to_string(_scoreDelayed));
  _timeLastSend = static_cast<float>(world().time());
  // The amount travels only with a held score; when none is held, neither is sent.
  if (_scoreDelayed > 0) {
    const int sum = _scoreDelayed;
    _scoreDelayed = 0;
    SubmitScoreAmount(sum, amount, isNewRecord);
  }
}

void NetworkStatsSender::_SubmitEvent(const std::string& statistics) {
  const std::string gaid = GAIDGetter::gaid();
  LogWithId("gaid: ", gaid);
  std::string base;
  // Without a usable identifier `base` stays empty, and the submission is dropped below before it
  // reaches any queue.
  if (!gaid.empty() && IsGaidValid(gaid)) {
    LogWithId("GAID OK: ", gaid);
    base = _serverList[_server] + "progress?game_id=" + PercentEncodeQueryValue(AppIdentifier()) +
           "&gaid=" + PercentEncodeQueryValue(gaid);
    LogWithId("Base URL: ", base);
  } else {
    Log("Gaid is incorrect. Check userId...");
    Log("No GAID and no UserId!");
  }
  if (base.empty()) {
    Log("Can't make correct url string... Not send score");
    AnalyticsDiagnostics::Note("dropped", _name, {{"reason", "no_identifier"}});
    return;
  }
  const std::string address = base + statistics;
  if (GAIDGetter::isGaidSet()) {
    LogEvent(address);
    return;
  }
  // The address is already complete, so the callback only has to log it. It goes through a Ref and
  // does nothing if the sender no longer resolves.
  GAIDGetter::ExecuteOnAdvertisingId([self = engine::Ref<NetworkStatsSender>(this), address] {
    if (NetworkStatsSender* sender = self.get()) sender->LogEvent(address);
  });
}

// --- Throttle and requests -------------------------------------------------------------------------

double NetworkStatsSender::SecondsSinceLastSend() const {
  // `_lastSendTime` starts at the earliest date, so the first difference is huge and the first
  // request is not throttled.
  return static_cast<double>(world().clock().UtcNow().ticks - _lastSendTime.ticks) / engine::DateTime::kTicksPerSecond;
}

float NetworkStatsSender::ThrottleInterval() {
  if (_IsThrottleTimeSet) return _throttleTime;
  FirebaseRemoteConfigController* remote = FirebaseRemoteConfigController::instance();
  if (remote && remote->isUpdated()) {
    _throttleTime = remote->GetValue<float>(KEY_THROTTLE_TIME, throttleTime);
    _IsThrottleTimeSet = true;
    return _throttleTime;
  }
  // This value is not cached, so a later call can still pick up the remote one.
  return throttleTime;
}

void NetworkStatsSender::_Send(const std::string& address) {
  const float interval = ThrottleInterval();
  if (SecondsSinceLastSend() < interval) {
    _queueRequests.push_back(address);
    AnalyticsDiagnostics::Note("throttled", _name, {{"waiting", std::to_string(_queueRequests.size())}});
    // WaitQueue sets the flag when it starts, which keeps it to one task however many addresses
    // arrive meanwhile.
    if (!_isWaitQueue) StartCoroutine(WaitQueue());
    return;
  }
  // The interval counts from the start of a request, not its end, so a slow reply does not delay
  // the next request and several can be in flight.
  _lastSendTime = world().clock().UtcNow();
  LogWithId("RequestString = ", address);
  StartCoroutine(RequestTask(address));
}

engine::Task NetworkStatsSender::WaitQueue() {
  _isWaitQueue = true;
  while (!_queueRequests.empty()) {
    while (SecondsSinceLastSend() <= ThrottleInterval()) co_await engine::NextFrame();
    // The wait above ends only once more than the interval has passed, while _Send holds back only
    // below it. _Send therefore starts the request instead of putting the address back at the end
    // of the queue.
    std::string address = std::move(_queueRequests.front());
    _queueRequests.pop_front();
    _Send(address);
  }
  _isWaitQueue = false;
}

// The address is taken by value because the task outlives its caller: the string WaitQueue passes
// is gone while the reply is still being polled.
engine::Task NetworkStatsSender::RequestTask(std::string address) {
  Log("Send Request ");
  std::shared_ptr<platform::HttpRequestHandle> handle;
  std::string error;
  try {
    handle = world().platform().http().GetAsync(platform::HttpRequest{address});
  } catch (const std::exception& e) {
    // An exception and a null handle both end up as error text, so every failure reaches the one
    // log line at the end.
    error = e.what();
  }
  if (!handle && error.empty()) error = "the HTTP client gave no request";
  Log("Send Request SENDED");
  while (handle && !handle->IsDone()) co_await engine::NextFrame();
  if (handle) {
    const platform::HttpResult& result = handle->result();
    // A transport error takes precedence over the status code. Otherwise any status from 200 to
    // 299 counts as success, and a 404 is logged as "HTTP 404" with its name. A failed request is
    // only logged, not sent again.
    if (!result.error.empty()) {
      error = result.error;
    } else if (result.statusCode < 200 || result.statusCode > 299) {
      error = "HTTP " + std::to_string(result.statusCode) + " " + result.statusName;
    }
    if (error.empty()) {
      Log("= Request responce: " + result.body);
      co_return;
    }
  }
  Log("= Request Error: " + error);
}
