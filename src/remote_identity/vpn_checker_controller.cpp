/*
 * Tests whether the device has a tunnel interface and keeps an overlay over the screen until the
 * test passes. Check waits for popups and for the advertising identifier, then Detect reads the
 * interface names: no tunnel passes the test, while a tunnel makes OnVpnFoundHandler use the held
 * server answer or start RequestTask, which stores an answer and calls Check again. Start, Update,
 * regained focus, an overlay click and "Try Again" all enter this loop. Results go through
 * SetTestPassed, which also drives the overlay, and _requestGeneration lets a superseded request
 * end without touching the state.
 */
#include "remote_identity/vpn_checker_controller.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "engagement/mobile_native_popups_controller.h"
#include "foundation/coroutines.h"
#include "foundation/store_address.h"
#include "platform/http_client.h"
#include "platform/network_interfaces.h"
#include "platform/platform.h"
#include "remote_identity/gaid_getter.h"

namespace {

constexpr const char* kTunnelName = "tun0";
// Opacity units per second of the overlay fade: a full fade takes an eighth of a second.
constexpr float kFadeSpeed = 8.0f;
constexpr float kStartDelay = 2.0f;
constexpr float kPopupRetryDelay = 0.3f;
constexpr float kTryAgainDelay = 0.5f;
constexpr float kFocusRecheckDelay = 5.0f;
// The per-frame re-check waits until the app has run this long.
constexpr double kRecheckAfter = 5.0;
constexpr double kRealignInterval = 0.5;

const char* BoolText(bool value) { return value ? "True" : "False"; }

// Stops exactly on the target instead of passing it, which is what lets Fade compare alpha with ==
// to find its end. From 0.9 towards 1 with a step of 0.16 the result is 1, not 1.06.
float MoveTowards(float current, float target, float maxDelta) {
  if (current < target) return std::min(current + maxDelta, target);
  return std::max(current - maxDelta, target);
}

}  // namespace

std::optional<ServerResponseData> ServerResponseData::FromJson(const std::string& body) {
  // The last argument turns off exceptions: malformed text gives a discarded value, which the next
  // line turns into nullopt together with arrays, numbers and other non-objects.
  const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  ServerResponseData data;
  const auto it = parsed.find("isValidUser");
  // Only a JSON boolean true counts. A missing field, the string "true" or the number 1 gives a
  // user who is not valid, but still a usable answer.
  data.isValidUser = it != parsed.end() && it->is_boolean() && it->get<bool>();
  return data;
}

// The overlay belongs to the original's object, so a copy builds its own.
VpnCheckerController::VpnCheckerController(const VpnCheckerController& other)
    : SingletonMono(other), isLog(other.isLog), statsServerBase(other.statsServerBase) {}

void VpnCheckerController::Log(const std::string& msg) const {
  if (isLog) world().log().Info("###VpnCheck: " + msg);
}

// The step is dropped if the controller is gone when the delay ends.
void VpnCheckerController::Later(float delay, void (VpnCheckerController::*step)()) {
  Coroutines::ActionDelayed(
      [self = engine::Ref<VpnCheckerController>(this), step] {
        if (self) (self.get()->*step)();
      },
      delay);
}

// --- Overlay ------------------------------------------------------------------------------------

void VpnCheckerController::AwakeSingleton() { InitPanel(); }

