#pragma once
// The simulated game template: its game status, the status-change event (raised before the new
// status is stored), its ad-event records, a scripted session that moves the status and presses
// the template's own ad buttons at set moments of game time, and a small playable game on top:
// levels, the lives-and-gems store, and the status machine of one level played to its end.
//
// Time. The script and the level sequence run in game time, so they stand still while the time
// scale is 0 (an advert on screen). The player's patience with the pre-failed popup after a press
// is also bounded in real time.
// Lives refill on the World's device clock, so time the app spent in the background counts.
//
// Per frame. The template runs from the World's SimServicesPump, registered only while there is
// due work (script steps, a level in progress, a pending idle notice); an idle template costs
// nothing per frame. Steps due in the same frame run in script order.
//
// Persistence. Lives, the time of the next life, gems and the level map's last level live in the
// World's preference store ("sim_lives", "sim_lives_refill_at" as tick text, "sim_gems",
// "sim_last_level"), read at Attach; a missing or bad value gives its default.
//
// Calls into the system. They are the events of platform::GameTemplate (the status changes, the
// menu manager's start, the rewarded-ads button) and the template's pre-failed popup, a menu
// object whose buttons the system wires: in its pre-failed state the template opens the popup and
// its scripted player presses one of the buttons; the system decides what comes of it (a revive
// sets the status 13 and closes the popup, a give-up closes it through CloseMenu). The template
// decides nothing of the system's. The template also tells a level's play start (with
// "level_start"), its win (with "level_won") and the win menu (every entry into WinMenu, with
// the highest level won).
//
// Main thread only, the answers to rewarded and continue requests included.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/date_time.h"
#include "engine/event.h"
#include "engine/world.h"
#include "game/item_kind.h"
#include "game/target_manager.h"
#include "platform/game_template.h"
#include "sim/session_event.h"
#include "sim/sim_services_pump.h"

namespace sim {

enum class SimTemplateAction {
  SetStatus,       // the template enters `status`
  MenuStarted,     // the template's menu manager starts (it asks for the banner)
  RewardedButton,  // the player presses a rewarded-ads button of the template's menus (see
                   // PressRewardedAdsButton)
};

struct SimTemplateStep {
  double time = 0;  // game time since the script started
  SimTemplateAction action = SimTemplateAction::SetStatus;
  platform::GameStatus status = platform::GameStatus::Map;
};

// One level of the level map. `goal` is "clear", "cubs" or "target".
struct SimLevel {
  int number = 1;
  int moves = 20;
  std::string goal = "clear";
  int goalCount = 0;
};

enum class SimLevelOutcome { Win, Fail };
// The button the player presses on the pre-failed popup: watch a video, pay gems, or give up
// (None and Decline both close the popup).
enum class SimReviveChoice { None, Video, Gems, Decline };

// How the scripted player plays one level.
struct SimLevelPlan {
  int level = 1;
  SimLevelOutcome outcome = SimLevelOutcome::Win;
  double playSeconds = 20;  // game time from Playing to the outcome
  SimReviveChoice revive = SimReviveChoice::None;
  // After a revive: how the level ends, after how much more play.
  SimLevelOutcome afterRevive = SimLevelOutcome::Win;
  double afterReviveSeconds = 10;
};

struct SimGameTemplateOptions {
  platform::GameStatus initialStatus = platform::GameStatus::Loading;
  std::vector<platform::AdItem> adItems;
  // Played from Attach on.
  std::vector<SimTemplateStep> script;

  // The level map: `levels` when not empty (looked up by number), else `levelGenerator` for
  // the numbers 1..levelCount, else DefaultLevel for them.
  std::vector<SimLevel> levels;
  std::function<SimLevel(int number)> levelGenerator;
  int levelCount = 100;

  // The lives-and-gems store.
  int maxLives = 5;
  double lifeRefillSeconds = 1800;  // device-clock seconds per life
  int startingGems = 50;
  int gemsPerWin = 5;
  int reviveGemCost = 20;  // the price of a continue, the same in every level
  int reviveExtraMoves = 5;
  // What a watched video of the menus' reward offers gives: gems, and moves to continue.
  int rewardedGems = 20;
  int rewardedExtraMoves = 5;

