// Rescued cubs falling to the landing area and the level targets that count them: the fall's
// length in game time, its standstill at time scale 0, the sorting orders while falling and once
// landed, the depths of several landed cubs; the targets of the three goal kinds; the ball that
// follows a destroyed breakable ball; the level counter that keeps its first instance.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/transform.h"
#include "game/cub.h"
#include "game/item_kind.h"
#include "game/level_components.h"
#include "game/target_manager.h"
#include "sim/device.h"

namespace {

// Plain pointers to objects that the world owns, so they are valid only while the device that made
// them lives.
struct CubParts {
  engine::GameObject* object;
  Cub* cub;
  engine::Animator* anim;
  engine::SpriteRenderer* body;
  engine::SpriteRenderer* head;
  engine::SpriteRenderer* parachute;
  engine::GameObject* shadow;
  // The first animator trigger is fired on landing, so an empty list means the cub is still
  // falling.
  bool landed() const { return !anim->triggers.empty(); }
  engine::Vector3 position() const { return object->GetComponent<engine::Transform>()->position; }
};

// A cub as the template makes it: sprites under the first child, the parachute among them, a
// hidden shadow.
CubParts MakeCub(engine::World& world, engine::Vector3 at) {
  CubParts p{};
  p.object = world.CreateGameObject("Cub");
  p.object->AddComponent<engine::Transform>()->position = at;
  p.anim = p.object->AddComponent<engine::Animator>();
  engine::GameObject* sprites = world.CreateGameObject("Sprites");
  // Parented before the shadow, which keeps the sprites the first child.
  sprites->SetParent(p.object);
  auto sprite = [&](const char* name) {
    engine::GameObject* go = world.CreateGameObject(name);
    go->SetParent(sprites);
    return go->AddComponent<engine::SpriteRenderer>();
  };
  p.body = sprite("cub_body");
  p.head = sprite("head");
  p.parachute = sprite("parachute");
  p.shadow = world.CreateGameObject("shadow");
  p.shadow->SetParent(p.object);
  // Hidden at first, so that finding it active later proves the landing showed it.
  p.shadow->SetActive(false);
  // Added last, because its initialiser points to parts that must exist by then.
  p.cub = p.object->AddComponent<Cub>([&](Cub& c) {
    c.shadow = p.shadow;
    c.parachute = p.parachute->gameObject();
    c.anim = p.anim;
  });
  return p;
}

// Game time from the cub's start to its landing.
double FallTime(engine::World& world, const CubParts& cub) {
  world.Step();  // Start: the fall begins
  // Taken after the step that starts the fall. The loop below gives up ten seconds later, so a cub
  // that never lands fails the caller's check instead of hanging the test.
  const double start = world.time();
  while (!cub.landed() && world.time() < start + 10) world.Step();
  return world.time() - start;
}

TEST(Cub, TheFallTakesTwoPointOneSecondsWhateverItsLength) {
  // The first start lies inside the landing area, less than 1.3 units from any target; the second
  // is roughly 48 units away. Both must take the same time.
  for (const engine::Vector3 from : {engine::Vector3{2, -3, 0}, engine::Vector3{-20, 40, 0}}) {
    sim::Device device;
    CubParts cub = MakeCub(device.world(), from);
    // The tolerance is a little over two frames of 1/60 second, as landing is only noticed at
    // whole steps.
    EXPECT_NEAR(FallTime(device.world(), cub), Cub::kFallSeconds, 0.04) << from.x;
    // A cub that lands alone gets the first depth step, 0.1.
    EXPECT_EQ(cub.position(), (engine::Vector3{cub.cub->targetPos.x, cub.cub->targetPos.y, 0.1f}));
    EXPECT_EQ(cub.anim->triggers, (std::vector<std::string>{"idle"}));
    EXPECT_TRUE(cub.shadow->activeSelf());
    EXPECT_FALSE(cub.parachute->gameObject()->activeSelf());
  }
}

TEST(Cub, StartsWithThePopsAndOneBabyVoiceAndLandsInsideTheArea) {
  sim::Device device;
  CubParts cub = MakeCub(device.world(), {0, 3, 0});
  device.world().Step();
  const std::vector<std::string>& played = device.gameTemplate().played();
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[0], "pops");
  const auto& voices = device.gameTemplate().sounds().babyVoices;
  // Which voice plays is not fixed, so any one from the list passes.
  EXPECT_NE(std::find(voices.begin(), voices.end(), played[1]), voices.end());
  const engine::Vector3 t = cub.cub->targetPos;
  EXPECT_TRUE(t.x >= 0.9f && t.x <= 3.08f && t.y >= -3.5f && t.y <= -2.7f) << t.x << ", " << t.y;
}

