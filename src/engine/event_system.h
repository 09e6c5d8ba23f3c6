#pragma once
// The user-interface event system's one question the game asks: is a pointer over a
// user-interface element? The elements are the Images marked `raycastTarget` on active objects
// under a screen-space Canvas, unless a CanvasGroup above them stops blocking raycasts; an
// element's screen rectangle follows its RectTransform chain up to the canvas (anchors, pivot,
// size, position and scale, in the canvas's units as its CanvasScaler sets them; rotations are
// not applied). Main thread only.

#include "engine/input.h"

namespace engine {

class World;

namespace EventSystem {
// The mouse pointer (for a touch screen, the simulated mouse).
constexpr int kMousePointer = -1;
// True when the pointer `pointerId` (kMousePointer, or the finger id of a current touch) is over
// a user-interface element; false for a finger id no current touch has.
bool IsPointerOverGameObject(World& world, int pointerId = kMousePointer);
// Whether `screenPoint` (pixels from the bottom-left corner) is over an element.
bool IsOverElement(World& world, Vector2 screenPoint);
}  // namespace EventSystem

}  // namespace engine
