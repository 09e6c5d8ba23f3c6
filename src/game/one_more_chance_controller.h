#pragma once
// The one-more-chance offer: the chance budget of a round, whether a chance can be used now, the
// rewarded video that grants one, and the two callbacks that report a chance granted or failed.
//
// Budget. A round starts full (`ResetState`: `_chancesPerTry`, or 999 with infinite chances) at
// creation, after a failed chance and after the first remote update, which replaces the scene's
// value by "continue_per_round" (99 or more: infinite). Each rewarded use and each paid continue
// (DecreaseChancesConter) takes one chance; a granted chance is not given back when the level is
// later won.
//
// Flow. ChanceUse asks AdNetworksManagerConts (or, in a scene without it, the ads manager) for
// the default rewarded video; a reward grants the chance (the panel hides, `_onChance` runs); a
// video that ends without one fails it (ChanceFail: `_onFail` runs, the budget refills, the panel
// hides). Activate opens the countdown panel (OneMoreChancePanel) when a chance can be used.
//
// A scene singleton. Log lines go through QzLogger with the prefix "### [1MoreChance]: " while
// `isLog` is set. Main thread only; the rewarded callback comes on the main thread and does
// nothing once the controller has gone.

#include <functional>
#include <string>

#include "engine/event.h"
#include "engine/object.h"
#include "foundation/singleton_mono.h"

class OneMoreChancePanel;

class OneMoreChanceController final : public SingletonMono<OneMoreChanceController> {
 public:
  using Action = std::function<void()>;
  static constexpr const char* REMOTE_KEY_CONTINUEPERROUND = "continue_per_round";
  static constexpr int INFINITE_CHANCES = 999;
  // A remote count from which chances are infinite.
  static constexpr int INFINITE_FROM = 99;

  OneMoreChanceController() = default;
  // Copies the settings; the copy has no callbacks and starts its own budget at set-up.
  OneMoreChanceController(const OneMoreChanceController& other);

  // --- Scene settings ---
  bool _isUseOneMoreChance = true;
  bool _isInfiniteChances = false;
  int _chancesPerTry = 1;
  // Grants a chance at once, without a video and without asking whether one is loaded.
  bool _isDebugMode = false;
  // The countdown panel; looked for among the children (inactive ones too) when not set.
  engine::Ref<OneMoreChancePanel> _panel;
  bool isLog = false;

  // --- State ---
  int chancesAvailable() const { return _chancesAvailable; }
  bool isChanceAvailable() const { return _isInfiniteChances || _chancesAvailable > 0; }
  // False when switched off or out of chances; else true in debug mode, or when the default
  // rewarded video is loaded.
  bool isCanUseChance() const;

  // --- Operations ---
  void SetCallbacks(Action onChance, Action onFail);
  // Opens the countdown panel when a chance can be used now, else fails the chance at once.
  // Nothing when there is no panel or it is already open.
  void Activate();
  void Activate(Action onChance, Action onFail);
  // The player asked to use a chance (see the header comment).
  void ChanceUse();
  // Takes one chance with no other effect (a paid continue).
  void DecreaseChancesConter();
  // Ends the offer without a chance: `_onFail`, a full budget again, the panel hidden.
  void ChanceFail();
  void ResetState();

  void Start() override;

 protected:
  void AwakeSingleton() override;

 private:
  void _SetChancesPerTry(int chances);
  void OnRemoteUpdated();
  void OnRewarded(bool rewarded);
  void HidePanel();
  void Log(const std::string& msg) const;

  int _chancesAvailable = 0;
  Action _onChance;
  Action _onFail;
  engine::Connection _remoteUpdated;
};