TEST(Cub, StandsStillWhileGameTimeDoes) {
  sim::Device device;
  engine::World& world = device.world();
  CubParts cub = MakeCub(world, {0, 3, 0});
  world.RunFrames(10);
  const engine::Vector3 midway = cub.position();
  world.set_timeScale(0);
  // Five seconds is more than twice the whole fall, so a fall that ignored the time scale would
  // end here.
  world.StepSeconds(5);
  EXPECT_EQ(cub.position(), midway);
  EXPECT_FALSE(cub.landed());
  world.set_timeScale(1);
  // Enough for the full 2.1 seconds, even without the ten frames already fallen.
  world.StepSeconds(2.2);
  EXPECT_TRUE(cub.landed());
}

TEST(Cub, SortingOrdersWhileFallingAndLanded) {
  // Both functions are static and depend on the position passed in, so they can be checked without
  // a cub: the same point gives 42 during the fall and 301 after it.
  EXPECT_EQ(Cub::FallOrder({1.0f, -3.0f, 0}), 42);
  EXPECT_EQ(Cub::LandedOrder({1.0f, -3.0f, 0}), 301);

  sim::Device device;
  CubParts cub = MakeCub(device.world(), {0, 3, 0});
  device.world().Step();
  // Worked out from the landing point, which is already chosen after the first step, and not from
  // where the cub is now.
  const int falling = Cub::FallOrder(cub.cub->targetPos);
  EXPECT_EQ(cub.body->sortingOrder, falling);
  EXPECT_EQ(cub.head->sortingOrder, falling);
  // One lower than the body and head, which keeps the parachute behind them.
  EXPECT_EQ(cub.parachute->sortingOrder, falling - 1);
  device.world().StepSeconds(2.5);
  ASSERT_TRUE(cub.landed());
  EXPECT_EQ(cub.cub->GetOrder(), Cub::LandedOrder(cub.cub->targetPos));
  EXPECT_EQ(cub.head->sortingOrder, cub.cub->GetOrder());
  // After landing the body moves one above the head, while in the fall the two were equal.
  EXPECT_EQ(cub.body->sortingOrder, cub.cub->GetOrder() + 1);
}

TEST(Cub, LandedCubsAreLayeredByHeightLowestNearest) {
  sim::Device device;
  engine::World& world = device.world();
  std::vector<CubParts> cubs;
  for (int i = 0; i < 3; ++i) {
    cubs.push_back(MakeCub(world, {0, 3, 0}));
    // Staggers the cubs, so each one lands while others are falling or already down.
    world.StepSeconds(0.5);
  }
  world.StepSeconds(3);
  // Landing points are not known in advance, so the cubs are put in order of height before their
  // depths are compared.
  std::sort(cubs.begin(), cubs.end(),
            [](const CubParts& a, const CubParts& b) { return a.position().y < b.position().y; });
  // The heights must differ strictly, since with a tie the expected depths below would not be
  // settled.
  ASSERT_TRUE(cubs[0].position().y < cubs[1].position().y && cubs[1].position().y < cubs[2].position().y);
  // Depth grows by 0.1 from the highest cub to the lowest: with three landed, the highest has 0.1
  // and the lowest 0.3.
  EXPECT_FLOAT_EQ(cubs[0].position().z, 0.3f);
  EXPECT_FLOAT_EQ(cubs[1].position().z, 0.2f);
  EXPECT_FLOAT_EQ(cubs[2].position().z, 0.1f);
}

