#pragma once
// Shows the operating system's own alerts, one at a time. A request that arrives while an alert
// is open, or less than TIME_DELAY seconds of game time after one closed, waits in a queue; queued
// requests open strictly in the order they arrived, each at least TIME_DELAY after the previous
// one closed. The waits run in game time on the controller's object, so while the time scale is
// 0 a queued alert waits until time runs again. The queue is looked at only when an alert closes;
// nothing polls while idle.
//
// Main thread only: requests from other threads go through the main-thread dispatcher first.
// Every callback may be empty; each closing of an alert calls at most one of the caller's
// callbacks (the pressed button's, or the dismissal's), on the main thread, and then releases the
// queue, even when that callback raises. Requests still queued when the process ends are lost.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/singleton_mono.h"
#include "platform/native_dialogs.h"

class MobileNativePopupsController final : public SingletonMono<MobileNativePopupsController> {
 public:
  using Action = std::function<void()>;

  // One button of a custom alert.
  struct NativePopupAction {
    std::string buttonText;
    Action action;  // called when the button is pressed; may be empty
  };

  // The minimum gap between alerts, the grace after a close and the retry interval, in seconds.
  static constexpr double TIME_DELAY = 0.3;

  // One button `btText`: pressing it calls `onAction`; closing without a button (back key, touch
  // outside) calls `onDismiss`.
  void ShowMessage(std::string title, std::string message, std::string btText, Action onAction, Action onDismiss);
  // Buttons `btOne`, `btTwo` in that order, each with its callback.
  void ShowDialog(std::string title, std::string message, std::string btOne, std::string btTwo, Action onActionFirst,
                  Action onActionSecond, Action onDismiss);
  // One button per element, in order, each calling its own action.
  void ShowCustom(std::string title, std::string message, std::vector<NativePopupAction> actions, Action onDismiss);
  // The rate-us alert for this app's store page. The rate button opens the store's rating page
  // (the platform does that) and then calls `onRate`; the decline button calls `onCancelled`, the
  // later button `onLater`; a dismissal logs "rate us dialog dismissed!".
  void ShowRate(std::string title, std::string message, std::string btRate, std::string btCancell, std::string btLater,
                Action onRate, Action onCancelled, Action onLater);

  // An alert is open, or one closed less than TIME_DELAY ago.
  static bool isShowingNow();

  // Shows sample alert `cnt` (1 message, 2 dialog, 3 custom, 4 rate) whose callbacks only log;
  // other values do nothing.
  void Test(int cnt);

  // The spinner, for game code; the system does not use it. _Show shows the spinner, then
  // `popup` (which opens an alert on the platform directly, outside the queue), and hides the
  // spinner 3 seconds of game time later.
  void PreloaderShow();
  void PreloaderHide();
  void OnPreloaderTimeOut();
  void _Show(std::function<void(platform::NativeDialogs&)> popup);

 private:
  // What a request opens: one action per button, in order, and the dismissal's.
  struct Request {
    bool isRate = false;
    std::string title;
    std::string message;
    std::vector<NativePopupAction> buttons;
    Action onDismiss;
  };
  struct Shared {
    bool isShowingNow = false;
  };

  static void SetShowingNow(bool value);
  double Now() const;
  void EnqueueRequest(std::shared_ptr<const Request> request);
  void EnqueueMessage(Action a);
  void CheckQueue();
  void _OnHide();
  void Open(const std::shared_ptr<const Request>& request);
  engine::Task WaitExecute(Action a, double delay);
  std::string appLink() const;

  std::deque<Action> _msgQueue;
  // Game time at which an alert last opened or closed.
  double timeShow = -1000;
};