  // The level sequence, in game time unless said otherwise.
  double menuSeconds = 2;            // PlayMenu -> Playing
  double winStepSeconds = 1;         // WinInProgress -> WinBanner -> WinMenu
  double winMenuSeconds = 3;         // WinMenu -> Map
  double outOfMovesSeconds = 1;      // OutOfMoves -> PreFailed
  double reviveChoiceSeconds = 1;    // PreFailed -> the player's press; a press that changed
                                     // nothing -> the player gives up (close)
  double gameOverSeconds = 2;        // GameOver -> Map
  double reviveTimeoutSeconds = 60;  // real time: the player gives up this long after a press at
                                     // the latest, even while game time stands still

  // The template arrives on the map by itself this long (game time) after Attach; negative: it
  // stays where it is until a level sequence or ReturnToMap moves it.
  double enterMapAfterSeconds = -1;
  // The first arrival on the map made by the template itself (script, sequence, ReturnToMap)
  // starts its menu manager (onMenuManagerStarted), once per run. A MenuStarted script step
  // counts as that start too.
  bool startMenuManagerOnFirstMap = true;
  // The level settings' ball kinds: the six colours by default.
  std::vector<platform::BallKind> ballKinds = DefaultBallKinds();
  // During the play of a level whose goal is "cubs", a cub bubble is freed this often (game time
  // from the start of the play, and again from a revive), up to the level's goal count: a cub
  // object with the Cub component falls to the landing area and the level's target counts it.
  // 0: no cub is freed.
  double cubEverySeconds = 0;
  // The power-up lamps the player taps during each level's play, one a second from 1 s on; each
  // tap closes a hint panel still open and calls the scene's LampDialogPanel.
  std::vector<Powerups> lampTaps;
  // Keep statusChanges(); off for long runs.
  bool recordStatusChanges = true;

  // A short session (under a minute): the map, the menu's banner, a level played and won, a
  // rewarded button press, a level's play menu opened and closed; an interstitial on every
  // arrival on the map but the first. Its script starts the menu manager itself.
  static SimGameTemplateOptions DemoSession();
  // Level n: 20 + n/2 moves, goals cycling "clear", "cubs", "target".
  static SimLevel DefaultLevel(int number);
  static std::vector<platform::BallKind> DefaultBallKinds();
};

// One status change as the template made it.
struct SimStatusChange {
  double time = 0;
  platform::GameStatus from = platform::GameStatus::Loading;
  platform::GameStatus to = platform::GameStatus::Loading;
};

class SimGameTemplate final : public platform::GameTemplate {
 public:
  static constexpr const char* kLivesKey = "sim_lives";
  static constexpr const char* kLivesRefillAtKey = "sim_lives_refill_at";
  static constexpr const char* kGemsKey = "sim_gems";
  // The level map's last level: the highest level won.
  static constexpr const char* kLastLevelKey = "sim_last_level";

  explicit SimGameTemplate(SimGameTemplateOptions options = {});
  ~SimGameTemplate() override;

