/*
 * Turns each public request into a shared Request and passes it through one gate, EnqueueMessage,
 * which either opens it or parks it in _msgQueue. Open hands the alert to the platform; its
 * outcome runs the caller's callback and then _OnHide, which after a grace calls CheckQueue to
 * open the next one. The gate rests on two values: the World's isShowingNow flag and timeShow, the
 * last opening or closing time. Both are set before an alert opens. The spinner methods bypass all
 * of this.
 */
#include "engagement/mobile_native_popups_controller.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "foundation/store_address.h"
#include "platform/platform.h"

namespace {

constexpr double kSpinnerSeconds = 3.0;
// Added to the rest of the grace when the queue is looked at too early.
constexpr double kRetryMargin = 0.1;

void Log(const char* line) { engine::Debug::Log(line); }

}  // namespace

// --- Public requests
// ------------------------------------------------------------------------------

void MobileNativePopupsController::ShowMessage(std::string title, std::string message, std::string btText,
                                               Action onAction, Action onDismiss) {
  auto request = std::make_shared<Request>();
  request->title = std::move(title);
  request->message = std::move(message);
  // The position in this list is the button index that the platform reports back, so Open can find
  // the action by it.
  request->buttons = {{std::move(btText), std::move(onAction)}};
  request->onDismiss = std::move(onDismiss);
  EnqueueRequest(std::move(request));
}

void MobileNativePopupsController::ShowDialog(std::string title, std::string message, std::string btOne,
                                              std::string btTwo, Action onActionFirst, Action onActionSecond,
                                              Action onDismiss) {
  auto request = std::make_shared<Request>();
  request->title = std::move(title);
  request->message = std::move(message);
  request->buttons = {{std::move(btOne), std::move(onActionFirst)}, {std::move(btTwo), std::move(onActionSecond)}};
  request->onDismiss = std::move(onDismiss);
  EnqueueRequest(std::move(request));
}

void MobileNativePopupsController::ShowCustom(std::string title, std::string message,
                                              std::vector<NativePopupAction> actions, Action onDismiss) {
  auto request = std::make_shared<Request>();
  request->title = std::move(title);
  request->message = std::move(message);
  request->buttons = std::move(actions);
  request->onDismiss = std::move(onDismiss);
  EnqueueRequest(std::move(request));
}

void MobileNativePopupsController::ShowRate(std::string title, std::string message, std::string btRate,
                                            std::string btCancell, std::string btLater, Action onRate,
                                            Action onCancelled, Action onLater) {
  auto request = std::make_shared<Request>();
  // Makes Open use the rate-us dialog, which reads exactly three buttons.
  request->isRate = true;
  request->title = std::move(title);
  request->message = std::move(message);
  // In the platform's order: rate, decline, later.
  request->buttons = {{std::move(btRate), std::move(onRate)},
                      {std::move(btCancell), std::move(onCancelled)},
                      {std::move(btLater), std::move(onLater)}};
  request->onDismiss = [] { Log("rate us dialog dismissed!"); };
  EnqueueRequest(std::move(request));
}

bool MobileNativePopupsController::isShowingNow() {
  engine::World* world = engine::World::Current();
  // The flag belongs to the World and not to the controller, so this static query needs no
  // instance; without a World it is false.
  return world && world->Statics<Shared>().isShowingNow;
}

void MobileNativePopupsController::Test(int cnt) {
  switch (cnt) {
    case 1:
      ShowMessage(
          "MessagePopup", "It's message", "Ok", [] { Log("##MESSAGE OK"); }, [] { Log("##MESSAGE DISMISS"); });
      break;
    case 2:
      ShowDialog(
          "DialogPopup", "It's Dialog", "Yup", "Nope", [] { Log("##DIALOG YUP"); }, [] { Log("##DIALOG NOPE"); },
          [] { Log("##MESSAGE DISMISS"); });
      break;
    case 3:
      ShowCustom("CustomPopup", "It's custom message",
                 {{"First", [] { Log("##CUSTOM 1"); }},
                  {"Second", [] { Log("##CUSTOM 2"); }},
                  {"Third", [] { Log("##CUSTOM 3"); }}},
                 [] { Log("##CUSTOM DISMISS"); });
      break;
    case 4:
      ShowRate(
          "Rate us", "Rate us please", "Rate", "Nope", "Later", [] { Log("##RATE RATE"); },
          [] { Log("##RATE CANCELL"); }, [] { Log("##RATE LATER"); });
      break;
    default: break;
  }
}

// --- Spinner ------------------------------------------------------------------------------------

void MobileNativePopupsController::PreloaderShow() {
  world().platform().nativeDialogs().ShowSpinner("Title", "Message");
}

void MobileNativePopupsController::PreloaderHide() { world().platform().nativeDialogs().HideSpinner(); }

void MobileNativePopupsController::OnPreloaderTimeOut() { PreloaderHide(); }

void MobileNativePopupsController::_Show(std::function<void(platform::NativeDialogs&)> popup) {
  PreloaderShow();
  if (popup) popup(world().platform().nativeDialogs());
  // The spinner is hidden by time alone and does not wait for the popup's outcome.
  StartCoroutine(WaitExecute([this] { PreloaderHide(); }, kSpinnerSeconds));
}

// --- Queue --------------------------------------------------------------------------------------

void MobileNativePopupsController::SetShowingNow(bool value) {
  engine::World::Current()->Statics<Shared>().isShowingNow = value;
}

double MobileNativePopupsController::Now() const { return world().time(); }

void MobileNativePopupsController::EnqueueRequest(std::shared_ptr<const Request> request) {
  EnqueueMessage([this, request = std::move(request)] { Open(request); });
}

