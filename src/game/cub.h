#pragma once
// A rescued cub: made by the game template where a cub bubble was freed, it drifts under its
// parachute to a random spot of the landing area at the bottom of the board in 2.1 s of game time
// (moved on the fixed steps, so it stands still while the time scale is 0), lands, and the landed
// cubs are layered again: lower cubs nearer and drawn in front.
//
// The object: a Transform; its first child holds the cub's sprites (SpriteRenderers) as its
// children, the parachute among them; a sprite whose object name contains "body" is drawn one
// step above the others once landed. Main thread only.

#include <array>

#include "engine/component.h"
#include "engine/task.h"
#include "engine/transform.h"
#include "engine/ui.h"

class Cub : public engine::Component {
 public:
  static constexpr double kFallSeconds = 2.1;

  engine::GameObject* shadow = nullptr;        // hidden while falling, shown once landed
  engine::GameObject* parachute = nullptr;     // shown while falling, hidden once landed
  engine::Animator* anim = nullptr;            // "idle" on landing
  std::array<engine::Vector3, 2> randomPos{};  // the landing area's corners, set at Start
  engine::Vector3 targetPos;

  // The landed sorting order of the landing point: floor(|y * 100 - x|).
  int GetOrder() const;
  // The sorting orders of a landing point's sprites: while falling floor(x * 10 + |y * 10| + 2)
  // (the parachute one less), once landed LandedOrder (body sprites one more).
  static int FallOrder(engine::Vector3 landing);
  static int LandedOrder(engine::Vector3 landing);

  void Start() override;

 private:
  engine::Task Fall();
  void Land();
  // Depths of every active cub by height, and this cub's landed sorting orders.
  void ArrangeCubs();
  engine::Transform& Place();
};
