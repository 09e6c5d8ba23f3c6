#include "ad_presentation/ui_rotate.h"

#include <cmath>

#include "engine/world.h"

void UIRotate::Awake() { rect = GetComponent<engine::RectTransform>(); }

void UIRotate::Update() {
  engine::RectTransform* r = rect.get();
  if (!r) return;
  // Kept within one turn so that a long session does not wear away the float's precision.
  r->localRotationZ = std::fmod(r->localRotationZ + speed * static_cast<float>(world().deltaTime()), 360.0f);
}
