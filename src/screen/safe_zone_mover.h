#pragma once
// Keeps a user-interface rectangle inside the screen's safe area. A rectangle anchored to the top
// edge moves down by the unsafe band at the top, once; any other rectangle is re-anchored and
// resized to cover the safe area. A tall screen (long side at least twice the short one) that
// reports no unsafe band gets an estimated band of 3.52 % of its long side.
//
// Aligns when it starts and again 1 s and 3 s of game time later (foundation/coroutines.h), so
// that a safe area the phone reports late is still taken. Main thread only.

#include "engine/component.h"
#include "engine/object.h"
#include "engine/screen.h"
#include "engine/ui.h"

class SafeZoneMover : public engine::Component {
 public:
  // Taken when the component wakes: its own rectangle, the rectangle of the nearest object up the
  // hierarchy (itself included) that carries a canvas scaler, and the vertical anchored position.
  engine::Ref<engine::RectTransform> r;
  engine::Ref<engine::RectTransform> canv;
  float startOffsetTop = 0;

  void Awake() override;
  void Start() override;

  void Align();

  // The estimated unsafe band of a tall screen, in screen pixels (0 for other screens).
  float GetOffsetEstimated() const;
  // Canvas units per screen pixel: the canvas's height over the screen's.
  float screenToRect() const;
  // The safe area in canvas units (see the .cpp for the estimate's use).
  float height() const;
  float width() const;
  float offsetBot() const;
  float offsetLeft() const;
  float offsetTop() const;
  // `offset` unless it is (nearly) 0; then the estimate when the screen is in `orientation`, else 0.
  float CheckOffset(float offset, engine::ScreenOrientation orientation) const;
};
