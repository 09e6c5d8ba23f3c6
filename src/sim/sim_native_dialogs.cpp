/*
 * Plays the system's dialogs and answers them from scripts. ShowAlert and ShowRateUs each build a
 * record and pass it to Open, which picks a script, stores the record and, unless the alert is to
 * stay open, starts AnswerLater on the host object. AnswerLater, Press and Dismiss all end in
 * Close, which completes the record, reports it and runs the app's callback. records_ keeps the
 * whole history, while open_ holds just the callbacks and answer tasks of alerts still waiting.
 * RequireWorld has to run before the World or the host is used.
 */
#include "sim/sim_native_dialogs.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/platform.h"

namespace sim {

namespace detail {
// Hosts the tasks that time the scripted answers.
class SimNativeDialogsHost final : public engine::Component {};
}  // namespace detail

SimNativeDialogs::SimNativeDialogs(platform::Platform& platform) { platform.set_nativeDialogs(this); }

SimNativeDialogs::~SimNativeDialogs() {
  // Answers still pending point at this object.
  if (engine::Component* host = host_.get()) host->StopAllCoroutines();
}

void SimNativeDialogs::AddScriptRule(std::string fragment, DialogScript script) {
  rules_.emplace_back(std::move(fragment), script);
}

// Returns the current World, binding the service to it and making the host when there is none.
// Another World is accepted only once the host made in the earlier one is gone.
engine::World& SimNativeDialogs::RequireWorld() {
  engine::World* current = engine::World::Current();
  if (!current) throw std::logic_error("native dialogs are used on the main thread only");
  if (world_ && world_ != current && host_) {
    throw std::logic_error("a simulated dialog service serves one World");
  }
  world_ = current;
  if (!host_) {
    engine::GameObject* go = current->CreateGameObject("SimNativeDialogs");
    current->DontDestroyOnLoad(go);
    host_ = go->AddComponent<detail::SimNativeDialogsHost>();
  }
  return *current;
}

void SimNativeDialogs::ShowAlert(const std::string& title, const std::string& message,
                                 const std::vector<std::string>& buttons, OutcomeCallback onOutcome) {
  DialogRecord record;
  record.kind = DialogRecord::Kind::Alert;
  record.title = title;
  record.message = message;
  record.buttons = buttons;
  Open(std::move(record), std::move(onOutcome));
}

void SimNativeDialogs::ShowRateUs(const platform::RateUsDialog& dialog, OutcomeCallback onOutcome) {
  DialogRecord record;
  record.kind = DialogRecord::Kind::RateUs;
  record.title = dialog.title;
  record.message = dialog.message;
  record.buttons = {dialog.rateButton, dialog.declineButton, dialog.laterButton};
  record.storeUrl = dialog.storeUrl;
  Open(std::move(record), std::move(onOutcome));
}

void SimNativeDialogs::Open(DialogRecord record, OutcomeCallback onOutcome) {
  engine::World& world = RequireWorld();
  // Ids are positions in records_ plus one: with two records stored, the next alert gets id 3 and
  // lands at index 2. Removing a record would make record() return the wrong one.
  record.id = static_cast<int>(records_.size()) + 1;
  record.openBefore = openCount();
  record.shownRealTime = world.realtimeSinceStartup();
  record.shownGameTime = world.time();
  record.shownFrame = world.frameCount();
  record.script = ScriptFor(record);

  const DialogScript& script = record.script;
  const int buttonCount = static_cast<int>(record.buttons.size());
  // Valid buttons run from 0 to buttonCount - 1, so button 2 of a two-button alert is an error. An
  // alert without buttons fails even on button 0.
  if (script.action == DialogScript::Action::Press && (script.button < 0 || script.button >= buttonCount)) {
    record.scriptError = "the script presses button " + std::to_string(script.button) + " of an alert with " +
                         std::to_string(buttonCount) + " buttons";
    world.log().Error("SimNativeDialogs: alert " + std::to_string(record.id) + " \"" + record.title + "\" / \"" +
                      record.message + "\": " + record.scriptError + "; it stays open");
  }

  // These values are taken before the record moves into records_, because its scriptError can't be
  // relied on afterwards. An alert that stays open gets an outcome here too, which goes unused.
  const int id = record.id;
  const bool answers = script.action != DialogScript::Action::LeaveOpen && record.scriptError.empty();
  const platform::DialogOutcome outcome = script.action == DialogScript::Action::Press
                                              ? platform::DialogOutcome::Pressed(script.button)
                                              : platform::DialogOutcome::Dismissed();
  const double after = script.after;
  if (sessionEvents_) {
    std::string buttons;
    for (const std::string& b : record.buttons) buttons += (buttons.empty() ? "" : "|") + b;
    sessionEvents_->Report(
        ev::kDialog, "open",
        {{"id", std::to_string(id)}, {"title", record.title}, {"message", record.message}, {"buttons", buttons}});
  }
  records_.push_back(std::move(record));
  // The entry goes in before the task starts, since Close takes the callback from it and the
  // task's handle is kept in it.
  open_[id] = OpenDialog{std::move(onOutcome), {}};
  maxOpen_ = std::max(maxOpen_, openCount());
  if (answers) open_[id].answer = host_->StartCoroutine(AnswerLater(id, outcome, after));
}

DialogScript SimNativeDialogs::ScriptFor(const DialogRecord& record) {
  if (!queued_.empty()) {
    const DialogScript script = queued_.front();
    queued_.pop_front();
    return script;
  }
  // An empty fragment occurs in every text, so such a rule hides those added after it.
  for (const auto& [fragment, script] : rules_) {
    if (record.title.find(fragment) != std::string::npos || record.message.find(fragment) != std::string::npos) {
      return script;
    }
  }
  return defaultScript_;
}

engine::Task SimNativeDialogs::AnswerLater(int id, platform::DialogOutcome outcome, double seconds) {
  co_await engine::WaitForSecondsRealtime(seconds);
  if (Find(id).open()) Close(id, outcome, true);
}

void SimNativeDialogs::Press(int id, int button) {
  const DialogRecord& record = Find(id);
  if (!record.open()) throw std::logic_error("alert " + std::to_string(id) + " has already closed");
  if (button < 0 || button >= static_cast<int>(record.buttons.size())) {
    throw std::out_of_range("alert " + std::to_string(id) + " has no button " + std::to_string(button));
  }
  engine::World::Scope scope(*world_);
  Close(id, platform::DialogOutcome::Pressed(button), false);
}

void SimNativeDialogs::Dismiss(int id) {
  if (!Find(id).open()) throw std::logic_error("alert " + std::to_string(id) + " has already closed");
  engine::World::Scope scope(*world_);
  Close(id, platform::DialogOutcome::Dismissed(), false);
}

void SimNativeDialogs::Close(int id, platform::DialogOutcome outcome, bool fromTask) {
  // The alert must be open: the entry is used without a check, so the callers test open() first.
  auto it = open_.find(id);
  OpenDialog closing = std::move(it->second);
  // The entry leaves open_ before the callback runs, so a follow-up alert opened there doesn't
  // count as overlapping: if alert 1 was the only one open, alert 2 gets openBefore 0.
  open_.erase(it);
  if (!fromTask && closing.answer) {
    if (engine::Component* host = host_.get()) host->StopCoroutine(closing.answer);
  }

  // The record is complete before the callback runs; an alert the callback opens may move it.
  DialogRecord& record = Find(id);
  record.outcome = outcome;
  record.closedRealTime = world_->realtimeSinceStartup();
  record.closedGameTime = world_->time();
  record.closedFrame = world_->frameCount();
  if (sessionEvents_) {
    std::string answer = outcome.dismissed() ? "dismissed" : record.buttons.at(static_cast<size_t>(outcome.button));
    sessionEvents_->Report(ev::kDialog, "answer", {{"id", std::to_string(id)}, {"button", std::move(answer)}});
  }
  if (record.kind == DialogRecord::Kind::RateUs && outcome.button == platform::RateUsDialog::kRate) {
    // The rating page opens before the app hears of the press.
    world_->application().OpenURL(record.storeUrl);
  }
  // Runs last and uses only local values, because a new alert may reallocate records_ and leave
  // `record` dangling.
  if (closing.onOutcome) closing.onOutcome(outcome);
}

void SimNativeDialogs::ShowSpinner(const std::string& title, const std::string& message) {
  engine::World& world = RequireWorld();
  spinnerVisible_ = true;
  spinnerEvents_.push_back({true, title, message, world.realtimeSinceStartup()});
}

void SimNativeDialogs::HideSpinner() {
  engine::World& world = RequireWorld();
  // Hiding a hidden spinner leaves no event, while showing a visible one does: show, show, hide,
  // hide records three events.
  if (!spinnerVisible_) return;
  spinnerVisible_ = false;
  spinnerEvents_.push_back({false, {}, {}, world.realtimeSinceStartup()});
}

const DialogRecord& SimNativeDialogs::record(int id) const {
  if (id < 1 || id > static_cast<int>(records_.size())) {
    throw std::out_of_range("no alert " + std::to_string(id));
  }
  return records_[static_cast<size_t>(id - 1)];
}

DialogRecord& SimNativeDialogs::Find(int id) {
  record(id);
  return records_[static_cast<size_t>(id - 1)];
}

const DialogRecord& SimNativeDialogs::last() const {
  if (records_.empty()) throw std::out_of_range("no alert has opened");
  return records_.back();
}

// Counts alerts, not pairs: three opened on top of each other have openBefore 0, 1 and 2, which
// gives 2.
int SimNativeDialogs::overlapCount() const {
  return static_cast<int>(
      std::count_if(records_.begin(), records_.end(), [](const DialogRecord& r) { return r.openBefore > 0; }));
}

}  // namespace sim
