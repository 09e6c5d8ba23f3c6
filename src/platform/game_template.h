#pragma once
// The ready-made game template, as far as the system sees it: its game status, its list of
// ad-event records (which game state asks for which kind of advert, and how often), its store of
// gems, and the moments at which it calls into the system. Each such moment is an event on this
// class that the system's components subscribe to (keeping the subscription as a member); the
// template raises it and knows nothing of who listens.
//
// Main thread: the template raises its events, and is called, on the main thread only.

#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/event.h"
#include "engine/ui.h"

namespace engine {
class GameObject;
}

namespace platform {

// The template's state as a small integer.
enum class GameStatus : int {
  Loading = 0,
  Map = 1,
  PlayMenu = 2,
  Playing = 3,
  Highscore = 4,
  OutOfMoves = 5,
  GameOver = 6,
  PreFailed = 7,
  Pause = 8,
  WinInProgress = 9,
  WinBanner = 10,
  WinMenu = 11,
  WaitingForPopup = 12,
  WaitingAfterPopupClosed = 13,
  Blocked = 14,
  Tutorial = 15,
  PrePlayBanner = 16,
  WaitingForSecondTarget = 17,
};

// "Map", "PlayMenu", ...; a value outside the list gives its number.
inline std::string GameStatusName(GameStatus status) {
  static constexpr const char* kNames[] = {"Loading",         "Map",
                                           "PlayMenu",        "Playing",
                                           "Highscore",       "OutOfMoves",
                                           "GameOver",        "PreFailed",
                                           "Pause",           "WinInProgress",
                                           "WinBanner",       "WinMenu",
                                           "WaitingForPopup", "WaitingAfterPopupClosed",
                                           "Blocked",         "Tutorial",
                                           "PrePlayBanner",   "WaitingForSecondTarget"};
  const int i = static_cast<int>(status);
  if (i >= 0 && i < static_cast<int>(std::size(kNames))) return kNames[i];
  return std::to_string(i);
}

// The kind of advert an ad-event record asks for.
enum class AdType : int {
  Interstitial = 0,
  RewardedVideo = 1,
};

// One ad-event record of the template's configuration: on every `callsTreshold`-th time the
// game enters `gameEvent`, an advert of `adType` is asked for. `calls` counts the occurrences of
// this app run (it is not persisted).
struct AdItem {
  GameStatus gameEvent = GameStatus::Map;
  AdType adType = AdType::Interstitial;
  int callsTreshold = 1;
  int calls = 0;
};

// The clips of the template's sound bank, by role.
struct SoundBank {
  std::string click = "click";
  std::string coins = "coins";
  std::string pops = "pops";
  std::vector<std::string> babyVoices{"baby_1", "baby_2", "baby_3"};
};

// One kind of ball in the level settings, as the template holds it; the enumerations are their
// numbers (colour, kind, power, how the prefab is applied).
struct BallKind {
  std::shared_ptr<const engine::Sprite> sprite;
  int color = 0;
  int itemType = 0;
  int powerUp = 0;
  const engine::GameObject* prefab = nullptr;
  int applyingPrefab = 0;
  const engine::GameObject* onDestroyEffect = nullptr;
  int appearBallAfterDestroyNum = 0;
  int score = 10;
};

// The template's level-map component, for scene components that extend it.
class LevelsMap : public engine::Component {};

// Called with true exactly when the reward was earned (the rewarded contract).
using RewardedCallback = std::function<void(bool rewarded)>;

class GameTemplate : public engine::EventOwner<GameTemplate> {
 public:
  virtual ~GameTemplate() = default;

  virtual GameStatus gameStatus() const = 0;
  // The template's ad-event records, in configuration order; the ad code updates `calls`.
  virtual std::vector<AdItem>& adsEvents() = 0;

  // The player's gem balance, and the price of a continue in the current level.
  virtual int gems() const = 0;
  virtual int reviveGemCost() const = 0;
  // Spends `count` gems when there are that many; false, and nothing spent, otherwise. `purpose`
  // names what they pay for in the template's store records.
  virtual bool SpendGems(int count, const std::string& purpose) = 0;

