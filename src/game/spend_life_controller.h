#pragma once
// Takes the life of a level the player left in the middle: when the app goes to the background
// during a level it notes in the preference store that a life is at stake; coming back clears
// the note; a launch that finds the note (the app was ended in the background) spends one life
// through the template's life store and clears it. So a level abandoned that way costs exactly
// one life, once.
//
// The note is "sl_ap" in the preference store, written directly (no typed-key prefix): 10 = a
// life is at stake, 5 = nothing; absent reads as 5, any value but 10 as false. The controller
// relies on the store keeping a value written at pause when the process is killed afterwards.
//
// A scene singleton in the first scene; it acts on its own at start, on pause and on resume.
// Without a game template it does nothing. Main thread only.

#include "foundation/singleton_mono.h"
#include "platform/game_template.h"

class SpendLifeController final : public SingletonMono<SpendLifeController> {
 public:
  static constexpr const char* KEY = "sl_ap";
  static constexpr int VALUE_SPEND = 10;
  static constexpr int VALUE_KEEP = 5;

  bool isSpendLife() const;
  void set_isSpendLife(bool value);

  // Whether leaving the app in `status` puts a life at stake: every status but loading, map,
  // play menu, game over and win menu (the bit set 0x847 over 0 to 11).
  static bool IsLifeAtStake(platform::GameStatus status);

  void Start() override;
  void OnApplicationPause(bool paused) override;
};
