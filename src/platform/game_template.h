#pragma once
// The ready-made game template, as far as the ad code sees it: the template's game status, the
// event it raises when the status changes, and its list of ad-event records (which game state
// asks for which kind of advert, and how often).
//
// Main thread: the status changes, and the event is raised, on the main thread. The event is
// raised BEFORE the new status is stored: while its handlers run, `gameStatus()` still gives the
// status being left, and the argument is the new one.

#include <iterator>
#include <string>
#include <vector>

#include "engine/event.h"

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
  static constexpr const char* kNames[] = {
      "Loading",   "Map",          "PlayMenu",        "Playing", "Highscore",         "OutOfMoves",
      "GameOver",  "PreFailed",    "Pause",           "WinInProgress", "WinBanner",   "WinMenu",
      "WaitingForPopup", "WaitingAfterPopupClosed", "Blocked", "Tutorial", "PrePlayBanner",
      "WaitingForSecondTarget"};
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

class GameTemplate : public engine::EventOwner<GameTemplate> {
 public:
  virtual ~GameTemplate() = default;

  virtual GameStatus gameStatus() const = 0;
  // The template's ad-event records, in configuration order; the ad code updates `calls`.
  virtual std::vector<AdItem>& adsEvents() = 0;

  // The new status, raised before it is stored (see the header comment).
  engine::OwnedEvent<GameTemplate, GameStatus> onGameStatusChanged;

 protected:
  GameTemplate() = default;
  GameTemplate(const GameTemplate&) = delete;
  GameTemplate& operator=(const GameTemplate&) = delete;
};

}  // namespace platform
