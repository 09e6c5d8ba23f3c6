#pragma once
// The component on the template's pre-failed popup: it shows the rewarded button while a chance
// is available (OneMoreChanceController), and answers the popup's three buttons:
//   pay gems (OnClickContinuePlay)   the click sound; too few gems for the level's revive price
//                                    opens the currency shop and takes nothing; else the price
//                                    is spent, one chance taken, and the level revived
//   watch a video (OnClickShowRewardedAdsContinue)   the controller's ChanceUse; a reward revives
//   give up (OnClickClose)           the controller's ChanceFail, then the template's menu
//                                    animation controller closes the popup
// Revive: "### REVIVE" through QzDebug, the moves limit raised by the level's extra moves after a
// failure, the template's status set to waiting-after-a-popup-closed (13), the popup's object
// deactivated and the board's wait-for-animation flag cleared, so that play goes on.
//
// `_buttonContinue` and `_buttonClose` are the popup's wiring of the other two buttons (set by
// the scene with `_buttonRewarded`); the component listens to the three buttons' clicks from its
// creation while it lives. Without a game template the buttons do nothing. Main thread only.

#include "engine/component.h"
#include "engine/event.h"
#include "engine/object.h"
#include "engine/ui.h"
#include "platform/game_template.h"

class PreFailedPopup final : public engine::Component {
 public:
  PreFailedPopup() = default;
  // Copies the scene references; the copy listens from its own creation.
  PreFailedPopup(const PreFailedPopup& other);

  // Adds the component to the template's pre-failed popup `popup`, wired to its button children
  // (see platform::GameTemplate::preFailedPopup); the one already there when it has one.
  static PreFailedPopup* AttachTo(engine::GameObject& popup);

  engine::Ref<engine::Button> _buttonRewarded;
  engine::Ref<engine::Button> _buttonContinue;
  engine::Ref<engine::Button> _buttonClose;
  // Taken from the popup's own object when the component is created.
  engine::Ref<platform::MenuAnimationController> _am;

  void OnClickContinuePlay();
  void OnClickShowRewardedAdsContinue();
  void OnClickClose();

  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void Update() override;

 private:
  void ShowRewardedButton();
  void Revive();

  engine::Connection _continueClicked;
  engine::Connection _rewardedClicked;
  engine::Connection _closeClicked;
};