// May be called again at any time: the panel is built only while there is none, but the canvas
// group is looked up on each call and added if missing, because Fade cannot run without it.
void VpnCheckerController::InitPanel() {
  if (!_panel) {
    Log("Init panel");
    engine::GameObject* panel = world().CreateGameObject(kPanelName);
    panel->SetParent(gameObject());
    panel->AddComponent<engine::RectTransform>([](engine::RectTransform& t) { t.localScale = {1, 1}; });
    panel->AddComponent<engine::Canvas>([](engine::Canvas& c) {
      c.renderMode = engine::RenderMode::ScreenSpaceOverlay;
      c.sortingOrder = 32767;
    });
    panel->AddComponent<engine::CanvasScaler>();

    engine::GameObject* image = world().CreateGameObject("Image");
    image->SetParent(panel);
    image->AddComponent<engine::RectTransform>([](engine::RectTransform& t) {
      // Anchors from corner to corner with zero extra size stretch the image over its whole
      // parent, so a click anywhere on it reaches the button.
      t.anchorMin = {0, 0};
      t.anchorMax = {1, 1};
      t.sizeDelta = {0, 0};
      t.anchoredPosition = {0, 0};
      t.localScale = {1, 1};
    });
    image->AddComponent<engine::Image>([](engine::Image& i) { i.color = {0, 0, 0, 0.5f}; });
    engine::Button* button = image->AddComponent<engine::Button>([](engine::Button& b) { b.interactable = true; });
    _restoreClick = button->onClick.Subscribe([self = engine::Ref<VpnCheckerController>(this)] {
      if (self) self->RestoreCheck();
    });
    _panel = panel;
    // Tells listeners the panel's first state; later changes are reported by SetPanelActive.
    onOverlayActiveChanged.Invoke(panel->activeSelf());
  }
  engine::CanvasGroup* group = _panel->GetComponent<engine::CanvasGroup>();
  if (!group) group = _panel->AddComponent<engine::CanvasGroup>();
  _cg = group;
}

// A running fade reads _targetState in each frame, so a new wish only turns it round; a second
// fade is never started beside it.
void VpnCheckerController::SetOverlayVisible(bool visible) {
  _targetState = visible;
  if (_isFading) return;
  const engine::TaskHandle fade = StartCoroutine(Fade());
  if (_isFading) _transition = fade;  // else it has ended in its first step
}

engine::Task VpnCheckerController::Fade() {
  _isFading = true;
  // Cleared however the fade ends: finished, or stopped with its host.
  struct ClearOnExit {
    VpnCheckerController& owner;
    ~ClearOnExit() {
      owner._isFading = false;
      owner._transition = {};
    }
  } clear{*this};

  if (!_panel || !_cg) co_return;
  // Alpha starts at 0 only when the panel was hidden. A fade reversed halfway goes on from its
  // present alpha, without a jump.
  if (_targetState && !_panel->activeSelf()) {
    _cg->alpha = 0;
    SetPanelActive(true);
  }
  for (;;) {
    // Tested again in each round because the panel may have been destroyed while the task waited
    // for the frame.
    if (!_panel || !_cg) co_return;
    const float target = _targetState ? 1.0f : 0.0f;
    if (_cg->alpha == target) break;
    // At 60 frames per second a step is 8/60, about 0.133, so a full fade reaches its target on
    // the eighth step, where MoveTowards cuts off the excess.
    _cg->alpha = MoveTowards(_cg->alpha, target, kFadeSpeed * static_cast<float>(world().deltaTime()));
    if (_cg->alpha == target) break;
    co_await engine::NextFrame();
  }
  // Hiding waits until alpha has reached 0. There is no wait between the loop's exit and this
  // line, so _targetState is still the target just reached.
  SetPanelActive(_targetState);
}

// Needs a live panel. Repeats are filtered out, so listeners hear real changes only.
void VpnCheckerController::SetPanelActive(bool active) {
  if (_panel->activeSelf() == active) return;
  _panel->SetActive(active);
  onOverlayActiveChanged.Invoke(active);
}

// --- The test result ----------------------------------------------------------------------------

void VpnCheckerController::SetTestPassed(bool value) {
  Log(std::string("SET isTestPassed TO ") + BoolText(value));
  // Compared before the assignment. The overlay is refreshed even without a change, but listeners
  // are told only of a change, and last, when the result and the overlay's target already agree.
  const bool changed = value != _isTestPassed;
  _isTestPassed = value;
  if (!_panel) InitPanel();
  SetOverlayVisible(!value);
  if (changed) onTestPassedChanged.Invoke(value);
}

