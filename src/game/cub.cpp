/*
 * Drops a cub from where it was created to a random landing point, then layers it among the other
 * cubs. Start plays the sounds, sets the landing corners and launches the Fall coroutine, which
 * picks targetPos, moves the object on fixed steps and hands over to Land. Land snaps the cub to
 * targetPos before it calls ArrangeCubs, because the layering reads the final positions.
 */
#include "game/cub.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/world.h"
#include "platform/game_template.h"
#include "platform/platform.h"

namespace {

// A draw from [lo, hi], both ends included, from the World's generator.
float Draw(engine::World& world, float lo, float hi) {
  // The shift leaves 53 bits, as many as a double holds exactly; dividing by 2^53 - 1 makes both 0
  // and 1 reachable.
  const double unit = static_cast<double>(world.random()() >> 11) / static_cast<double>((uint64_t{1} << 53) - 1);
  return static_cast<float>(lo + (hi - lo) * unit);
}

// Walks depth-first under the first child only, so sprites on the cub itself or under its other
// children are not touched. Inactive branches are skipped whole, and a cub without children gives
// an empty list.
std::vector<engine::SpriteRenderer*> Sprites(const engine::GameObject& cub) {
  std::vector<engine::SpriteRenderer*> sprites;
  if (cub.children().empty()) return sprites;
  std::vector<const engine::GameObject*> open{cub.children().front()};
  while (!open.empty()) {
    const engine::GameObject* go = open.back();
    open.pop_back();
    if (!go->activeInHierarchy()) continue;
    for (engine::SpriteRenderer* s : go->GetComponents<engine::SpriteRenderer>()) sprites.push_back(s);
    // Pushed in reverse so that the stack pops the children in their own order.
    for (auto it = go->children().rbegin(); it != go->children().rend(); ++it) open.push_back(*it);
  }
  return sprites;
}

}  // namespace

// For a landing at (2, -3) this is 20 + 30 + 2 = 52. Over the landing area the values stay below
// 70 while landed orders start at about 270, so a falling cub is drawn behind the landed ones.
int Cub::FallOrder(engine::Vector3 landing) {
  return static_cast<int>(landing.x * 10 + (std::abs(landing.y * 10) + 2));
}

// For (2, -3) this is |-300 - 2| = 302; a lower landing point gives a larger order.
int Cub::LandedOrder(engine::Vector3 landing) { return static_cast<int>(std::abs(landing.y * 100 - landing.x)); }

int Cub::GetOrder() const { return LandedOrder(targetPos); }

engine::Transform& Cub::Place() {
  engine::Transform* t = GetComponent<engine::Transform>();
  return t ? *t : *gameObject()->AddComponent<engine::Transform>();
}

void Cub::Start() {
  platform::GameTemplate& game = world().platform().gameTemplate();
  const platform::SoundBank& sounds = game.sounds();
  game.PlayOneShot(sounds.pops);
  if (!sounds.babyVoices.empty()) {
    std::uniform_int_distribution<size_t> pick(0, sounds.babyVoices.size() - 1);
    game.PlayOneShot(sounds.babyVoices[pick(world().random())]);
  }
  // The lower bounds go first, as Draw expects, and both corners must be set before Fall starts
  // because it draws from them.
  randomPos = {engine::Vector3{0.9f, -3.5f, 0}, engine::Vector3{3.08f, -2.7f, 0}};
  StartCoroutine(Fall());
}

engine::Task Cub::Fall() {
  const double startTime = world().time();
  const engine::Vector3 start = Place().position;
  targetPos = {Draw(world(), randomPos[0].x, randomPos[1].x), Draw(world(), randomPos[0].y, randomPos[1].y), 0};
  const int order = FallOrder(targetPos);
  for (engine::SpriteRenderer* sprite : Sprites(*gameObject())) {
    sprite->sortingOrder = sprite->gameObject() == parachute ? order - 1 : order;
  }
  double progress = 0;
  // Progress comes from the time elapsed, not from summed steps, and is clamped so that a late
  // step cannot overshoot the target.
  while (progress < 1) {
    progress = (world().time() - startTime) / kFallSeconds;
    const float p = static_cast<float>(std::clamp(progress, 0.0, 1.0));
    Place().position = {start.x + (targetPos.x - start.x) * p, start.y + (targetPos.y - start.y) * p,
                        start.z + (targetPos.z - start.z) * p};
    co_await engine::WaitForFixedUpdate();
  }
  Land();
}

void Cub::Land() {
  if (anim) anim->SetTrigger("idle");
  if (shadow) shadow->SetActive(true);
  // Hidden before ArrangeCubs, so Sprites passes over the parachute and it keeps its falling
  // order.
  if (parachute) parachute->SetActive(false);
  engine::Transform& t = Place();
  t.position = targetPos;
  t.rotationZ = 0;
  ArrangeCubs();
}

void Cub::ArrangeCubs() {
  std::vector<Cub*> cubs = world().FindObjectsOfType<Cub>();
  std::stable_sort(cubs.begin(), cubs.end(), [](Cub* a, Cub* b) {
    return engine::PositionOf(*a->gameObject()).y < engine::PositionOf(*b->gameObject()).y;
  });
  const size_t n = cubs.size();
  for (size_t i = 0; i < n; ++i) {
    engine::Transform& t = cubs[i]->Place();
    // With three cubs the lowest gets 0.3, the next 0.2 and the highest 0.1. A cub still falling
    // writes its own z again on its next step.
    t.position.z = static_cast<float>(n - i) * 0.1f;
  }
  const int order = GetOrder();
  for (engine::SpriteRenderer* sprite : Sprites(*gameObject())) {
    sprite->sortingOrder = order + (sprite->gameObject()->name().find("body") != std::string::npos ? 1 : 0);
  }
}
