#pragma once
// The full-screen one-more-chance offer with its countdown: when enabled it fades in (the
// background group over `_transition1`, then the content group over `_transition2`, in game
// time), then counts `timeWait` seconds of game time down, emptying the counter image and showing
// the whole number floor((timeWait - t) / timerPerCounter) + 1 (11 down to 1 with the defaults);
// when the time runs out it gives up as the game-over button does. Disabling it stops the
// countdown without a result. It hides its own object when it is first woken, so it stays hidden
// until OneMoreChanceController::Activate. Main thread only.

#include "engine/component.h"
#include "engine/object.h"
#include "engine/task.h"
#include "engine/ui.h"

class OneMoreChancePanel final : public engine::Component {
 public:
  engine::Ref<engine::Image> _imageCounter;
  engine::Ref<engine::Text> _textCounter;  // optional
  float timeWait = 8;
  float timerPerCounter = 0.75f;
  engine::Ref<engine::CanvasGroup> _panelGroup;
  engine::Ref<engine::CanvasGroup> _panelInternalGroup;
  bool _isTransition = true;
  float _transition1 = 0.5f;
  float _transition2 = 0.2f;
  bool _isCounting = false;  // runtime: the countdown is running

  // The panel's buttons.
  void OnOneMoreChanceButtonClick();
  void OnGameOverButtonClick();

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  engine::Task Transition();
  engine::Task Counting();
  void ShowCounter(double t);
};
