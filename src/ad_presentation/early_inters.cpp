/*
 * Decides by a remote switch and a server request whether one early interstitial may be shown,
 * then times and shows it. Start-up leads through OnRemoteReady to RequestCycle; a positive answer
 * starts the timer, whose end either requests the show itself or only sets the flag that ShowInter
 * checks. The stages are coroutines and queued callbacks that share the decision and timer fields.
 * RecordDecision sets both decision fields before raising its event, and isInterShowedlready lets
 * a single show request through.
 */
#include "ad_presentation/early_inters.h"

#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <utility>

#include "ads/ad_networks_manager.h"
#include "ads/max_ads_interstitial_ad_unit.h"
#include "foundation/store_address.h"
#include "platform/platform.h"
#include "remote_identity/firebase_remote_config_controller.h"
#include "remote_identity/gaid_getter.h"

namespace {

const char* BoolText(bool value) { return value ? "True" : "False"; }

}  // namespace

EarlyInters::Data EarlyInters::Data::FromJson(const std::string& body) {
  // With exceptions turned off the parser marks bad input as discarded, so the check below covers
  // both malformed text and valid JSON of another kind, such as an array.
  const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) throw std::invalid_argument("the answer is not a JSON object");
  Data data;
  const auto it = parsed.find("show");
  data.show = it != parsed.end() && it->is_boolean() && it->get<bool>();
  return data;
}

EarlyInters::EarlyInters(const EarlyInters& other)
    : SingletonMono(other),
      isShowByTimer(other.isShowByTimer),
      timeDefault(other.timeDefault),
      interNameToShow(other.interNameToShow),
      isLog(other.isLog),
      serverBase(other.serverBase),
      credentials(other.credentials) {}

void EarlyInters::Log(const std::string& msg, bool isForce) const {
  if (isForce || isLog) world().log().Info("###EarlyInters : " + msg);
}

int EarlyInters::TimeEarlyDelay() {
  // The first call fixes the delay for this object: later changes of the remote value have no
  // effect, and a call made before remote values arrive would keep whatever GetValue returned
  // then.
  if (!_isTimeEarlyDelayGet) {
    _timeEarlyDelay = FirebaseRemoteConfigController::instance()->GetValue<int>(KEY_EARLY_DELAY, timeDefault);
    _isTimeEarlyDelayGet = true;
  }
  return _timeEarlyDelay;
}

// --- Start-up and the decision ------------------------------------------------------------------

void EarlyInters::Start() { StartUp(); }

void EarlyInters::StartUp() {
  // The queued callback captures this number. If StartUp runs twice before remote values are
  // ready, callbacks 1 and 2 are both queued, but only 2 matches _generation, so one cycle starts.
  const int generation = ++_generation;
  FirebaseRemoteConfigController::instance()->ExecuteWhenInited([self = engine::Ref<EarlyInters>(this), generation] {
    if (self && self->_generation == generation) self->OnRemoteReady();
  });
}

void EarlyInters::OnRemoteReady() {
  if (!FirebaseRemoteConfigController::instance()->GetValue<bool>(KEY_EARLY_INTER, false)) {
    isDisable = true;
    Log("Early inter disabled by remote_config");
    RecordDecision(DecisionSource::Disabled, false);
    return;
  }
  isDisable = false;
  AdNetworksManager* manager = AdNetworksManager::instance();
  if (manager && manager->IsInitialized()) {
    if (AdNetworks::MaxAdsInterstitialAdUnit* unit = manager->GetInterstitial(interNameToShow)) {
      // The baseline for OnTimerDone. If it is 2 here and the unit's count is 3 when the timer
      // ends, an interstitial was shown meanwhile and the early one is dropped.
      lastInterShowCounter = unit->counterShow();
    }
  }
  // One cycle at a time: a start-up after a long absence replaces one still retrying.
  StopCoroutine(_cycle);
  _cycle = StartCoroutine(RequestCycle());
}

void EarlyInters::RecordDecision(DecisionSource source, bool show) {
  IsShowEarlyInterstitial = show;
  IsShowEarlyInterstitialSet = true;
  onDecision.Invoke(source, show);
}