void VpnCheckerController::Start() {
  _realignedAt = world().time();
  // Puts the overlay up from the start; the first check follows after kStartDelay.
  SetTestPassed(false);
  Later(kStartDelay, &VpnCheckerController::Check);
}

void VpnCheckerController::Update() {
  // While the test has not passed this calls Check in every frame that has no popup and no server
  // request; the pending flag in Check keeps those calls from piling up detections.
  if (!_isTestPassed && !MobileNativePopupsController::isShowingNow() && !isRetrievingData &&
      world().time() > kRecheckAfter) {
    Check();
  }
  // A deadline rather than a summed timer: an idle frame only reads the clock.
  const double now = world().time();
  // _targetState means shown and _isTestPassed means hidden, so the two being equal is the
  // mismatch to correct.
  if (now - _realignedAt > kRealignInterval) {
    _realignedAt = now;
    // The overlay is to be visible exactly while the test has not passed.
    if (_panel && _targetState == _isTestPassed) SetOverlayVisible(!_isTestPassed);
  }
}

void VpnCheckerController::OnApplicationFocus(bool focused) {
  if (!focused) return;
  SetTestPassed(false);
  // Must come before Check, which can reach OnVpnFoundHandler within the same call and would then
  // decide by the old answer.
  ForgetServerData();
  Check();
  Coroutines::ActionDelayed(
      [self = engine::Ref<VpnCheckerController>(this)] {
        if (!self || self->_isTestPassed) return;
        self->Log("Check by FOCUS_DELAYED - test is not passed");
        self->SetTestPassed(false);
        self->ForgetServerData();
        self->Check();
      },
      kFocusRecheckDelay);
}

// _severData keeps its old content; isDataRetrieved alone decides whether it may be read. A
// request in progress is not affected.
void VpnCheckerController::DropServerAnswer() {
  if (!isDataRetrieved) return;
  isDataRetrieved = false;
  onServerDataForgotten.Invoke();
}

// Also abandons a request in progress: one started at generation 3 finds 4 when it resumes after
// its wait and ends there. Clearing isRetrievingData lets a replacement start without waiting for
// it.
void VpnCheckerController::ForgetServerData() {
  DropServerAnswer();
  isRetrievingData = false;
  ++_requestGeneration;
}

// --- Check and detection ------------------------------------------------------------------------

void VpnCheckerController::Check() {
  // A chosen "Try Again" runs the check when it is due; until then the answer it discards must
  // not bring the message back.
  if (_pendingTryAgains > 0) return;
  if (MobileNativePopupsController::isShowingNow()) {
    Later(kPopupRetryDelay, &VpnCheckerController::Check);
    return;
  }
  Log(">> CHECK");
  // One detection waiting for the identifier does what any number of them would do when it runs.
  // The identifier is still asked for again whenever no request for it is under way (the last
  // call to the plugin failed at once, say), as handing over another detection would.
  if (_isDetectionPending) {
    GAIDGetter::RequestIfIdle();
    return;
  }
  // Set before the hand-over, because the work runs inside that call when the identifier is
  // already set. Set afterwards, the flag would stay true and block each later detection.
  _isDetectionPending = true;
  GAIDGetter::ExecuteOnAdvertisingId([self = engine::Ref<VpnCheckerController>(this)] {
    if (!self) return;
    // Cleared before Detect, so that a Check made as a result of this detection can queue the next
    // one.
    self->_isDetectionPending = false;
    self->Detect();
  });
}

void VpnCheckerController::Detect() {
  platform::Platform& platform = world().platform();
  // Without a way to look, the answer is "not passed", the same as for an unreadable list.
  if (!platform.hasNetworkInterfaces()) {
    world().log().Error("###VpnCheck: the host provides no network interfaces; the test is not passed");
    SetTestPassed(false);
    return;
  }
  std::vector<std::string> names;
  try {
    names = platform.networkInterfaces().Names();
  } catch (const platform::NetworkInterfacesError& e) {
    // Unknown is not "no tunnel": the test stays not passed and the per-frame check tries again.
    Log(std::string("Network interfaces unreadable: ") + e.what());
    SetTestPassed(false);
    return;
  }
  // Matches part of a name, so "tun01" counts as well as "tun0".
  const bool hasTunnel = std::any_of(names.begin(), names.end(), [](const std::string& name) {
    return name.find(kTunnelName) != std::string::npos;
  });
  if (hasTunnel) {
    OnVpnFoundHandler();
    return;
  }
  SetTestPassed(true);
  Log("VPN not detected. Continue.");
}

