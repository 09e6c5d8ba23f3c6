#pragma once
// The one-more-chance component: it answers the continue buttons of the template's pre-failed
// popup. A paid continue is granted when the player has the level's revive price in gems (they are
// spent, "revive"); a video continue asks the rewarded entry point (AdNetworksManagerConts, or the
// manager itself in a scene without it) for a rewarded video and continues exactly when the reward
// was earned. No chance budget, countdown panel or remote value yet: each continue is decided on
// its own.
//
// A scene singleton; it listens to the template from its set-up on, while it lives. Log lines go
// through QzLogger with the prefix "### [1MoreChance]: " while `isLog` is set. Main thread only.

#include <string>

#include "engine/event.h"
#include "foundation/singleton_mono.h"
#include "platform/game_template.h"

class OneMoreChanceController final : public SingletonMono<OneMoreChanceController> {
 public:
  OneMoreChanceController() = default;
  // Copies the settings; the copy listens from its own set-up.
  OneMoreChanceController(const OneMoreChanceController& other) : SingletonMono(other), isLog(other.isLog) {}

  bool isLog = false;

  // Answers one press of a continue button of the pre-failed popup (see the header comment).
  void OnContinue(platform::PreFailedContinue button, const platform::ContinueAnswer& answer);

 protected:
  void AwakeSingleton() override;

 private:
  void Log(const std::string& msg) const;

  engine::Connection _continue;
};