// The initial timeShow of -1000 lets the first request through: at game time 0 the gap is 1000 s,
// well over 0.3. The flag is set before `a` runs, so a request made while the alert is opening is
// queued behind it.
void MobileNativePopupsController::EnqueueMessage(Action a) {
  // A request opens at once only when nothing is ahead of it, so that arrival order holds.
  if (!isShowingNow() && _msgQueue.empty() && Now() - timeShow > TIME_DELAY) {
    SetShowingNow(true);
    timeShow = Now();
    a();
    return;
  }
  // No check is started here: the open alert's close, or the check still waiting after the last
  // close, will reach this request.
  _msgQueue.push_back(std::move(a));
}

void MobileNativePopupsController::CheckQueue() {
  // Met when a delayed check finds that a new request has opened at once in the meantime, which
  // can happen while the queue is empty.
  if (isShowingNow()) {
    // The open alert's close looks at the queue again; nothing to wait for when it is empty.
    if (!_msgQueue.empty()) StartCoroutine(WaitExecute([this] { CheckQueue(); }, TIME_DELAY));
    return;
  }
  const double sinceShow = Now() - timeShow;
  if (sinceShow > TIME_DELAY) {
    if (_msgQueue.empty()) return;
    // Taken off the queue before it runs, so the queue is already in order if opening the alert
    // leads to further requests. One request is opened per check; its own close brings the next
    // check.
    Action next = std::move(_msgQueue.front());
    _msgQueue.pop_front();
    SetShowingNow(true);
    timeShow = Now();
    // With a close 0.2 s ago the wait is 0.3 - 0.2 + 0.1 = 0.2 s, so the next look comes about 0.4
    // s after the close. Without the margin it could land on 0.3 itself and fail the strict
    // comparison again.
    next();
  } else {
    // Closed too recently: look again once the rest of the grace has passed.
    StartCoroutine(WaitExecute([this] { CheckQueue(); }, TIME_DELAY - sinceShow + kRetryMargin));
  }
}

// Starts the gap at the close, however long the alert was open, and keeps the flag set through the
// grace. An alert opened at 10 s and closed at 25 s sets timeShow to 25, and the flag falls at
// about 25.3; requests arriving in between are queued.
void MobileNativePopupsController::_OnHide() {
  timeShow = Now();
  StartCoroutine(WaitExecute(
      [this] {
        SetShowingNow(false);
        CheckQueue();
      },
      TIME_DELAY));
}

void MobileNativePopupsController::Open(const std::shared_ptr<const Request>& request) {
  // The outcome may arrive after the controller is gone, so the handler keeps a Ref and tests it
  // before each use. It also shares the request, so the callbacks stay valid until the alert
  // closes.
  engine::Ref<MobileNativePopupsController> self(this);
  auto onOutcome = [self, request](platform::DialogOutcome outcome) {
    const Action* callback = nullptr;
    if (outcome.dismissed()) {
      callback = &request->onDismiss;
    } else if (static_cast<size_t>(outcome.button) < request->buttons.size()) {
      // With two buttons, 0 and 1 reach this line. A negative index becomes a huge size_t in the
      // test above and falls through to the warning, as does 2.
      callback = &request->buttons[static_cast<size_t>(outcome.button)].action;
    } else {
      engine::Debug::LogWarning("Native popup closed with button " + std::to_string(outcome.button) + " of " +
                                std::to_string(request->buttons.size()));
    }
    // The queue goes on even when the caller's callback raises.
    try {
      // Runs before _OnHide, so a popup requested from inside the callback finds the flag still
      // set and waits its turn. The test for an empty function is needed because calling one
      // throws.
      if (callback && *callback) (*callback)();
    } catch (...) {
      if (MobileNativePopupsController* controller = self.get()) controller->_OnHide();
      throw;
    }
    if (MobileNativePopupsController* controller = self.get()) controller->_OnHide();
  };

  try {
    platform::NativeDialogs& dialogs = world().platform().nativeDialogs();
    if (request->isRate) {
      platform::RateUsDialog dialog;
      dialog.title = request->title;
      dialog.message = request->message;
      // These fixed indices hold because ShowRate alone sets isRate, and it fills in three
      // buttons.
      dialog.rateButton = request->buttons[0].buttonText;
      dialog.declineButton = request->buttons[1].buttonText;
      dialog.laterButton = request->buttons[2].buttonText;
      dialog.storeUrl = appLink();
      dialogs.ShowRateUs(dialog, std::move(onOutcome));
    } else {
      std::vector<std::string> labels;
      labels.reserve(request->buttons.size());
      // Labels keep the order of the buttons, which the lookup by index in onOutcome depends on.
      for (const NativePopupAction& button : request->buttons) labels.push_back(button.buttonText);
      dialogs.ShowAlert(request->title, request->message, labels, std::move(onOutcome));
    }
  } catch (const std::exception& e) {
    // Nothing opened and nothing will be reported: close it here so that the queue goes on.
    engine::Debug::LogError(std::string("Native popup could not be shown: ") + e.what());
    // The failed request is dropped without a retry, and the next one follows after the usual
    // grace.
    _OnHide();
  }
}

// Both parameters are taken by value, so the coroutine owns the action across the wait and callers
// can pass temporary lambdas.
engine::Task MobileNativePopupsController::WaitExecute(Action a, double delay) {
  co_await engine::WaitForSeconds(delay);
  if (a) a();
}

std::string MobileNativePopupsController::appLink() const {
  return StoreDetailsAddress(world().Statics<StoreSettings>().storeHost, world().application().identifier);
}