TEST(TargetManager, OnlyARescueLevelHasATargetToCount) {
  struct Case {
    TargetType type;
    bool hasTarget;
  };
  for (const Case c :
       {Case{TargetType::Top, false}, Case{TargetType::Round, false}, Case{TargetType::RescuePets, true}}) {
    engine::World world;
    // Has to listen before the manager is built, because the message about missing cubs comes from
    // its constructor.
    engine::LogCapture log(world.log());
    TargetManager manager(c.type);
    EXPECT_EQ(manager.GetTarget(), c.type);
    EXPECT_EQ(manager.target != nullptr, c.hasTarget);
    EXPECT_EQ(log.Contains("Please add some cubs to the level!"), !c.hasTarget);
    // Without a target these two calls change nothing, so the count stays 0 and the level never
    // completes; with one, 5 of 5 completes it.
    manager.SetTotalTargetCount(5);
    manager.AddTargetCount(5);
    EXPECT_EQ(manager.CheckTargetComplete(), c.hasTarget);
    EXPECT_EQ(manager.GetTargetCount(), c.hasTarget ? 5 : 0);
  }
}

TEST(TargetManager, ACubTargetCompletesWhenTheCountReachesTheTotalAndNegativeStepsLowerIt) {
  engine::World world;
  TargetManager manager(TargetType::RescuePets);
  manager.SetTotalTargetCount(5);
  manager.AddTargetCount(3);
  EXPECT_FALSE(manager.CheckTargetComplete());
  manager.AddTargetCount(2);
  EXPECT_TRUE(manager.CheckTargetComplete());
  manager.AddTargetCount(-1);
  EXPECT_EQ(manager.GetTargetCount(), 4);
  EXPECT_FALSE(manager.CheckTargetComplete());
  // Takes the count from 4 to 7, past the total of 5: completion means reaching the total or more,
  // not matching it exactly.
  manager.AddTargetCount(3);
  EXPECT_TRUE(manager.CheckTargetComplete());
  EXPECT_EQ(manager.GetTotalTargetCount(), 5);
}

TEST(ItemKind, TheNextBallAfterDestroyIsTheTemplatesKindAtItsIndex) {
  sim::Device device;
  // ItemKind is given no world, so the device's world is made current for its look-up of the
  // template.
  engine::World::Scope scope(device.world());
  ItemKind breakable(nullptr, ItemColor::Unbreakable, ItemTypes::Breakable);
  EXPECT_EQ(breakable.score, 10);
  breakable.appearBallAfterDestroyNum = 2;
  const ItemKind next = breakable.GetNextBallAfterDestroy();
  EXPECT_EQ(next.color, ItemColor::RED);  // the template's third kind
  EXPECT_EQ(next.itemType, ItemTypes::Simple);

  engine::LogCapture log(device.world().log());
  // The index counts from zero, so 0 to 5 are valid and 6 is the first one out of range.
  breakable.appearBallAfterDestroyNum = 6;  // the template has six kinds
  const ItemKind none = breakable.GetNextBallAfterDestroy();
  EXPECT_EQ(static_cast<int>(none.color), 0);
  EXPECT_TRUE(log.Contains("no ball kind 6"));
  EXPECT_EQ(PowerupName(Powerups::TRIPLE), "TRIPLE");
}

TEST(LevelCounter, TheFirstInstanceStaysAcrossSceneLoadsAndLaterOnesGo) {
  engine::World world;
  world.RegisterScene("map", [](engine::World& w) { w.CreateGameObject("Counter")->AddComponent<LevelCounter>(); });
  world.LoadScene("map");
  world.Step();
  LevelCounter* first = LevelCounter::THIS();
  ASSERT_NE(first, nullptr);
  // A value no scene load would produce, so finding it again shows that the second counter did not
  // reset the count.
  LevelCounter::levelsCounted() = 7;
  world.LoadScene("map");
  // Gives the second counter time to remove itself before the search.
  world.RunFrames(2);
  EXPECT_EQ(LevelCounter::THIS(), first);
  EXPECT_EQ(world.FindObjectsOfType<LevelCounter>().size(), 1u);
  EXPECT_EQ(LevelCounter::levelsCounted(), 7);
}

}  // namespace
