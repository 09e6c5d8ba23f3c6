#pragma once
// The operating system's own dialogs: a titled alert with ordered buttons, the rate-us alert that
// can open the store's rating page, and a spinner dialog.
//
// Threads: every operation is called on the main thread. Each alert reports exactly one outcome
// once it closes (the index of the pressed button, or a dismissal without a button: back key,
// touch outside), through the callback given when it was shown. The callback runs on the main
// thread, never inside the show call that opened the dialog, and the dialog is already closed
// when it runs. An alert the player leaves open reports nothing until it closes. Showing an alert
// while another is open opens both; keeping them apart is the caller's job.

#include <functional>
#include <string>
#include <vector>

namespace platform {

// How an alert closed.
struct DialogOutcome {
  static constexpr int kDismissed = -1;
  // Index of the pressed button in the order the buttons were given; kDismissed when the player
  // closed the dialog without a button.
  int button = kDismissed;

  bool dismissed() const { return button < 0; }
  static DialogOutcome Pressed(int index) { return DialogOutcome{index}; }
  static DialogOutcome Dismissed() { return DialogOutcome{kDismissed}; }
  friend bool operator==(DialogOutcome, DialogOutcome) = default;
};

// The rate-us alert: three buttons, shown in the order rate, decline, later.
struct RateUsDialog {
  // Outcome indexes of its buttons.
  static constexpr int kRate = 0;
  static constexpr int kDecline = 1;
  static constexpr int kLater = 2;

  std::string title;
  std::string message;
  std::string rateButton;
  std::string declineButton;
  std::string laterButton;
  // The app's store page; pressing the rate button opens its rating page before the outcome is
  // reported.
  std::string storeUrl;
};

class NativeDialogs {
 public:
  using OutcomeCallback = std::function<void(DialogOutcome)>;

  virtual ~NativeDialogs() = default;

  // Opens an alert with `buttons` in the given order (none: it can only be dismissed).
  // `onOutcome` may be empty.
  virtual void ShowAlert(const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
                         OutcomeCallback onOutcome) = 0;
  // Opens the rate-us alert; outcomes as for ShowAlert, with the indexes of RateUsDialog.
  virtual void ShowRateUs(const RateUsDialog& dialog, OutcomeCallback onOutcome) = 0;

  // Shows the spinner dialog (replacing the texts of one already shown) and hides it. The spinner
  // reports no outcome; hiding one that is not shown does nothing.
  virtual void ShowSpinner(const std::string& title, const std::string& message) = 0;
  virtual void HideSpinner() = 0;
};

}  // namespace platform
