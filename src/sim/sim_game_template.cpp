/*
 * Plays scripted steps and whole levels in game time, keeps lives, gems and the last level in the
 * player prefs, and raises events for the system around it. Attach loads the store, builds the
 * popup and queues the script; PlayLevel and OpenPlayMenu do nothing before it. While there is
 * work, Pump runs due script steps, then the level's phases, then the idle announcements. Event
 * handlers may call back in, so a phase is set before its status is entered, and sequence_ shows
 * whether the level is still the same one afterwards.
 */
#include "sim/sim_game_template.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>

#include "engine/game_object.h"
#include "engine/transform.h"
#include "engine/ui.h"
#include "game/cub.h"
#include "game/lamp_dialog_panel.h"

// One level, as PlayLevel plays it (times in game time, from the options):
//
//   [Map] -> PlayMenu -- menuSeconds --> Playing ("level_start") -- playSeconds -->
//   won:    WinInProgress -- winStepSeconds --> WinBanner -- winStepSeconds --> ("level_won",
//           gems added) WinMenu -- winMenuSeconds --> Map
//   failed: OutOfMoves (the board waits) -- outOfMovesSeconds --> PreFailed, the popup opened
//           ("revive_offer") -- reviveChoiceSeconds --> the player presses a button of it:
//           video or gems (when the rewarded button is hidden, close instead); then whatever the
//           system does with the press:
//             the status set to WaitingAfterPopupClosed -> "revived", Playing (once the board no
//               longer waits) for afterReviveSeconds, then the plan's after-revive outcome
//             the popup closed (CloseMenu) -> "revive_declined" / "revive_given_up", GameOver
//             nothing yet: after reviveChoiceSeconds more of game time (or reviveTimeoutSeconds
//               of real time) the player presses close; when nothing closes the popup then, the
//               template closes it itself
//           GameOver ("level_failed", a life spent) -- gameOverSeconds --> Map
//
// A level is revived at most once by the player's plan: failing again after a revive closes the
// popup. Each timed step is due a fixed time after the previous one was due, so the timing does
// not drift with the frame length; steps that follow what the system did are counted from the
// frame that saw it.