  // --- Roles the system's game components use -----------------------------------------------
  // Sets the status as the template's own changes do (onGameStatusChanged first).
  virtual void SetGameStatus(GameStatus status) = 0;
  // The life store: the lives (refilled by the clock first), their maximum, spending `count`
  // (never below 0), one more life and all of them (never above the maximum).
  virtual int lives() = 0;
  virtual int maxLives() const = 0;
  virtual void SpendLives(int count) = 0;
  virtual void AddLife() = 0;
  virtual void RefillAllLives() = 0;
  // The currency store adds `count` gems; `purpose` as for SpendGems.
  virtual void AddGems(int count, const std::string& purpose) = 0;
  // The level in progress: its number (0 when none), its moves limit (read and write) and the
  // moves its settings grant after a failure.
  virtual int currentLevel() const = 0;
  virtual int movesLimit() const = 0;
  virtual void SetMovesLimit(int moves) = 0;
  virtual int extraMovesAfterFail() const = 0;
  // Opens the currency shop's menu.
  virtual void OpenCurrencyShop() = 0;
  // Closes the currency shop's menu, or the life shop's.
  virtual void CloseCurrencyShop() = 0;
  virtual void CloseLifeShop() = 0;
  // Shows the reward popup with the icon `iconIndex` (kRewardIconGems, kRewardIconLife).
  static constexpr int kRewardIconGems = 0;
  static constexpr int kRewardIconLife = 1;
  virtual void ShowRewardPopup(int iconIndex) = 0;
  // The pre-failure screen's action that goes on to the failure screen.
  virtual void PreFailedGoOn() = 0;
  // The configured rewards of a watched video: gems, and moves to continue a failed level.
  virtual int rewardedGems() const = 0;
  virtual int rewardedExtraMoves() const = 0;
  // The sound bank's clips, and playing one of them once on the template's audio source.
  virtual const SoundBank& sounds() const = 0;
  virtual void PlayOneShot(const std::string& clip) = 0;
  // The board's wait-for-animation flag: while it is set the player cannot shoot.
  virtual void SetBoardWaitForAnimation(bool wait) = 0;
  // The template's menu animation controller closes `menu` (one of the template's menu objects):
  // the menu's object is deactivated, and the template goes on as its own close does.
  virtual void CloseMenu(engine::GameObject& menu) = 0;
  // The template's pre-failed popup (null when it has none): a menu object, inactive until the
  // template opens it in its pre-failed state, carrying a MenuAnimationController and the button
  // children "ButtonContinue" (pay gems), "ButtonRewarded" (watch a video) and "ButtonClose"
  // (give up), each with an engine::Button. The template wires none of the buttons: the system's
  // component on the popup decides what they do. It survives scene loads.
  virtual engine::GameObject* preFailedPopup() = 0;
  // The level settings' list of ball kinds.
  virtual const std::vector<BallKind>& ballKinds() const = 0;
  // Swaps the current ball with the next one.
  virtual void SwapBalls() = 0;

  // --- The template's calls into the system --------------------------------------------------
  // Its game status changes. Raised BEFORE the new status is stored: while the handlers run,
  // `gameStatus()` still gives the status being left; the argument is the new one.
  engine::OwnedEvent<GameTemplate, GameStatus> onGameStatusChanged;
  // Its menu manager starts (once per run).
  engine::OwnedEvent<GameTemplate> onMenuManagerStarted;
  // A rewarded-ads button of its menus was pressed: a handler asks for a rewarded video and
  // calls the template's callback under the rewarded contract.
  engine::OwnedEvent<GameTemplate, const RewardedCallback&> onRewardedAdsButton;
  // A level is won, before the win menu opens.
  engine::OwnedEvent<GameTemplate> onLevelWon;
  // A level's play starts (its Playing status is entered): the level's number.
  engine::OwnedEvent<GameTemplate, int> onLevelPlayStarted;
  // Its win menu is entered (status WinMenu): the level map's last level, the highest level won.
  engine::OwnedEvent<GameTemplate, int> onWinMenuEntered;

 protected:
  GameTemplate() = default;
  GameTemplate(const GameTemplate&) = delete;
  GameTemplate& operator=(const GameTemplate&) = delete;
};

// The template's menu animation controller, on each of its menu objects.
class MenuAnimationController : public engine::Component {
 public:
  // Closes this menu through the World's game template (GameTemplate::CloseMenu); nothing when
  // the World has no template. Main thread.
  virtual void CloseMenu();
};

}  // namespace platform