void VpnCheckerController::OnVpnFoundHandler() {
  Log("_OnVpnFoundHandler");
  // A held answer settles the matter without a new request. It stays in use for later detections
  // until DropServerAnswer or ForgetServerData discards it.
  if (isDataRetrieved) {
    if (_severData.isValidUser) {
      SetTestPassed(true);
      Log("VPN allowed. Continue.");
    } else {
      Log("VPN not allowed!");
      ShowVpnMessage();
    }
    return;
  }
  // The running request calls Check itself when it ends, so nothing needs to be queued here.
  if (isRetrievingData) return;
  if (world().application().internetReachability != engine::NetworkReachability::NotReachable) {
    // Started on Coroutines, not on this object, and given a Ref: the task can outlast the
    // controller and has to test self after each wait.
    Coroutines::StartCoroutine(RequestTask(this, true));
    return;
  }
  Log("No internet connection");
  MobileNativePopupsController::instance()->ShowMessage(
      " ", _MSG_NO_INTERNET_TEXT, "Ok",
      [self = engine::Ref<VpnCheckerController>(this)] {
        if (self) self->TryAgain();
      },
      nullptr);
}

// --- Server request -----------------------------------------------------------------------------

std::string VpnCheckerController::BuildRequestUri() const {
  // Trailing slashes go because the path below brings its own: a base ending in "//" still gives a
  // single slash before "c".
  std::string base = statsServerBase;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // Without consent gaid() is empty and the parameter is sent with an empty value.
  return base + "/c/s?package=" + PercentEncodeQueryValue(world().application().identifier) +
         "&gaid=" + PercentEncodeQueryValue(GAIDGetter::gaid());
}

