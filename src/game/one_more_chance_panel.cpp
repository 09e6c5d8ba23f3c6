/*
 * Plays the offer as one chain of coroutines started at each enabling: Transition fades the two
 * groups in and then awaits Counting, or Counting starts directly. The buttons and the timeout
 * only report to the controller, which decides the outcome and hides the panel. Clearing
 * _isCounting is the signal that ends a countdown without an outcome.
 */
#include "game/one_more_chance_panel.h"

#include <cmath>
#include <string>

#include "engine/game_object.h"
#include "engine/world.h"
#include "game/one_more_chance_controller.h"

namespace {

// `t` of `length` as a fraction; a length of 0 or less is over at once.
float Fraction(double t, float length) { return length > 0 ? static_cast<float>(t / length) : 1.0f; }

}  // namespace

void OneMoreChancePanel::Awake() { gameObject()->SetActive(false); }

void OneMoreChancePanel::OnEnable() { StartCoroutine(_isTransition ? Transition() : Counting()); }

void OneMoreChancePanel::OnDisable() { _isCounting = false; }

void OneMoreChancePanel::OnOneMoreChanceButtonClick() {
  if (OneMoreChanceController* controller = OneMoreChanceController::instance()) controller->ChanceUse();
}

void OneMoreChancePanel::OnGameOverButtonClick() {
  if (OneMoreChanceController* controller = OneMoreChanceController::instance()) controller->ChanceFail();
}

engine::Task OneMoreChancePanel::Transition() {
  // Locks the content until Counting unlocks it, so its buttons cannot be used during the fade.
  // The alphas and the counter are reset because an earlier showing leaves them at their end
  // values.
  if (_panelInternalGroup) _panelInternalGroup->interactable = false;
  if (_panelGroup) _panelGroup->alpha = 0;
  if (_panelInternalGroup) _panelInternalGroup->alpha = 0;
  if (_imageCounter) _imageCounter->fillAmount = 1;
  double t = 0;
  while (t <= _transition1) {
    if (_panelGroup) _panelGroup->alpha = Fraction(t, _transition1);
    co_await engine::NextFrame();
    t += world().deltaTime();
  }
  // The last pass of the loop may stop short of 1, say at 0.49 of 0.5 s, so the end value is
  // written here.
  if (_panelGroup) _panelGroup->alpha = 1;
  t = 0;
  while (t <= _transition2) {
    if (_panelInternalGroup) _panelInternalGroup->alpha = Fraction(t, _transition2);
    co_await engine::NextFrame();
    t += world().deltaTime();
  }
  co_await Counting();
}

engine::Task OneMoreChancePanel::Counting() {
  // Set again here because without the transition nothing else makes the groups visible.
  if (_panelGroup) _panelGroup->alpha = 1;
  if (_panelInternalGroup) {
    _panelInternalGroup->alpha = 1;
    _panelInternalGroup->interactable = true;
  }
  _isCounting = true;
  double t = 0;
  while (t <= timeWait) {
    // The flag may have been cleared during the wait for the frame.
    if (!_isCounting) co_return;
    if (_imageCounter) _imageCounter->fillAmount = 1 - Fraction(t, timeWait);
    co_await engine::NextFrame();
    t += world().deltaTime();
    ShowCounter(t);
  }
  if (_isCounting) OnGameOverButtonClick();
}

void OneMoreChancePanel::ShowCounter(double t) {
  if (!_textCounter) return;
  // Truncated toward zero; a step of 0 or less shows the seconds left.
  const double steps = timerPerCounter > 0 ? (timeWait - t) / timerPerCounter : timeWait - t;
  // With the defaults, t = 0 gives 8 / 0.75 = 10.67, shown as 11. A last frame at t = 8.05 gives
  // -0.07, which truncates to 0 and still shows 1 where rounding down would show 0. The limits
  // keep the conversion to an integer in range.
  const double whole = std::trunc(std::fmax(-1e9, std::fmin(1e9, steps)));
  _textCounter->text = std::to_string(static_cast<long long>(whole) + 1);
}
