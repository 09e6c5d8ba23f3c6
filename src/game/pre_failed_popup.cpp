/*
 * Runs the popup that offers a revive for gems or for a rewarded video before the level is given
 * up. Awake wires the buttons and Start registers Revive with the one-more-chance controller. The
 * gem path calls Revive itself, while the video path reaches it through the controller's callback,
 * so both resume the board in the same way.
 */
#include "game/pre_failed_popup.h"

#include "engine/game_object.h"
#include "engine/world.h"
#include "foundation/qz_logger.h"
#include "game/one_more_chance_controller.h"
#include "platform/platform.h"

// Only the button references are copied; Awake makes the subscriptions and looks up the menu
// animation for each instance.
PreFailedPopup::PreFailedPopup(const PreFailedPopup& other)
    : Component(other),
      _buttonRewarded(other._buttonRewarded),
      _buttonContinue(other._buttonContinue),
      _buttonClose(other._buttonClose) {}

// Can be called repeatedly on one popup: an existing component is returned as it is. A button that
// is not found stays null, and Awake then leaves it unwired.
PreFailedPopup* PreFailedPopup::AttachTo(engine::GameObject& popup) {
  if (PreFailedPopup* there = popup.GetComponent<PreFailedPopup>()) return there;
  auto button = [&popup](const char* name) -> engine::Button* {
    engine::GameObject* child = popup.FindChild(name);
    return child ? child->GetComponent<engine::Button>() : nullptr;
  };
  // The buttons are filled in through the callback because Awake subscribes only to those already
  // set.
  return popup.AddComponent<PreFailedPopup>([&](PreFailedPopup& f) {
    f._buttonContinue = button("ButtonContinue");
    f._buttonRewarded = button("ButtonRewarded");
    f._buttonClose = button("ButtonClose");
  });
}

void PreFailedPopup::Awake() {
  _am = GetComponent<platform::MenuAnimationController>();
  if (_buttonContinue) _continueClicked = _buttonContinue->onClick.Subscribe([this] { OnClickContinuePlay(); });
  if (_buttonRewarded) {
    _rewardedClicked = _buttonRewarded->onClick.Subscribe([this] { OnClickShowRewardedAdsContinue(); });
  }
  if (_buttonClose) _closeClicked = _buttonClose->onClick.Subscribe([this] { OnClickClose(); });
}

void PreFailedPopup::Start() {
  OneMoreChanceController* controller = OneMoreChanceController::instance();
  if (!controller) return;
  // The controller outlives the popup: the revive goes nowhere once the popup has gone.
  engine::Ref<PreFailedPopup> self(this);
  // Replaces whatever callbacks were set before. The fail callback is empty, so a failed chance
  // only refills the budget and hides the countdown panel.
  controller->SetCallbacks(
      [self] {
        if (self) self->Revive();
      },
      {});
}

void PreFailedPopup::OnEnable() { ShowRewardedButton(); }

// Repeated every frame because the budget can change while the popup is open, for example through
// a remote update.
void PreFailedPopup::Update() { ShowRewardedButton(); }

void PreFailedPopup::ShowRewardedButton() {
  if (!_buttonRewarded || !_buttonRewarded->gameObject()) return;
  const OneMoreChanceController* controller = OneMoreChanceController::instance();
  // Depends on the budget alone, not on whether a video is loaded; without a controller the button
  // is hidden.
  _buttonRewarded->gameObject()->SetActive(controller && controller->isChanceAvailable());
}

void PreFailedPopup::OnClickContinuePlay() {
  platform::Platform& p = world().platform();
  if (!p.hasGameTemplate()) return;
  platform::GameTemplate& game = p.gameTemplate();
  game.PlayOneShot(game.sounds().click);
  const int price = game.reviveGemCost();
  // Holding exactly the price is enough. At a price of 10, a player with 9 gems is sent to the
  // shop and nothing is taken.
  if (game.gems() < price) {
    game.OpenCurrencyShop();
    return;
  }
  // The chance is taken and the revive runs only after the gems have really been spent.
  if (!game.SpendGems(price, "revive")) return;
  if (OneMoreChanceController* controller = OneMoreChanceController::instance()) controller->DecreaseChancesConter();
  Revive();
}

void PreFailedPopup::OnClickShowRewardedAdsContinue() {
  if (OneMoreChanceController* controller = OneMoreChanceController::instance()) controller->ChanceUse();
}

void PreFailedPopup::OnClickClose() {
  if (OneMoreChanceController* controller = OneMoreChanceController::instance()) controller->ChanceFail();
  if (_am) _am->CloseMenu();
}

void PreFailedPopup::Revive() {
  platform::Platform& p = world().platform();
  if (!p.hasGameTemplate()) return;
  platform::GameTemplate& game = p.gameTemplate();
  QzKit::QzDebug::Log("### REVIVE");
  // Raises the limit itself: 30 moves with 5 extra become 35. This comes before the status change
  // and the release of the board, so play resumes with the new moves in place.
  game.SetMovesLimit(game.movesLimit() + game.extraMovesAfterFail());
  game.SetGameStatus(platform::GameStatus::WaitingAfterPopupClosed);
  gameObject()->SetActive(false);
  game.SetBoardWaitForAnimation(false);
}