namespace sim {

using platform::GameStatus;

namespace {

constexpr const char* kLogPrefix = "SimGameTemplate: ";

std::string Text(int value) { return std::to_string(value); }

// A whole decimal int64 and nothing else.
std::optional<int64_t> ParseTicks(const std::string& text) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Text such as "12x" stops before the end and a number too large sets ec; both give nullopt. A
  // minus sign is accepted, so the caller checks the range.
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

// The times count from the moment Play gets the script. The steps set statuses directly without
// running a level, so the script itself spends no life and adds no gems.
SimGameTemplateOptions SimGameTemplateOptions::DemoSession() {
  SimGameTemplateOptions o;
  o.adItems = {{GameStatus::Map, platform::AdType::Interstitial, 1, 0}};
  o.startMenuManagerOnFirstMap = false;  // the script starts it
  auto status = [](double t, GameStatus s) { return SimTemplateStep{t, SimTemplateAction::SetStatus, s}; };
  o.script = {
      status(1, GameStatus::Map),  // first arrival after loading: no advert
      {2, SimTemplateAction::MenuStarted, GameStatus::Map},
      status(5, GameStatus::PlayMenu),
      status(6, GameStatus::Playing),
      status(14, GameStatus::WinInProgress),
      status(15, GameStatus::WinMenu),
      status(17, GameStatus::Map),  // back on the map after a won level: interstitial
      {34, SimTemplateAction::RewardedButton, GameStatus::Map},
      status(52, GameStatus::PlayMenu),
      status(54, GameStatus::Map),  // the level's play menu closed: the level-start interstitial
  };
  return o;
}

SimLevel SimGameTemplateOptions::DefaultLevel(int number) {
  static constexpr const char* kGoals[] = {"clear", "cubs", "target"};
  SimLevel level;
  level.number = number;
  level.moves = 20 + number / 2;
  // Adding 3 keeps the kind within 0 to 2 for numbers below 1 as well: 0 gives -1, then 2. Level 5
  // gives 4 % 3 = 1, so its goal is 3 + 5 / 5 = 4 cubs, with 20 + 5 / 2 = 22 moves.
  const int kind = ((number - 1) % 3 + 3) % 3;
  level.goal = kGoals[kind];
  // Bubbles to clear, cubs to rescue, targets to hit.
  level.goalCount = kind == 0 ? 30 + number : kind == 1 ? 3 + number / 5 : 10 + number;
  return level;
}

std::vector<platform::BallKind> SimGameTemplateOptions::DefaultBallKinds() {
  std::vector<platform::BallKind> kinds;
  for (ItemColor color :
       {ItemColor::BLUE, ItemColor::GREEN, ItemColor::RED, ItemColor::VIOLET, ItemColor::YELLOW, ItemColor::ORANGE}) {
    platform::BallKind kind;
    kind.color = static_cast<int>(color);
    kinds.push_back(kind);
  }
  return kinds;
}

SimGameTemplate::SimGameTemplate(SimGameTemplateOptions options)
    : options_(std::move(options)), status_(options_.initialStatus), anchor_(std::make_shared<Anchor>(Anchor{this})) {}

// A callback that outlives the template finds the anchor gone or its self null, and does nothing.
SimGameTemplate::~SimGameTemplate() { anchor_->self = nullptr; }

void SimGameTemplate::Attach(engine::World& world) {
  world_ = &world;
  // Lives and gems are loaded before the script is queued, so the first step already finds them.
  LoadStore();
  MakePopup();
  // A copy, so the extra map step does not end up in the options.
  std::vector<SimTemplateStep> script = options_.script;
  // A negative time means that the map is not entered by itself.
  if (options_.enterMapAfterSeconds >= 0) {
    script.push_back({options_.enterMapAfterSeconds, SimTemplateAction::SetStatus, GameStatus::Map});
  }
  Play(std::move(script));
}

void SimGameTemplate::Play(std::vector<SimTemplateStep> script) {
  if (!world_ || script.empty()) return;
  const double now = world_->time();
  // Stable, so steps with the same time run in the order they were given.
  std::stable_sort(script.begin(), script.end(),
                   [](const SimTemplateStep& a, const SimTemplateStep& b) { return a.time < b.time; });
  std::vector<Due> added;
  for (const SimTemplateStep& step : script) added.push_back({now + step.time, step});
  // Steps already run are dropped first, because next_ is an index into the old list. With times
  // 10 and 20, the first one run, a step of 3 seconds played at 12 gives 15 and 20.
  due_.erase(due_.begin(), due_.begin() + static_cast<std::ptrdiff_t>(next_));
  next_ = 0;
  std::vector<Due> merged;
  // On equal times std::merge takes from the first range, so steps queued earlier run first.
  std::merge(due_.begin(), due_.end(), added.begin(), added.end(), std::back_inserter(merged),
             [](const Due& a, const Due& b) { return a.time < b.time; });
  due_ = std::move(merged);
  SyncPump();
}

// --- Per frame ------------------------------------------------------------------------------

bool SimGameTemplate::HasWork() const { return next_ < due_.size() || phase_ != Phase::None || idlePending_ > 0; }

void SimGameTemplate::MakePopup() {
  engine::GameObject* popup = world_->CreateGameObject("PreFailedPopup");
  // Keeps the popup across scene loads, as popup_ is made once, in Attach.
  world_->DontDestroyOnLoad(popup);
  popup->AddComponent<platform::MenuAnimationController>();
  for (const char* name : {"ButtonContinue", "ButtonRewarded", "ButtonClose"}) {
    engine::GameObject* button = world_->CreateGameObject(name);
    button->SetParent(popup);
    button->AddComponent<engine::Button>();
  }
  // The popup alone is switched off. Its buttons keep their own active flags, and ChooseRevive
  // reads from these which of them the player can press.
  popup->SetActive(false);
  popup_ = popup;
}

// Keeps the pump registered just while HasWork is true, so an idle template costs nothing per
// frame. Code that adds work outside Pump must call this, or the work would wait unseen; Pump
// calls it at its end to drop the registration.
void SimGameTemplate::SyncPump() {
  if (!world_) return;
  const bool need = HasWork();
  const bool registered = static_cast<bool>(pump_);
  if (need && !registered) {
    pump_ = SimServicesPump::Of(*world_).Add([this] { Pump(); });
  } else if (!need && registered) {
    pump_.Reset();
  }
}

void SimGameTemplate::Pump() {
  RunScript();
  RunLevel();
  // Handlers may start the next action; one that ends at once is announced at the next frame.
  for (int due = std::exchange(idlePending_, 0); due > 0; --due) onIdle.Invoke();
  SyncPump();
}

void SimGameTemplate::RunScript() {
  // A long frame runs all the steps that came due in it. The list and index are read afresh each
  // time, since a step may have replaced both.
  while (next_ < due_.size() && due_[next_].time <= world_->time()) {
    // next_ moves on before the step runs, so a Play from within it drops this step as done and
    // does not run it twice.
    const SimTemplateStep step = due_[next_++].step;  // a copy: the step may Play more steps
    Run(step);
  }
  if (next_ >= due_.size()) {
    due_.clear();
    next_ = 0;
  }
}

void SimGameTemplate::Run(const SimTemplateStep& step) {
  switch (step.action) {
    case SimTemplateAction::SetStatus: Enter(step.status); break;
    case SimTemplateAction::MenuStarted:
      // Set before the event, so a handler that enters the map does not raise it a second time.
      menuStarted_ = true;
      Raise(onMenuManagerStarted);
      break;
    case SimTemplateAction::RewardedButton: PressRewardedAdsButton(); break;
  }
}

void SimGameTemplate::RunLevel() {
  // Loops until a phase is not yet due, so one long frame can pass through several. With a menu of
  // 1 second and a play of 2, a frame 5 seconds after the start passes both ends, at 1 and at 3.
  for (;;) {
    if (phase_ == Phase::PreFailed || phase_ == Phase::PreFailedTried) {
      // A revive asked for is held here until the board stops waiting, even past the end of the
      // phase.
      if (reviveAsked_ && boardWaits_) return;  // the player cannot shoot yet
      // Asked before the test for a blocked player, so a closed popup or a revive takes effect in
      // either case. True means that the phase changed, and the loop looks at the new one.
      if (PopupOutcome(world_->time())) continue;
      if (playerBlocked_ && playerBlocked_()) {
        // The player sees the advert, not the popup: its patience starts again after it.
        phaseEnd_ = std::max(phaseEnd_, world_->time() + std::max(0.0, options_.reviveChoiceSeconds));
        if (phase_ == Phase::PreFailedTried) {
          reviveDeadline_ = std::max(reviveDeadline_, world_->unscaledTime() + options_.reviveTimeoutSeconds);
        }
        return;
      }
      // Measured in real time, so the player gives up even when game time stands still. Moving
      // phaseEnd_ to now lets the check below pass and Advance press close.
      if (phase_ == Phase::PreFailedTried && world_->unscaledTime() >= reviveDeadline_) {
        world_->log().Info(std::string(kLogPrefix) + "nothing came of the press for too long: the player gives up");
        phaseEnd_ = world_->time();
      }
    }
    // Runs before Advance, so lamps and cubs due before the end of play come out before the
    // outcome.
    if (phase_ == Phase::Playing) RunPlay();
    if (phase_ == Phase::None || world_->time() < phaseEnd_) return;
    Advance();
  }
}

// --- Status ---------------------------------------------------------------------------------

void SimGameTemplate::SetGameStatus(GameStatus status) {
  // SetStatus and not Enter: a status set from outside does not raise the win-menu or menu-manager
  // event.
  SetStatus(status);
  // The status asks for a revive while the popup phase lasts; at other times it is a plain status
  // change.
  if (status == GameStatus::WaitingAfterPopupClosed &&
      (phase_ == Phase::PreFailed || phase_ == Phase::PreFailedTried)) {
    reviveAsked_ = true;
    SyncPump();
  }
}

void SimGameTemplate::SetStatus(GameStatus status) {
  if (options_.recordStatusChanges) changes_.push_back({world_ ? world_->time() : 0.0, status_, status});
  Report("status", {{"from", platform::GameStatusName(status_)}, {"to", platform::GameStatusName(status)}});
  // Handlers get the new status as an argument while status_ still holds the old one.
  Raise(onGameStatusChanged, status);
  status_ = status;
}

void SimGameTemplate::Enter(GameStatus status) {
  SetStatus(status);
  if (status == GameStatus::WinMenu) Raise(onWinMenuEntered, lastLevel_);
  // menuStarted_ is shared with the script's MenuStarted step, so a map entered after that step
  // does not raise the event again.
  if (status == GameStatus::Map && options_.startMenuManagerOnFirstMap && !menuStarted_) {
    menuStarted_ = true;
    Raise(onMenuManagerStarted);
  }
}

// Returns false when a handler ended the level or started another during the status events, since
// both change sequence_. The caller must then leave the level's state alone.
bool SimGameTemplate::EnterStays(GameStatus status) {
  const uint64_t sequence = sequence_;
  Enter(status);
  return sequence == sequence_;
}

// --- The level sequence ---------------------------------------------------------------------

std::optional<SimLevel> SimGameTemplate::Level(int number) const {
  // A list of levels takes precedence over levelCount and the generator, and a number it lacks
  // does not exist.
  if (!options_.levels.empty()) {
    for (const SimLevel& level : options_.levels) {
      if (level.number == number) return level;
    }
    return std::nullopt;
  }
  if (number < 1 || number > options_.levelCount) return std::nullopt;
  SimLevel level =
      options_.levelGenerator ? options_.levelGenerator(number) : SimGameTemplateOptions::DefaultLevel(number);
  // Overwrites what the generator wrote, so the level carries the number that was asked for.
  level.number = number;
  return level;
}

// A refused start still brings an onIdle from the pump, so a driver that waits for it to choose
// its next action does not get stuck.
bool SimGameTemplate::Refuse(const std::string& why) {
  world_->log().Warning(std::string(kLogPrefix) + "level start refused: " + why);
  ++idlePending_;
  SyncPump();
  return false;
}

bool SimGameTemplate::PlayLevel(const SimLevelPlan& plan) {
  if (!world_) return false;
  // No idle announcement is added here, because the level in progress brings its own when it
  // finishes.
  if (busy()) {
    world_->log().Warning(std::string(kLogPrefix) + "level " + Text(plan.level) + " not started: level " +
                          Text(level_.number) + " is in progress");
    return false;
  }
  const std::optional<SimLevel> level = Level(plan.level);
  if (!level) return Refuse("the level map has no level " + Text(plan.level));
  // Lives earned by the clock since the last look are credited before the count decides.
  RefillLives();
  if (lives_ <= 0) {
    Report("lives", {{"lives", Text(lives_)}, {"reason", "start_refused"}});
    return Refuse("no lives left for level " + Text(plan.level));
  }
  // Marks a new level, so an EnterStays still running for an earlier state returns false.
  ++sequence_;
  plan_ = plan;
  level_ = *level;
  moves_ = level_.moves;
  revived_ = won_ = lost_ = false;
  // The level data: its goal's target.
  targets_ = std::make_unique<TargetManager>(level_.goal == "cubs"    ? TargetType::RescuePets
                                             : level_.goal == "clear" ? TargetType::Top
                                                                      : TargetType::Round);
  targets_->SetTotalTargetCount(level_.goalCount);
  cubsFreed_ = 0;
  nextLamp_ = 0;
  // The phase is set before any status event. Set afterwards, it would overwrite what a handler
  // did, such as a return to the map.
  Next(Phase::Menu, options_.menuSeconds, world_->time());
  SyncPump();
  // The play menu is entered from the map, so the map comes first when the status is another. If a
  // handler ended the level meanwhile the result is still true, because it did start.
  if (status_ != GameStatus::Map && !EnterStays(GameStatus::Map)) return true;
  Enter(GameStatus::PlayMenu);
  return true;
}

// Opens the menu without playing: lives are not checked, no targets are made, and the MenuVisit
// phase ends in Finish, so nothing is won or lost.
bool SimGameTemplate::OpenPlayMenu(int number, double seconds) {
  if (!world_) return false;
  if (busy()) {
    world_->log().Warning(std::string(kLogPrefix) + "play menu of level " + Text(number) + " not opened: level " +
                          Text(level_.number) + " is in progress");
    return false;
  }
  const std::optional<SimLevel> level = Level(number);
  if (!level) return Refuse("the level map has no level " + Text(number));
  ++sequence_;
  level_ = *level;
  moves_ = level_.moves;
  revived_ = won_ = lost_ = false;
  Next(Phase::MenuVisit, seconds, world_->time());
  SyncPump();
  if (status_ != GameStatus::Map && !EnterStays(GameStatus::Map)) return true;
  Enter(GameStatus::PlayMenu);
  return true;
}

void SimGameTemplate::ReturnToMap() {
  if (!world_) return;
  if (!busy()) {
    // With no level running this is just a status change, without an idle announcement.
    if (status_ != GameStatus::Map) Enter(GameStatus::Map);
    return;
  }
  switch (phase_) {
    case Phase::WinInProgress:
    // Once the winning steps have begun the level counts as won, even if its banner has not ended.
    // The won_ flag keeps Win from paying twice.
    case Phase::WinBanner: Win(); break;
    case Phase::Playing:
    case Phase::OutOfMoves:
    case Phase::PreFailed:
    case Phase::PreFailedTried:
    // Leaving during play or the failed steps costs a life, unless Lose has already taken it.
    // Leaving from the menu, listed below, costs nothing.
    case Phase::GameOver: Lose("abandoned"); break;
    case Phase::None:
    case Phase::Menu:
    case Phase::MenuVisit:
    case Phase::WinMenu: break;
  }
  Finish();
}

void SimGameTemplate::Next(Phase phase, double seconds, double from) {
  phase_ = phase;
  phaseEnd_ = from + std::max(0.0, seconds);
}

void SimGameTemplate::Advance() {
  // Read first, because Next overwrites phaseEnd_.
  const double due = phaseEnd_;
  switch (phase_) {
    case Phase::None: return;
    case Phase::Menu:
      Next(Phase::Playing, plan_.playSeconds, due);
      // The first cub comes one interval after play starts and the first lamp tap one second
      // after.
      nextCubAt_ = due + options_.cubEverySeconds;
      nextLampAt_ = due + 1;
      // The start is reported and raised only if the level outlived the status event.
      if (EnterStays(GameStatus::Playing)) {
        Report("level_start", {{"level", Text(level_.number)}, {"moves", Text(moves_)}});
        Raise(onLevelPlayStarted, level_.number);
      }
      return;
    case Phase::MenuVisit:
    case Phase::WinMenu:
    case Phase::GameOver: Finish(); return;
    case Phase::Playing: Outcome(due); return;
    case Phase::WinInProgress:
      Next(Phase::WinBanner, options_.winStepSeconds, due);
      Enter(GameStatus::WinBanner);
      return;
    case Phase::WinBanner:
      Next(Phase::WinMenu, options_.winMenuSeconds, due);
      Win();  // won before the win menu opens
      Enter(GameStatus::WinMenu);
      return;
    case Phase::OutOfMoves:
      Next(Phase::PreFailed, options_.reviveChoiceSeconds, due);
      // The popup stays closed if a handler of the status ended the level.
      if (EnterStays(GameStatus::PreFailed)) OpenPopup();
      return;
    case Phase::PreFailed:
      ChooseRevive();
      PopupOutcome(due);  // what the system did within the press, at the press's time
      return;
    case Phase::PreFailedTried:
      // Nothing came of the press: the player gives up.
      PressClose();
      PopupOutcome(due);
      return;
  }
}

void SimGameTemplate::Outcome(double from) {
  // After a revive the plan's second outcome applies. Anything but Win is played as a failure.
  const SimLevelOutcome outcome = revived_ ? plan_.afterRevive : plan_.outcome;
  if (outcome == SimLevelOutcome::Win) {
    Next(Phase::WinInProgress, options_.winStepSeconds, from);
    Enter(GameStatus::WinInProgress);
  } else {
    Next(Phase::OutOfMoves, options_.outOfMovesSeconds, from);
    // Set before the status event, so its handlers already find the board waiting.
    boardWaits_ = true;
    Enter(GameStatus::OutOfMoves);
  }
}

void SimGameTemplate::OpenPopup() {
  // Clears what an earlier popup left behind; a stale flag would decide this one at once.
  tried_ = nullptr;
  reviveAsked_ = popupClosed_ = false;
  if (!popup_) return;
  popup_->SetActive(true);
  // Looked up after the popup is shown, because a button under an inactive parent is not active in
  // the hierarchy. A missing button is reported as hidden.
  const engine::GameObject* rewarded = popup_->FindChild("ButtonRewarded");
  Report("revive_offer",
         {{"level", Text(level_.number)}, {"video", rewarded && rewarded->activeInHierarchy() ? "shown" : "hidden"}});
}

void SimGameTemplate::ChooseRevive() {
  // A second failure after a revive declines, whatever the plan says.
  const SimReviveChoice choice = revived_ ? SimReviveChoice::Decline : plan_.revive;
  const char* child = "ButtonClose";
  const char* name = "close";
  if (choice == SimReviveChoice::Video) {
    child = "ButtonRewarded";
    name = "video";
  } else if (choice == SimReviveChoice::Gems) {
    child = "ButtonContinue";
    name = "gems";
  }
  const engine::GameObject* button = popup_ ? popup_->FindChild(child) : nullptr;
  // The player cannot press a button that is missing or hidden, so the choice falls back to close.
  if (std::string_view(name) != "close" && !(button && button->activeInHierarchy())) {
    world_->log().Info(std::string(kLogPrefix) + "the pre-failed popup shows no " + name + " button: closed");
    child = "ButtonClose";
    name = "close";
  }
  // Phase and deadlines are set before the press, because the click runs its handlers at once.
  // Both waits count from now and not from the due time: the answer is up to the system.
  phase_ = Phase::PreFailedTried;
  phaseEnd_ = world_->time() + std::max(0.0, options_.reviveChoiceSeconds);
  reviveDeadline_ = world_->unscaledTime() + options_.reviveTimeoutSeconds;
  if (std::string_view(name) == "close") {
    PressClose();
    return;
  }
  // Remembered before the click and left null for close, so that PopupOutcome can tell giving up
  // from declining. It points to a string literal and owns nothing.
  tried_ = name;
  Press(child, name);
}

void SimGameTemplate::PressClose() {
  Press("ButtonClose", "close");
  // The click's handlers may have closed the popup or asked for a revive already; the template
  // steps in when neither happened.
  if (popupClosed_ || reviveAsked_) return;
  world_->log().Info(std::string(kLogPrefix) + "nothing closed the pre-failed popup: closed by the template");
  if (popup_) popup_->SetActive(false);
  popupClosed_ = true;
}

void SimGameTemplate::Press(const char* child, const char* name) {
  // Reported before the click, so the press comes ahead of whatever it causes in the session's
  // events. It is reported even if the button is not found.
  Report("revive_button", {{"level", Text(level_.number)}, {"button", name}}, ev::kPlayer);
  engine::GameObject* object = popup_ ? popup_->FindChild(child) : nullptr;
  engine::Button* button = object ? object->GetComponent<engine::Button>() : nullptr;
  if (button) button->Click();
}

// Turns the two popup flags into the next phase and returns true when it did. A revive is looked
// at first, so a popup that was closed and also asked for a revive is revived.
bool SimGameTemplate::PopupOutcome(double from) {
  if (reviveAsked_) {
    // The board must stop waiting first; RunLevel asks again in later frames.
    if (boardWaits_) return false;
    Revive();
    return true;
  }
  if (!popupClosed_) return false;
  if (tried_) {
    Report("revive_given_up", {{"level", Text(level_.number)}, {"tried", tried_}});
  } else {
    Report("revive_declined", {{"level", Text(level_.number)}});
  }
  Decline(from);
  return true;
}

std::function<void(bool)> SimGameTemplate::Guarded(std::function<void(SimGameTemplate&, bool)> then) {
  // A weak pointer, so a callback still held elsewhere does not keep the anchor alive. The lock in
  // the lambda keeps the anchor, not the template, during the call, which is why self is tested
  // too.
  std::weak_ptr<Anchor> anchor = anchor_;
  return [anchor, then = std::move(then)](bool value) {
    if (const std::shared_ptr<Anchor> alive = anchor.lock(); alive && alive->self) then(*alive->self, value);
  };
}

platform::RewardedCallback SimGameTemplate::Rewarded(std::function<void(SimGameTemplate&, bool)> then) {
  // Numbered at the request and captured, so a late callback reports the request it belongs to.
  const int show = ++rewardedRequests_;
  return Guarded([show, then = std::move(then)](SimGameTemplate& self, bool rewarded) {
    self.Report("reward_callback", {{"show", Text(show)}, {"rewarded", rewarded ? "true" : "false"}}, ev::kAds);
    then(self, rewarded);
  });
}

void SimGameTemplate::PressRewardedAdsButton() {
  // The callback passed along reports and logs the result; it adds no gems or lives.
  Raise(onRewardedAdsButton, Rewarded([](SimGameTemplate& self, bool watched) {
          if (self.world_)
            self.world_->log().Info(std::string("Rewarded video watched: ") + (watched ? "True" : "False"));
        }));
}

void SimGameTemplate::Revive() {
  // Read before tried_ is cleared below. Without a pressed button the revive is credited to the
  // system.
  const char* by = tried_ ? tried_ : "system";
  revived_ = true;
  reviveAsked_ = popupClosed_ = false;
  tried_ = nullptr;
  if (popup_) popup_->SetActive(false);
  // Counted from now, since the revive follows what the system did. The lamp and cub times start
  // afresh, but nextLamp_ and cubsFreed_ go on from where they stood.
  Next(Phase::Playing, plan_.afterReviveSeconds, world_->time());
  nextCubAt_ = world_->time() + options_.cubEverySeconds;
  nextLampAt_ = world_->time() + 1;
  Report("revived", {{"level", Text(level_.number)}, {"by", by}, {"moves", Text(moves_)}});
  Enter(GameStatus::Playing);
}

void SimGameTemplate::CloseMenu(engine::GameObject& menu) {
  menu.SetActive(false);
  // Any menu is hidden, but the popup alone has a meaning for the level.
  if (&menu != popup_.get()) return;
  if (phase_ == Phase::PreFailed || phase_ == Phase::PreFailedTried) {
    // Just a flag: the phase changes later, in PopupOutcome, so a handler can close the popup and
    // ask for the revive in either order.
    popupClosed_ = true;
    SyncPump();
  }
}

void SimGameTemplate::Decline(double from) {
  Next(Phase::GameOver, options_.gameOverSeconds, from);
  // If a handler returned to the map during the event, ReturnToMap has already taken the life as
  // abandoned.
  if (EnterStays(GameStatus::GameOver)) Lose("lost");
}

void SimGameTemplate::Win() {
  if (won_) return;
  won_ = true;
  Report("level_won", {{"level", Text(level_.number)}});
  // Added in 64 bits and capped, so a count near INT_MAX does not overflow. A negative reward
  // counts as zero.
  gems_ = static_cast<int>(std::min<int64_t>(INT_MAX, int64_t{gems_} + std::max(0, options_.gemsPerWin)));
  StoreGems();
  Report("gems", {{"gems", Text(gems_)}, {"reason", "win"}});
  // Winning an earlier level again leaves the last level as it is.
  if (level_.number > lastLevel_) {
    lastLevel_ = level_.number;
    world_->prefs().SetInt(kLastLevelKey, lastLevel_);
  }
  // Raised last, so handlers find the gems and the last level already stored.
  Raise(onLevelWon);
}

void SimGameTemplate::Lose(const char* reason) {
  // One life per level at most, whether Decline or ReturnToMap gets here first.
  if (lost_) return;
  lost_ = true;
  Report("level_failed", {{"level", Text(level_.number)}});
  SpendLives(1, reason);
}

void SimGameTemplate::Finish() {
  for (const engine::Ref<engine::GameObject>& cub : cubs_) world_->Destroy(cub);
  cubs_.clear();
  targets_.reset();
  // Tells an EnterStays further up the call stack that its level is over.
  ++sequence_;
  phase_ = Phase::None;
  boardWaits_ = false;
  reviveAsked_ = popupClosed_ = false;
  tried_ = nullptr;
  if (popup_) popup_->SetActive(false);
  // Announced by Pump and not here, so handlers of onIdle do not run in the middle of the cleanup.
  ++idlePending_;
  SyncPump();
  // Comes last, because a handler may start the next level at once and needs the old one cleared
  // away.
  if (status_ != GameStatus::Map) Enter(GameStatus::Map);
}

// --- Lives and gems -------------------------------------------------------------------------

void SimGameTemplate::LoadStore() {
  engine::PlayerPrefs& prefs = world_->prefs();
  const int maxLives = std::max(0, options_.maxLives);
  bool repaired = false;
  // Full lives are the starting point, for a first run as well as for a stored count that cannot
  // be used.
  lives_ = maxLives;
  refillAt_.reset();
  if (prefs.HasKey(kLivesKey)) {
    const int32_t stored = prefs.GetInt(kLivesKey, INT32_MIN);  // another kind reads as INT32_MIN
    // A count above the maximum is refused too: with 7 stored and a maximum of 5, the player gets
    // 5.
    if (stored < 0 || stored > maxLives) {
      world_->log().Warning(std::string(kLogPrefix) + "stored lives unusable: full lives");
      repaired = true;
    } else {
      lives_ = stored;
    }
  }
  // A refill time matters only below full lives. A missing one, zero, or one beyond the DateTime
  // range is replaced.
  if (lives_ < maxLives) {
    const std::optional<int64_t> ticks = ParseTicks(prefs.GetString(kLivesRefillAtKey, ""));
    if (ticks && *ticks > 0 && *ticks <= engine::DateTime::kMaxTicks) {
      refillAt_ = engine::DateTime{*ticks, engine::DateTimeKind::Utc};
    } else {
      world_->log().Warning(std::string(kLogPrefix) + "stored time of the next life unusable: counted from now");
      refillAt_ = world_->clock().UtcNow().AddSeconds(options_.lifeRefillSeconds);
      repaired = true;
    }
  }
  // Written back, so the next load does not find the same unusable values again.
  if (repaired) StoreLives();

  lastLevel_ = std::max(0, prefs.GetInt(kLastLevelKey, 0));

  gems_ = std::max(0, options_.startingGems);
  if (prefs.HasKey(kGemsKey)) {
    const int32_t stored = prefs.GetInt(kGemsKey, INT32_MIN);
    // A value of another kind reads as INT32_MIN and lands here with the negative ones.
    if (stored < 0) {
      world_->log().Warning(std::string(kLogPrefix) + "stored gems unusable: starting gems");
      StoreGems();
    } else {
      gems_ = stored;
    }
  }
  // Gives the lives earned while the game was not running.
  RefillLives();
}

// Brings lives_ up to the clock. Afterwards refillAt_ is set when lives are below the maximum and
// empty when they are full; the other methods for lives rely on this.
void SimGameTemplate::RefillLives() {
  if (!world_) return;
  const int maxLives = std::max(0, options_.maxLives);
  if (lives_ >= maxLives) {
    if (refillAt_) {
      refillAt_.reset();
      StoreLives();
    }
    return;
  }
  const engine::DateTime now = world_->clock().UtcNow();
  // At least one tick, because step is a divisor below.
  const int64_t step =
      std::max<int64_t>(1, static_cast<int64_t>(std::llround(std::max(0.0, options_.lifeRefillSeconds) *
                                                             engine::DateTime::kTicksPerSecond)));
  if (!refillAt_) refillAt_ = engine::DateTime{now.ticks + step, engine::DateTimeKind::Utc};
  // A clock set back: the next life is never more than one refill away.
  if (refillAt_->ticks - now.ticks > step) refillAt_->ticks = now.ticks + step;
  if (now.ticks < refillAt_->ticks) return;
  // The due life counts as one, plus one for every full step since. With a step of 30 minutes, due
  // at 12:00 and now 13:10, that is 70 / 30 + 1 = 3 lives, and the next is due 90 minutes on, at
  // 13:30.
  const int64_t earned = (now.ticks - refillAt_->ticks) / step + 1;
  // Capped while still in 64 bits, so a very long absence cannot overflow the int.
  lives_ = static_cast<int>(std::min<int64_t>(maxLives, lives_ + earned));
  if (lives_ >= maxLives) {
    refillAt_.reset();
  } else {
    refillAt_->ticks += earned * step;
  }
  StoreLives();
  Report("lives", {{"lives", Text(lives_)}, {"reason", "refill"}});
}

void SimGameTemplate::StoreLives() {
  if (!world_) return;
  world_->prefs().SetInt(kLivesKey, lives_);
  if (refillAt_) {
    world_->prefs().SetString(kLivesRefillAtKey, std::to_string(refillAt_->ticks));
  } else {
    // Full lives have no refill time, and a stale one must not be left in the store.
    world_->prefs().DeleteKey(kLivesRefillAtKey);
  }
}

void SimGameTemplate::StoreGems() {
  if (world_) world_->prefs().SetInt(kGemsKey, gems_);
}

// Reading is not const: it may credit, store and report lives that came due.
int SimGameTemplate::lives() {
  RefillLives();
  return lives_;
}

// Empty at full lives.
std::optional<engine::DateTime> SimGameTemplate::nextLifeAt() {
  RefillLives();
  return refillAt_;
}

void SimGameTemplate::SpendLives(int count, const std::string& reason) {
  if (!world_ || count <= 0) return;
  TakeLives(count);
  Report("lives", {{"lives", Text(lives_)}, {"reason", reason}});
}

// The form without a reason reports "spent" and adds the count as a field.
void SimGameTemplate::SpendLives(int count) {
  if (!world_ || count <= 0) return;
  TakeLives(count);
  Report("lives", {{"lives", Text(lives_)}, {"reason", "spent"}, {"count", Text(count)}});
}

void SimGameTemplate::TakeLives(int count) {
  // Credits the clock's lives before taking any. With 0 lives and 1 earned, spending 1 leaves 0;
  // taken first, it would be lost at the floor of 0 and the earned life would remain.
  RefillLives();
  lives_ = std::max(0, lives_ - count);
  RefillLives();  // starts the refill when the lives were full
  // Needed even after RefillLives, which does not store when no life came due.
  StoreLives();
}

void SimGameTemplate::SetLives(int lives) { PutLives(lives, "set"); }

void SimGameTemplate::PutLives(int lives, const char* reason) {
  if (!world_) return;
  lives_ = std::clamp(lives, 0, std::max(0, options_.maxLives));
  // Starts or clears the refill time to suit the new count. A refill already running goes on when
  // the lives stay below the maximum.
  RefillLives();
  StoreLives();
  Report("lives", {{"lives", Text(lives_)}, {"reason", reason}});
}

bool SimGameTemplate::SpendGems(int count, const std::string& purpose) {
  // Nothing is taken unless the whole count can be paid. A count of zero succeeds and is reported.
  if (!world_ || count < 0 || gems_ < count) return false;
  gems_ -= count;
  StoreGems();
  Report("gems", {{"gems", Text(gems_)}, {"reason", purpose}});
  return true;
}

void SimGameTemplate::SetGems(int gems) {
  if (!world_) return;
  gems_ = std::max(0, gems);
  StoreGems();
  Report("gems", {{"gems", Text(gems_)}, {"reason", "set"}});
}

void SimGameTemplate::AddGems(int count, const std::string& purpose) {
  if (!world_ || count <= 0) return;
  gems_ = static_cast<int>(std::min<int64_t>(INT_MAX, int64_t{gems_} + count));
  StoreGems();
  Report("gems", {{"gems", Text(gems_)}, {"reason", purpose}});
}

void SimGameTemplate::AddLife() {
  if (!world_) return;
  RefillLives();  // the clock's lives first, then one more
  // At full lives PutLives cuts the extra life off, but the report is still made.
  PutLives(lives_ + 1, "added");
}

void SimGameTemplate::RefillAllLives() { PutLives(options_.maxLives, "refilled"); }

void SimGameTemplate::SetMovesLimit(int moves) {
  // Without a level there is no limit to change. The number is kept and reported; how long play
  // lasts comes from the plan.
  if (!busy()) return;
  moves_ = std::max(0, moves);
  Report("moves", {{"level", Text(level_.number)}, {"moves", Text(moves_)}});
}

void SimGameTemplate::OpenCurrencyShop() {
  ++shopOpenings_;
  Report("shop", {});
}

void SimGameTemplate::CloseCurrencyShop() { Report("shop", {{"state", "closed"}}); }

void SimGameTemplate::CloseLifeShop() { Report("life_shop", {{"state", "closed"}}); }

void SimGameTemplate::ShowRewardPopup(int iconIndex) {
  const std::string icon = iconIndex == kRewardIconGems   ? "gems"
                           : iconIndex == kRewardIconLife ? "life"
                                                          : Text(iconIndex);
  Report("reward_popup", {{"icon", icon}});
}

void SimGameTemplate::PreFailedGoOn() {
  // Acts only while the popup waits for a first press; after one, the call is reported with acted
  // false and changes nothing. This way to game over reports no revive_declined.
  const bool waiting = phase_ == Phase::PreFailed;
  Report("prefailed_go_on", {{"acted", waiting ? "true" : "false"}});
  if (waiting) Decline(world_->time());
}

// --- Cubs, lamps and balls -------------------------------------------------------------------

void SimGameTemplate::RunPlay() {
  // Play ends at phaseEnd_ even when the frame comes later, so nothing due after the end happens.
  const double until = std::min(world_->time(), phaseEnd_);
  while (nextLamp_ < options_.lampTaps.size() && nextLampAt_ <= until) {
    // One tap per second of play, with the time moved on before the tap.
    nextLampAt_ += 1;
    TapLamp(options_.lampTaps[nextLamp_++]);
  }
  // A long frame frees several cubs. With an interval of 2 seconds, play from 10 to 15 and a frame
  // at 16, the cubs due at 12 and 14 come out. Testing for a positive interval keeps the loop from
  // running without end.
  while (options_.cubEverySeconds > 0 && level_.goal == "cubs" && cubsFreed_ < level_.goalCount &&
         nextCubAt_ <= until) {
    nextCubAt_ += options_.cubEverySeconds;
    FreeCub();
  }
}

void SimGameTemplate::FreeCub() {
  // Numbered from 1. The place follows from the number: cub 1 is at x = -2.0, cub 6 at 2.0, and
  // cub 7 starts again at -2.0.
  const int n = ++cubsFreed_;
  // Freed across the top of the board, left to right.
  const engine::Vector3 at{-2.0f + 0.8f * static_cast<float>((n - 1) % 6), 3.0f, 0};
  engine::GameObject* cub = world_->CreateGameObject("Cub");
  cub->AddComponent<engine::Transform>()->position = at;
  engine::Animator* anim = cub->AddComponent<engine::Animator>();
  engine::GameObject* sprites = world_->CreateGameObject("Sprites");
  sprites->SetParent(cub);
  engine::GameObject* parachute = nullptr;
  // The parachute must stay last in this list, because the pointer keeps the last part made.
  for (const char* part : {"body", "head", "parachute"}) {
    engine::GameObject* go = world_->CreateGameObject(part);
    go->SetParent(sprites);
    go->AddComponent<engine::SpriteRenderer>();
    parachute = go;
  }
  engine::GameObject* shadow = world_->CreateGameObject("shadow");
  shadow->SetParent(cub);
  shadow->SetActive(false);
  cub->AddComponent<Cub>([&](Cub& c) {
    c.shadow = shadow;
    c.parachute = parachute;
    c.anim = anim;
  });
  // Kept so that Finish can destroy the cubs with the level.
  cubs_.emplace_back(cub);
  char x[16];
  std::snprintf(x, sizeof x, "%.1f", at.x);
  Report("cub", {{"level", Text(level_.number)}, {"n", Text(n)}, {"x", x}, {"y", "3.0"}});
  // Counted before the report, which reads the new total back from targets_.
  targets_->AddTargetCount(1);
  Report("targets", {{"level", Text(level_.number)},
                     {"count", Text(targets_->GetTargetCount())},
                     {"total", Text(targets_->GetTotalTargetCount())},
                     {"complete", targets_->CheckTargetComplete() ? "true" : "false"}});
}

void SimGameTemplate::TapLamp(Powerups powerup) {
  // The lamps look for the panel among their siblings, hidden or not: the scene has one.
  const std::vector<LampDialogPanel*> panels = world_->FindObjectsOfType<LampDialogPanel>(true);
  // Tells a scene without a panel apart from a panel that was found but did not open.
  const char* hint = "no_panel";
  if (!panels.empty()) {
    engine::GameObject* panel = panels.front()->gameObject();
    if (panel->activeSelf()) panel->SetActive(false);  // the player closed the last hint
    panels.front()->Show(powerup);
    // Read from the panel itself, since Show may leave it closed. The panel was closed beforehand,
    // so an earlier hint cannot pass for this one.
    hint = panel->activeSelf() ? "shown" : "not_shown";
  }
  Report("lamp", {{"level", Text(level_.number)}, {"powerup", PowerupName(powerup)}, {"hint", hint}});
}

void SimGameTemplate::SwapBalls() {
  ++swaps_;
  Report("balls_swapped", {});
}

void SimGameTemplate::Report(const char* name, std::vector<std::pair<std::string, std::string>> fields,
                             const char* category) {
  // Without a session log the report is dropped, and the rest of the template works the same.
  if (events_) events_->Report(category, name, std::move(fields));
}

}  // namespace sim