  // The options; changes made before Attach apply to it.
  SimGameTemplateOptions& options() { return options_; }
  // Binds the template to its World, reads the stored lives and gems and starts the options'
  // script. Main thread, once.
  void Attach(engine::World& world);
  // Plays `script`, its times counted from now, after any steps still waiting.
  void Play(std::vector<SimTemplateStep> script);
  // Not owned; null stops reporting. Reports "game" events (see session_event.h): "status" on
  // every change, before onGameStatusChanged; "level_start" once the level's Playing is entered;
  // "level_won" and "gems" (reason "win") just before WinMenu; "revive_offer" (level, video =
  // "shown" | "hidden": the popup's rewarded button) once the pre-failed popup is open, the
  // player's press as a "player" event "revive_button" (button = "video" | "gems" | "close"),
  // then "revived" (level, by = the button pressed before, moves) just before Playing again, or
  // "revive_declined" (level) / "revive_given_up" (level, tried = "video" | "gems") when the
  // popup closed without a revive with no try or after one; "level_failed" and "lives" (reason "lost") once GameOver is
  // entered, "abandoned" when the level is left for the map; "lives" with reason "refill" when
  // the clock has brought lives back (noticed when the lives are read or a level starts),
  // "start_refused" for a start with no lives, "spent", "set", "added" or "refilled"; "gems"
  // with "revive", "spent", "set" or the purpose of an addition; "moves" when the system sets
  // the moves limit; "shop" when it opens the currency shop; "cub" (level, n, x, y) when a cub
  // bubble is freed, then "targets" (level, count, total, complete) as the level's target counts
  // it; "lamp" (level, powerup, hint = "shown" | "not_shown" | "no_panel") for a lamp tap;
  // "balls_swapped" when the system swaps the balls. Also "ads" events "reward_callback" for every call of the
  // callback of a rewarded request the template made (its menu button), numbered by request ("show").
  void SetEvents(SessionEvents* events) { events_ = events; }
  // While `blocked` answers true (a full-screen advert over the game) the scripted player cannot
  // press the pre-failed popup's buttons, and its patience after a press starts again once it
  // can. Main thread.
  void SetPlayerBlocked(std::function<bool()> blocked) { playerBlocked_ = std::move(blocked); }

  // --- platform::GameTemplate ---
  platform::GameStatus gameStatus() const override { return status_; }
  std::vector<platform::AdItem>& adsEvents() override { return options_.adItems; }
  int gems() const override { return gems_; }
  int reviveGemCost() const override { return options_.reviveGemCost; }
  // Spends `count` gems when there are that many; false (nothing spent) otherwise. Reported as
  // "gems" with `purpose` as the reason.
  bool SpendGems(int count, const std::string& purpose) override;

  // Raises onGameStatusChanged with `status`, then stores it. A status equal to the current one
  // is a change too (the template announces every state it sets). Called from outside, it moves
  // the status only: a running level sequence goes on from where it is; but while the pre-failed
  // popup is open, WaitingAfterPopupClosed is the popup's revive: the level goes on (Playing,
  // with the moves limit as the system set it) once the board no longer waits for an animation.
  void SetGameStatus(platform::GameStatus status) override;

  // --- The game ---
  // The level `number` of the level map, or nothing when the map has no such level.
  std::optional<SimLevel> Level(int number) const;

  // Plays one level: Map, PlayMenu, Playing, then the won or failed sequence, back to Map (see
  // the .cpp for the steps and their timing). False when refused: while a level is in progress
  // (nothing else happens), or for an unknown level or with no lives left (logged, a "lives"
  // event for the latter, and onIdle is raised at the next frame: the action is done).
  bool PlayLevel(const SimLevelPlan& plan);
  // Opens the level's play menu and closes it again after `seconds` of game time, back on the
  // map, without playing. False when a level is in progress or unknown (onIdle as above).
  bool OpenPlayMenu(int level, double seconds = 2);
  // Leaves whatever is in progress for the map. A level that was being played and not won is
  // lost (a life spent); a level already won keeps its win. Raises onIdle at the next frame when
  // a level was in progress.
  void ReturnToMap();

  // A level sequence (or a play-menu visit) is in progress.
  bool busy() const { return phase_ != Phase::None; }
  // The level in progress, or 0.
  int currentLevel() const override { return busy() ? level_.number : 0; }
  // The moves limit of the level in progress, revive extras included.
  int currentMoves() const { return busy() ? moves_ : 0; }
  // The same, as the system reads and writes it; a limit set with no level in progress is
  // ignored. Reported as "moves".
  int movesLimit() const override { return currentMoves(); }
  void SetMovesLimit(int moves) override;
  int extraMovesAfterFail() const override { return options_.reviveExtraMoves; }