engine::Task VpnCheckerController::RequestTask(engine::Ref<VpnCheckerController> self, bool hasTunnel) {
  // Remembered before the first wait, to be compared after it.
  const uint64_t generation = self->_requestGeneration;
  // Also set before the first wait; it keeps OnVpnFoundHandler from starting a second request and
  // Update from calling Check.
  self->isRetrievingData = true;
  self->_requestUri = self->BuildRequestUri();
  platform::HttpRequest request{self->_requestUri, {{"vd", hasTunnel ? "true" : "false"}}};

  std::shared_ptr<platform::HttpRequestHandle> handle;
  std::string startError;
  try {
    handle = self->world().platform().http().GetAsync(std::move(request));
  } catch (const std::exception& e) {
    startError = e.what();
  }
  // A client that hands back no request is a request error like any other, never a pass.
  if (!handle && startError.empty()) startError = "the HTTP client gave no request";

  bool isTimeout = false;
  double timer = 0;
  // Skipped when there is no handle, so a failed start goes straight to the error handling. The
  // time is summed from frame deltas and must exceed TIMEOUT, not just reach it.
  while (handle && !handle->IsDone()) {
    co_await engine::NextFrame();
    if (!self) co_return;
    timer += self->world().deltaTime();
    if (timer > TIMEOUT) {
      isTimeout = true;
      break;
    }
  }
  // Focus returned or the overlay was clicked meanwhile: a newer request owns the state.
  if (generation != self->_requestGeneration) co_return;

  VpnServerAnswer answer;
  if (!isTimeout) {
    std::string error = startError;
    answer.reason = "request_error";
    const platform::HttpResult* result = handle ? &handle->result() : nullptr;
    // A transport error takes precedence over the status. Statuses 200 to 299 go on to the body; a
    // 404, for instance, is reported as "http_status" and its body is not read.
    if (result && !result->error.empty()) {
      error = result->error;
    } else if (result && (result->statusCode < 200 || result->statusCode > 299)) {
      answer.statusCode = result->statusCode;
      answer.reason = "http_status";
      error = "HTTP " + std::to_string(result->statusCode) + " " + result->statusName;
    }
    std::optional<ServerResponseData> data;
    // An empty error implies a result: with no handle startError always holds some text, so the
    // dereferences below are valid.
    if (error.empty()) {
      answer.statusCode = result->statusCode;
      self->Log("= Request responce: " + result->body);
      data = ServerResponseData::FromJson(result->body);
      if (!data) {
        answer.reason = "not_json";
        error = "the answer is not a JSON object";
      }
    }
    if (!error.empty()) {
      self->Log("= Request Error: " + error);
      data = ServerResponseData{};  // counts as a user who is not valid
    } else {
      answer.usable = true;
      answer.reason.clear();
    }
    // data is filled on both paths, by the parsed body or by the default. A failed request is
    // therefore held as an answer too, and the next detection shows the VPN message instead of
    // asking the server again.
    self->_severData = *data;
    self->isDataRetrieved = true;
    answer.isValidUser = data->isValidUser;
  } else {
    // A timeout stores no answer, so a later detection that still finds a tunnel makes a new
    // request.
    answer.reason = "timeout";
  }
  self->onServerAnswer.Invoke(answer);
  // A listener may have destroyed the controller during the event.
  if (!self) co_return;
  // If the test has passed in the meantime, the player is not told of the timeout.
  if (isTimeout && !self->_isTestPassed) {
    MobileNativePopupsController::instance()->ShowMessage(
        "", message_timeout, "Ok",
        [self] {
          if (self) self->TryAgain();
        },
        nullptr);
  }
  // Cleared before Check, so that OnVpnFoundHandler can start a new request if no answer is held.
  // While a popup is showing, Check only puts itself off by kPopupRetryDelay.
  self->isRetrievingData = false;
  self->Check();
}

// --- Messages and the player's answers ----------------------------------------------------------

void VpnCheckerController::ShowVpnMessage() {
  // Detections may repeat while the message is up; this keeps them from opening a second one.
  if (MobileNativePopupsController::isShowingNow()) return;
  const engine::Ref<VpnCheckerController> self(this);
  MobileNativePopupsController::instance()->ShowMessage(
      _MSG_HEADER, _MSG_TEXT, _MSG_BTN,
      [self] {
        if (self) self->TryAgain();
      },
      [self] {
        if (!self) return;
        self->Log("Quit app");
        self->world().Quit();
      });
}

void VpnCheckerController::TryAgain() {
  Log("Try again click");
  // Runs on this object, so the waiting task ends with its host and Pending's destructor takes
  // back the count.
  StartCoroutine(TryAgainTask());
}

engine::Task VpnCheckerController::TryAgainTask() {
  // Counted from the click until the check runs, or until the task dies with its host.
  struct Pending {
    int& count;
    // Makes Release count once, whether it is called explicitly, by the destructor or by both.
    bool counted = true;
    void Release() {
      if (counted) --count;
      counted = false;
    }
    ~Pending() { Release(); }
  };
  // A count, not a flag: after two clicks within kTryAgainDelay it is 2, the first task lowers it
  // to 1 and its Check returns at once, and the second task's Check does the work.
  ++_pendingTryAgains;
  Pending pending{_pendingTryAgains};
  co_await engine::WaitForSeconds(kTryAgainDelay);
  // Released before Check, which would otherwise be stopped by this task's own count.
  pending.Release();
  // Only the held answer goes; the generation stays, so a request still in progress remains valid
  // and its answer will be used.
  DropServerAnswer();
  Check();
}

// Handles a click on the overlay. Unlike TryAgain it acts without delay and also abandons a
// request in progress, and it forgets the data before Check for the same reason as on regained
// focus.
void VpnCheckerController::RestoreCheck() {
  SetTestPassed(false);
  ForgetServerData();
  Check();
}
