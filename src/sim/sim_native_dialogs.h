#pragma once
// The simulated operating-system dialogs, answered by a scripted player. Each alert takes one
// script when it opens: the next queued script, else the first rule whose text occurs in its
// title or message, else the default. The player acts after the script's delay in real time
// (unscaled: a system dialog does not stop with the game's time scale), at the earliest in the
// next frame, on the main thread in the World's task phase. Tests and the scenario runner may
// also press or dismiss an open alert directly.
//
// Every alert is recorded with what the player saw, what it did and when. Nothing stops two
// alerts from being open together, as on a real device: such an alert is recorded with the
// number of alerts that were already open, so that a check can find it. The spinner is tracked
// apart from the alerts. Deterministic: same calls and scripts, same records.
//
// Main thread only. Answers are timed by a task on a small host object that the fake makes in
// the World on the first alert; the fake must outlive that World. They are the runtime's own
// real-time waits rather than a queue of the services' pump: a pump's queue runs before the
// scene's Update, while an answer comes in the task phase after it, taking its turn by due time
// among the app's real-time waits that fall due in the same frame.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/world.h"
#include "platform/native_dialogs.h"
#include "sim/session_event.h"

namespace sim {

// What the player does with one alert.
struct DialogScript {
  enum class Action : unsigned char { Press, Dismiss, LeaveOpen };

  Action action = Action::Press;
  int button = 0;      // for Press
  double after = 1.0;  // seconds of real time after the alert opened; <= 0: the next frame

  static DialogScript PressAfter(int button, double seconds) { return {Action::Press, button, seconds}; }
  static DialogScript DismissAfter(double seconds) { return {Action::Dismiss, 0, seconds}; }
  static DialogScript LeaveOpen() { return {Action::LeaveOpen, 0, 0.0}; }
};

struct DialogRecord {
  enum class Kind : unsigned char { Alert, RateUs };

  int id = 0;  // 1 for the first alert of the run, then counting up
  Kind kind = Kind::Alert;
  std::string title;
  std::string message;
  std::vector<std::string> buttons;
  std::string storeUrl;  // rate-us only
  DialogScript script;
  // Why the script could not be carried out (the alert then stays open); empty when it could.
  std::string scriptError;
  // Alerts already open when this one opened; anything above 0 means two were open at once.
  int openBefore = 0;

  double shownRealTime = 0;
  double shownGameTime = 0;
  int64_t shownFrame = 0;
  // Empty while the alert is open.
  std::optional<platform::DialogOutcome> outcome;
  double closedRealTime = 0;
  double closedGameTime = 0;
  int64_t closedFrame = 0;

  bool open() const { return !outcome.has_value(); }
};

struct SpinnerEvent {
  bool shown = false;  // false: hidden
  std::string title;
  std::string message;
  double realTime = 0;
};

class SimNativeDialogs final : public platform::NativeDialogs {
 public:
  SimNativeDialogs() = default;
  // Installs itself as the platform's native dialogs.
  explicit SimNativeDialogs(platform::Platform& platform);
  ~SimNativeDialogs() override;
  SimNativeDialogs(const SimNativeDialogs&) = delete;
  SimNativeDialogs& operator=(const SimNativeDialogs&) = delete;

  // --- The scripted player ---------------------------------------------------------------------
  // Press the first button one second after opening, unless set otherwise.
  void SetDefaultScript(DialogScript script) { defaultScript_ = script; }
  // The next alerts to open take these, one each, in order, before any rule.
  void QueueScript(DialogScript script) { queued_.push_back(script); }
  // Alerts whose title or message contains `fragment` take `script`; the first added rule wins.
  void AddScriptRule(std::string fragment, DialogScript script);

  // The player acts on an open alert now, on the calling (main) thread. Raises std::out_of_range
  // for an unknown id or button and std::logic_error for an alert that has already closed.
  void Press(int id, int button);
  void Dismiss(int id);

  // Each alert's opening (id, title, message, buttons) and its answer (id, button or
  // "dismissed") also go to `events`; null stops it.
  void SetSessionEvents(SessionEvents* events) { sessionEvents_ = events; }

  // --- platform::NativeDialogs -------------------------------------------------------------------
  // Raise std::logic_error when called off the thread of the World they serve.
  void ShowAlert(const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
                 OutcomeCallback onOutcome) override;
  void ShowRateUs(const platform::RateUsDialog& dialog, OutcomeCallback onOutcome) override;
  void ShowSpinner(const std::string& title, const std::string& message) override;
  void HideSpinner() override;

  // --- What happened ---------------------------------------------------------------------------
  const std::vector<DialogRecord>& records() const { return records_; }
  // Raises std::out_of_range for an unknown id.
  const DialogRecord& record(int id) const;
  // The alert opened last; raises std::out_of_range when there is none.
  const DialogRecord& last() const;
  int openCount() const { return static_cast<int>(open_.size()); }
  int maxOpenAtOnce() const { return maxOpen_; }
  // Alerts that opened while another was open.
  int overlapCount() const;
  bool spinnerVisible() const { return spinnerVisible_; }
  const std::vector<SpinnerEvent>& spinnerEvents() const { return spinnerEvents_; }

 private:
  struct OpenDialog {
    OutcomeCallback onOutcome;
    engine::TaskHandle answer;
  };

  engine::World& RequireWorld();
  void Open(DialogRecord record, OutcomeCallback onOutcome);
  DialogScript ScriptFor(const DialogRecord& record);
  engine::Task AnswerLater(int id, platform::DialogOutcome outcome, double seconds);
  // Closes alert `id` with `outcome` and reports it. `fromTask`: called by the alert's own
  // scripted answer, which must not stop itself.
  void Close(int id, platform::DialogOutcome outcome, bool fromTask);
  DialogRecord& Find(int id);

  DialogScript defaultScript_;
  std::deque<DialogScript> queued_;
  std::vector<std::pair<std::string, DialogScript>> rules_;

  engine::World* world_ = nullptr;
  engine::Ref<engine::Component> host_;
  std::vector<DialogRecord> records_;
  std::map<int, OpenDialog> open_;
  int maxOpen_ = 0;
  bool spinnerVisible_ = false;
  std::vector<SpinnerEvent> spinnerEvents_;
  SessionEvents* sessionEvents_ = nullptr;
};

}  // namespace sim