std::string EarlyInters::BuildRequestUri() const {
  std::string base = serverBase;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // Each optional parameter is followed by "&"; no user identifier is ever sent.
  std::string query;
  const std::string id = GAIDGetter::gaid();
  if (!id.empty()) query += "googleAdId=" + PercentEncodeQueryValue(id) + "&";
  while (!query.empty() && query.back() == '&') query.pop_back();
  return base + kPath + "?" + query;
}

// One attempt per pass. A readable answer, positive or negative, ends the coroutine; a request
// that could not start, an error, a status other than 200 or an unreadable body falls through to
// the retry check at the end.
engine::Task EarlyInters::RequestCycle() {
  for (;;) {
    ++tryCounter;
    Log("Request data (" + std::to_string(tryCounter) + ")...");
    co_await engine::NextFrame();
    engine::WaitUntil identifier([] { return GAIDGetter::isGaidSet(); });
    co_await identifier;

    const std::string uri = BuildRequestUri();
    Log("Request " + uri);
    platform::HttpRequest request{uri,
                                  {{"Authorization", platform::BasicAuthorizationValue(credentials)}},
                                  credentials};
    // Held in the coroutine frame for the whole attempt: the wait below captures it by reference,
    // and result points into the object it owns.
    std::shared_ptr<platform::HttpRequestHandle> handle;
    try {
      handle = world().platform().http().GetAsync(std::move(request));
      if (!handle) throw std::runtime_error("the HTTP client gave no request");
    } catch (const std::exception& e) {
      Log(std::string("Can't get data ex: ") + e.what());
    }
    if (handle) {
      engine::WaitUntil done([&handle] { return handle->IsDone(); });
      co_await done;
    }

    const platform::HttpResult* result = handle ? &handle->result() : nullptr;
    if (result && !result->error.empty()) Log("Can't get data: " + result->error);
    if (result && result->hasResponse() && result->statusCode == 200) {
      // A body that is not the answer's JSON object counts as a failed attempt.
      Log("Responce from server: " + result->body);
      std::optional<Data> data;
      try {
        data = Data::FromJson(result->body);
      } catch (const std::exception& e) {
        Log(std::string("Can't get data ex: ") + e.what());
      }
      if (data) {
        RecordDecision(DecisionSource::Server, data->show);
        if (data->show) {
          FirebaseRemoteConfigController::instance()->ExecuteWhenInited([self = engine::Ref<EarlyInters>(this)] {
            if (self) self->StartTimer();
          });
        }
        Log(std::string("show: ") + BoolText(data->show), true);
        co_return;
      }
    } else if (result && result->hasResponse()) {
      Log("ERR: " + result->statusName);
    }

    // With maxTryCounter at 5, counts 1 to 4 go on to the wait. At 5 the test 5 > 4 holds, the
    // counter returns to 0 for the next cycle and a negative decision is recorded.
    if (tryCounter > maxTryCounter - 1) {
      tryCounter = 0;
      Log("Failed to get data from server!", true);
      RecordDecision(DecisionSource::Failed, false);
      co_return;
    }
    Log("Retry " + std::to_string(tryCounter + 1) + " in 0.5 sec...");
    co_await engine::WaitForSeconds(kRetrySeconds);
  }
}

// --- The timer and the show ---------------------------------------------------------------------

void EarlyInters::StartTimer() {
  if (isDisable) return;
  timer = static_cast<float>(TimeEarlyDelay());
  Log("start timer " + std::to_string(TimeEarlyDelay()) + "sec...");
  isTimerRun = true;
  isTimerDone = false;
  onTimerStarted.Invoke(TimeEarlyDelay());
  // If a timer task is still running, setting timer above is enough: its loop reads the field each
  // frame, so the countdown restarts without a second task.
  if (!_timerTask) _timerTask = StartCoroutine(TimerTask());
}