  // Lives, refilled from the device clock first.
  int lives() override;
  int maxLives() const override { return options_.maxLives; }
  // When the next life comes (device clock, UTC); nothing when the lives are full.
  std::optional<engine::DateTime> nextLifeAt();
  // Spends up to `count` lives (never below 0); starts the refill when they were full.
  void SpendLives(int count, const std::string& reason);
  // The system's spend: reported with reason "spent" and its `count`.
  void SpendLives(int count) override;
  // One more life, or all of them (reasons "added", "refilled").
  void AddLife() override;
  void RefillAllLives() override;
  void SetLives(int lives);
  void SetGems(int gems);
  // Adds gems (never beyond the largest count); reported as "gems" with `purpose`.
  void AddGems(int count, const std::string& purpose) override;
  // Reported as "shop" (counted in shopOpenings()).
  void OpenCurrencyShop() override;
  // Reported as "shop" with state "closed", "life_shop" with state "closed", "reward_popup" with
  // the icon ("gems", "life" or the index).
  void CloseCurrencyShop() override;
  void CloseLifeShop() override;
  void ShowRewardPopup(int iconIndex) override;
  // While the pre-failed popup waits for the player's choice, the level is lost (as declined);
  // otherwise nothing happens but the report ("prefailed_go_on", with acted = "false").
  void PreFailedGoOn() override;
  int rewardedGems() const override { return options_.rewardedGems; }
  int rewardedExtraMoves() const override { return options_.rewardedExtraMoves; }
  int shopOpenings() const { return shopOpenings_; }
  const platform::SoundBank& sounds() const override { return sounds_; }
  // Set when the level runs out of moves (the board waits while the popup is up).
  void SetBoardWaitForAnimation(bool wait) override { boardWaits_ = wait; }
  bool boardWaitsForAnimation() const { return boardWaits_; }
  // Deactivates `menu`; the pre-failed popup closed without a revive ends the offer (GameOver).
  void CloseMenu(engine::GameObject& menu) override;
  // Made at Attach, inactive; it survives scene loads.
  engine::GameObject* preFailedPopup() override { return popup_.get(); }
  // Recorded in played() in order.
  void PlayOneShot(const std::string& clip) override { played_.push_back(clip); }
  const std::vector<std::string>& played() const { return played_; }
  const std::vector<platform::BallKind>& ballKinds() const override { return options_.ballKinds; }
  // Counted in swaps(); reported as "balls_swapped".
  void SwapBalls() override;
  int swaps() const { return swaps_; }
  // The level data of the level in progress (its goal's target), or null.
  TargetManager* targets() const { return targets_.get(); }

  // The player presses a rewarded-ads button of the menus: onRewardedAdsButton with a callback
  // that logs whether the video was watched.
  void PressRewardedAdsButton();
  // A level sequence ended back on the map, or a start was refused: once per such action, at the
  // next frame (never from inside the call that refused).
  engine::OwnedEvent<SimGameTemplate> onIdle;

  const std::vector<SimStatusChange>& statusChanges() const { return changes_; }

 private:
  enum class Phase {
    None,
    Menu,       // PlayMenu, before Playing
    MenuVisit,  // PlayMenu opened by OpenPlayMenu, before Map
    Playing,
    WinInProgress,
    WinBanner,
    WinMenu,
    OutOfMoves,
    PreFailed,       // the popup is open, the player has not pressed a button yet
    PreFailedTried,  // the player pressed video or gems; gives up when nothing comes of it
    GameOver,
  };
  struct Due {
    double time;
    SimTemplateStep step;
  };
  // Shared with the callbacks the template hands out, so that one outliving it does nothing.
  struct Anchor {
    SimGameTemplate* self;
  };

