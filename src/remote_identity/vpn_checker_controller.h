#pragma once
// Blocks the game while the device routes its traffic through a VPN that the maker's statistics
// forwarding server does not accept.
//
// The check looks for a network interface whose name contains "tun0". Without one the test passes
// at once; with one, the server is asked ("/c/s?package=...&gaid=...", header "vd") whether this
// user may play with it, and a user it does not accept sees a native message that offers to try
// again or to quit. While the test has not passed a dark full-screen overlay ("CanvasVpnChecker")
// fades in over everything; it fades out (at 8 opacity units per second) once it passes. The
// detection runs only once the advertising identifier is available (GAIDGetter); the check runs
// 2 s after start, again on every frame while the test has not passed (after the first 5 s of the
// app, while no native popup is open and no request is under way), and afresh each time the app
// regains focus. After "Try Again" no other check runs until its own, half a second later, so the
// answer it discards cannot bring the message back first. A request still running when focus
// returns or the overlay is clicked is left to end on its own and its answer is ignored.
//
// What other code relies on: `isTestPassed()` and `onTestPassedChanged` (raised only when the
// value changes, with the new value). Faults are never read as a pass: an interface list that
// cannot be read, a request error, an HTTP error status and an answer that is not a JSON object
// all leave the test not passed, and the checks go on.
//
// Main thread only. Waits are in game time: delayed steps and the server request run on the shared
// host of Coroutines; the overlay fade and the "Try Again" wait on the controller's own object.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/event.h"
#include "engine/ui.h"
#include "foundation/singleton_mono.h"

// The server's answer to a VPN validation request.
struct ServerResponseData {
  // The user may play with the VPN. A missing member, or one that is not a boolean, reads false.
  bool isValidUser = false;

  // The answer in `body`, a JSON object; nothing when the body is not a JSON object.
  static std::optional<ServerResponseData> FromJson(const std::string& body);
};

// What became of one validation request, as the controller took it.
struct VpnServerAnswer {
  int statusCode = 0;  // 0 without a response
  // The answer could be read; otherwise `reason` says why ("request_error", "http_status",
  // "not_json", "timeout") and the user counts as not valid (a timeout decides nothing).
  bool usable = false;
  bool isValidUser = false;
  std::string reason;
};

class VpnCheckerController final : public SingletonMono<VpnCheckerController> {
 public:
  static constexpr float TIMEOUT = 10.0f;
  static constexpr const char* _MSG_HEADER = "Warning";
  static constexpr const char* _MSG_TEXT = "In order to play this game you must disable your VPN connection";
  static constexpr const char* _MSG_BTN = "Try Again";
  static constexpr const char* _MSG_NO_INTERNET_TEXT =
      "An internet connection is required to play this game, please check your internet connection and retry";
  static constexpr const char* message_timeout = "Please check your internet connection and try again";
  static constexpr const char* kPanelName = "CanvasVpnChecker";

  // --- Settings --------------------------------------------------------------------------------
  // The blocking overlay; built by the controller when empty.
  engine::Ref<engine::GameObject> _panel;
  bool isLog = false;
  // Scheme and host (optionally a path prefix) of the statistics forwarding server.
  std::string statsServerBase = "https://stats.example.com";

  // --- State, readable for diagnostics ---------------------------------------------------------
  // A server answer, or a request error counted as an invalid user, is at hand.
  bool isDataRetrieved = false;
  // A server request is under way.
  bool isRetrievingData = false;

  VpnCheckerController() = default;
  VpnCheckerController(const VpnCheckerController& other);

  bool isTestPassed() const { return _isTestPassed; }
  // Subscribe and unsubscribe only; raised by the controller.
  engine::OwnedEvent<VpnCheckerController, bool> onTestPassedChanged;

  // Raised when a validation request ends (not for one whose answer is ignored).
  engine::OwnedEvent<VpnCheckerController, const VpnServerAnswer&> onServerAnswer;

  // Raised when the overlay's panel is built, or switched on (the fade-in begins) or off (the
  // fade-out has ended), with whether it is now on.
  engine::OwnedEvent<VpnCheckerController, bool> onOverlayActiveChanged;

  // Raised when a server answer at hand is dropped (`isDataRetrieved` goes false).
  engine::OwnedEvent<VpnCheckerController> onServerDataForgotten;

  const std::string& requestUri() const { return _requestUri; }
  engine::CanvasGroup* canvasGroup() const { return _cg.get(); }

  void Start() override;
  void Update() override;
  void OnApplicationFocus(bool focused) override;

 protected:
  void AwakeSingleton() override;

 private:
  void Log(const std::string& msg) const;
  void InitPanel();
  void SetTestPassed(bool value);
  // Asks for the overlay to end up visible (true) or hidden; one fade at a time.
  void SetOverlayVisible(bool visible);
  engine::Task Fade();
  void SetPanelActive(bool active);
  // Clears `isDataRetrieved`, telling onServerDataForgotten when an answer was at hand.
  void DropServerAnswer();
  void Check();
  void Detect();
  void OnVpnFoundHandler();
  void ShowVpnMessage();
  void TryAgain();
  engine::Task TryAgainTask();
  void RestoreCheck();
  // Forgets the server answer and any request under way; an answer still coming is dropped.
  void ForgetServerData();
  std::string BuildRequestUri() const;
  static engine::Task RequestTask(engine::Ref<VpnCheckerController> self, bool hasTunnel);
  // Runs `step` on this controller after `delay` seconds of game time, if it still exists then.
  void Later(float delay, void (VpnCheckerController::*step)());

  engine::Ref<engine::CanvasGroup> _cg;
  engine::TaskHandle _transition;
  bool _isFading = false;
  bool _targetState = false;
  bool _isTestPassed = false;
  // Game time of the latest overlay realignment (or of Start).
  double _realignedAt = 0;
  std::string _requestUri;
  ServerResponseData _severData;
  // A detection is waiting for the advertising identifier: later checks add no other.
  bool _isDetectionPending = false;
  // Counts the forgetting of server data; a request whose number is stale is ignored.
  uint64_t _requestGeneration = 0;
  // "Try Again" choices whose check has not run yet; no other check runs meanwhile, so that the
  // answer they discard cannot bring the message back first.
  int _pendingTryAgains = 0;
  engine::Connection _restoreClick;
};