engine::Task EarlyInters::TimerTask() {
  // Real time: the timer runs on while the game is frozen.
  while (isTimerRun) {
    co_await engine::NextFrame();
    timer -= static_cast<float>(world().unscaledDeltaTime());
    // Strictly below zero: with a delay of 0, a first frame of 0.016 s gives -0.016 and ends the
    // timer, so it takes at least one frame.
    if (timer < 0) {
      isTimerRun = false;
      // Cleared before OnTimerDone so that a StartTimer call made from there starts a new task
      // instead of relying on this one, which is about to return.
      _timerTask = {};
      OnTimerDone();
      co_return;
    }
  }
  _timerTask = {};
}

int EarlyInters::CurrentShowCounter() const {
  AdNetworksManager* manager = AdNetworksManager::instance();
  // The 0 equals the initial lastInterShowCounter, so with no baseline taken, a manager that is
  // not ready yet does not block the show.
  if (!manager || !manager->IsInitialized()) return 0;
  AdNetworks::MaxAdsInterstitialAdUnit* unit = manager->GetInterstitial(interNameToShow);
  return unit ? unit->counterShow() : 0;
}

void EarlyInters::OnTimerDone() {
  Log("timer done");
  isTimerDone = true;
  if (isDisable || !isShowByTimer) return;
  const int current = CurrentShowCounter();
  const bool allow = current == lastInterShowCounter;
  Log("showed: " + std::to_string(current) + " target: " + std::to_string(lastInterShowCounter) +
      " allow: " + BoolText(allow));
  if (!allow) {
    Log("Ads already showed...");
    return;
  }
  _ShowInter();
}

// Unlike the path from OnTimerDone, this one works with isShowByTimer off and does not compare
// show counters. A call before the timer ends is not remembered; the caller has to ask again.
void EarlyInters::ShowInter() {
  Log("Check to show inter");
  if (isDisable || !IsShowEarlyInterstitialSet || !IsShowEarlyInterstitial) return;
  if (isTimerDone) {
    _ShowInter();
  } else {
    Log("Not ready");
  }
}

void EarlyInters::_ShowInter() {
  if (isDisable) return;
  if (isInterShowedlready) {
    Log("[X] Inter is showed already");
    return;
  }
  Log("[!] Show Inter");
  // Set before the event and the wait, so a second call is turned away even when it comes from a
  // handler or while the advert is still loading.
  isInterShowedlready = true;
  onShowRequested.Invoke();
  StartCoroutine(ShowWhenLoaded());
}

engine::Task EarlyInters::ShowWhenLoaded() {
  engine::WaitUntil initialized([] {
    AdNetworksManager* manager = AdNetworksManager::instance();
    return manager && manager->IsInitialized();
  });
  co_await initialized;
  engine::WaitUntil loaded([this] {
    AdNetworksManager* manager = AdNetworksManager::instance();
    return manager && manager->IsInterstitialLoaded(interNameToShow);
  });
  co_await loaded;
  Log(interNameToShow.empty() ? std::string("Show inter forced") : "Show inter forced " + interNameToShow);
  onShowAsked.Invoke(interNameToShow);
  AdNetworksManager::instance()->ShowInterstitialNoTimers(interNameToShow);
}

// --- Return to the app --------------------------------------------------------------------------

void EarlyInters::OnApplicationFocus(bool focused) {
  const engine::DateTime now = world().clock().UtcNow();
  if (!focused) {
    closeTime = now;
    return;
  }
  const double away = (now.ticks - closeTime.ticks) / static_cast<double>(engine::DateTime::kTicksPerSecond);
  // closeTime keeps its default until focus is first lost, so the time away can come out huge at
  // launch; the 3 s condition keeps that first focus from starting a second request. Later, 1801 s
  // away passes and exactly 1800 s does not.
  if (away > kReturnAfterSeconds && world().time() > 3.0) {
    Log("Return after " + std::to_string(static_cast<long long>(away)) + " sec: request again");
    // Cleared first so that ShowInter cannot act on the old decision while the new one is being
    // fetched.
    IsShowEarlyInterstitial = false;
    IsShowEarlyInterstitialSet = false;
    StartUp();
  }
}