  void Pump();
  void RunScript();
  void RunLevel();
  void SyncPump();
  bool HasWork() const;
  void Run(const SimTemplateStep& step);
  // A status change of the template's own: the first arrival on the map starts the menu manager.
  void Enter(platform::GameStatus status);
  // Enter, then whether the sequence is still the one that made the change (a status handler
  // may have ended it).
  bool EnterStays(platform::GameStatus status);
  void Advance();
  // The level sequence moves to `phase`, due `seconds` of game time after `from`.
  void Next(Phase phase, double seconds, double from);
  void Outcome(double from);
  // Opens the pre-failed popup (its buttons as the system shows them).
  void OpenPopup();
  // The player presses the popup's button for `choice`.
  void ChooseRevive();
  // Clicks one of the popup's buttons; `name` as reported.
  void Press(const char* child, const char* name);
  // The player closes the popup; when the system does nothing with the press, the template
  // closes it itself.
  void PressClose();
  // What the system did with the popup, seen after a press or in a later frame; a decline is
  // counted from `from`. False when it did nothing (yet).
  bool PopupOutcome(double from);
  void Revive();
  void Decline(double from);
  // The level's win and loss, each counted once per level.
  void Win();
  void Lose(const char* reason);
  void Finish();
  void MakePopup();
  // Sets and announces the status (the template's own changes and the system's).
  void SetStatus(platform::GameStatus status);
  // A callback that runs `then` while the template lives (callers may keep it longer).
  std::function<void(bool)> Guarded(std::function<void(SimGameTemplate&, bool)> then);
  // The callback of a rewarded request of the template's: numbered, each call reported, then
  // `then`, guarded as above.
  platform::RewardedCallback Rewarded(std::function<void(SimGameTemplate&, bool)> then);
  bool Refuse(const std::string& why);

  void LoadStore();
  void RefillLives();
  void TakeLives(int count);
  void StoreLives();
  // Sets the lives (within 0 and the maximum), stores them and reports them with `reason`.
  void PutLives(int lives, const char* reason);
  void StoreGems();
  // The cubs freed and lamps tapped while the level is being played, up to the phase's end.
  void RunPlay();
  void FreeCub();
  void TapLamp(Powerups powerup);
  void Report(const char* name, std::vector<std::pair<std::string, std::string>> fields,
              const char* category = ev::kGame);

  SimGameTemplateOptions options_;
  platform::GameStatus status_;
  engine::World* world_ = nullptr;
  SessionEvents* events_ = nullptr;
  std::vector<Due> due_;
  size_t next_ = 0;
  SimServicesPump::Registration pump_;
  std::vector<SimStatusChange> changes_;
  bool menuStarted_ = false;
  int idlePending_ = 0;  // onIdle calls due at the next frame, one per ended action

  // The level in progress.
  Phase phase_ = Phase::None;
  double phaseEnd_ = 0;  // game time
  SimLevelPlan plan_;
  SimLevel level_;
  int moves_ = 0;
  uint64_t sequence_ = 0;  // counts sequences started and ended
  bool revived_ = false;
  bool won_ = false;
  bool lost_ = false;
  // The pre-failed popup and what the player and the system did with it this time.
  engine::Ref<engine::GameObject> popup_;
  std::function<bool()> playerBlocked_;
  const char* tried_ = nullptr;  // the button pressed ("video" | "gems"), or null
  bool reviveAsked_ = false;     // the system set WaitingAfterPopupClosed
  bool popupClosed_ = false;     // closed through CloseMenu
  bool boardWaits_ = false;
  double reviveDeadline_ = 0;  // real time
  int rewardedRequests_ = 0;
  std::shared_ptr<Anchor> anchor_;

  // The store.
  int lives_ = 0;
  std::optional<engine::DateTime> refillAt_;
  int gems_ = 0;
  int lastLevel_ = 0;
  int shopOpenings_ = 0;
  platform::SoundBank sounds_;
  std::vector<std::string> played_;
  int swaps_ = 0;

  // The level's data and what its play has freed and tapped.
  std::unique_ptr<TargetManager> targets_;
  std::vector<engine::Ref<engine::GameObject>> cubs_;
  int cubsFreed_ = 0;
  double nextCubAt_ = 0;  // game time
  size_t nextLamp_ = 0;
  double nextLampAt_ = 0;  // game time
};

}  // namespace sim
