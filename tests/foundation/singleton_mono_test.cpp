/*
 * Exercises SingletonMono through a small Service type: creation on first use, removal of
 * duplicates, lookup of an unregistered instance, cloning of a template, the pause in recreation
 * after a destruction, and the separation of worlds. Each test builds its own engine::World, and
 * instance() works on whichever world is current, so the world has to exist before the first call.
 * Time moves only through Step, which also carries out pending destructions. The order of Destroy,
 * Step and instance() is therefore what the teardown tests check.
 */
#include "foundation/singleton_mono.h"

#include <gtest/gtest.h>

#include "foundation/helper_mono.h"

namespace {

// Counts its set-up runs; `state` stands for whatever the service has built up.
class Service : public SingletonMono<Service> {
 public:
  int awakeSingletonCalls = 0;
  int state = 0;
  bool instanceAwokenBeforeReturn = false;

 protected:
  void AwakeSingleton() override { ++awakeSingletonCalls; }
};

// Asks for Service::instance in its OnDestroy, as teardown code does.
class AsksOnDestroy : public engine::Component {
 public:
  Service** seen = nullptr;
  // Writes through a pointer to the test's own variable, so the answer can still be read after
  // this component is gone.
  void OnDestroy() override { *seen = Service::instance(); }
};

}  // namespace

TEST(SingletonMono, FirstUseCreatesAnObjectNamedAfterTheTypeWithItsSetUpDone) {
  engine::World world;
  Service* s = Service::instance();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->gameObject()->name(), "Service");
  EXPECT_EQ(s->awakeSingletonCalls, 1) << "AwakeSingleton has run before instance returns";
  EXPECT_EQ(s->gameObject()->scene(), engine::SceneKind::Persistent);
  EXPECT_EQ(Service::instance(), s);
  EXPECT_EQ(world.FindObjectsOfType<Service>().size(), 1u);
}

TEST(SingletonMono, ADuplicateFromASecondSceneLoadDestroysItselfAndTheFirstKeepsItsState) {
  engine::World world;
  world.RegisterScene("map", [](engine::World& w) { w.CreateGameObject("Service")->AddComponent<Service>(); });
  world.LoadScene("map");
  Service* first = Service::instance();
  ASSERT_NE(first, nullptr);
  // Marks the first instance: a fresh copy would start with state 0.
  first->state = 42;
  world.Step();

  world.LoadScene("map");  // the scene brings its own copy again
  // Passing true includes inactive objects. The copy is already inactive but exists until the next
  // step, so two are found here.
  auto all = world.FindObjectsOfType<Service>(true);
  ASSERT_EQ(all.size(), 2u);
  // The search promises no order, so the copy is picked by comparing with the first.
  Service* duplicate = all[0] == first ? all[1] : all[0];
  EXPECT_FALSE(duplicate->gameObject()->activeSelf()) << "the copy deactivates itself";
  EXPECT_TRUE(duplicate->gameObject()->isDestroyPending());
  world.Step();
  EXPECT_EQ(world.FindObjectsOfType<Service>(true).size(), 1u);
  EXPECT_EQ(Service::instance(), first);
  EXPECT_EQ(first->state, 42);
  EXPECT_EQ(first->awakeSingletonCalls, 1);
}

TEST(SingletonMono, AnUnregisteredInstanceInTheSceneIsFoundNotCreated) {
  // Its creation hook does not register it, so only the scene search can find it.
  class Unregistered : public SingletonMono<Unregistered> {
   public:
    void Awake() override {}
  };
  engine::World world;
  Unregistered* placed = world.CreateGameObject("Holder")->AddComponent<Unregistered>();
  EXPECT_EQ(Unregistered::instance(), placed);
  EXPECT_EQ(world.FindObjectsOfType<Unregistered>().size(), 1u);
  EXPECT_EQ(placed->gameObject()->scene(), engine::SceneKind::Active) << "a found instance is not marked";
}

TEST(SingletonMono, AHeldTemplateIsClonedWhenNothingIsInTheScene) {
  engine::World world;
  engine::GameObject* tmpl = world.CreateTemplate("ServiceTemplate");
  // The 7 can only reach the instance by cloning, since a Service built from nothing has state 0.
  tmpl->AddComponent<Service>([](Service& s) { s.state = 7; });
  Service* s = Service::instance();
  ASSERT_NE(s, nullptr);
  EXPECT_NE(s->gameObject(), tmpl);
  EXPECT_EQ(s->state, 7);
  EXPECT_EQ(s->awakeSingletonCalls, 1);
  EXPECT_EQ(s->gameObject()->scene(), engine::SceneKind::Persistent);
}

TEST(SingletonMono, NoRecreationInTheFrameOfADestructionButInTheNext) {
  engine::World world;
  Service* s = Service::instance();
  // Starts non-null, so a null read later proves that OnDestroy ran and was refused an instance.
  Service* seenDuringTeardown = s;
  world.CreateGameObject("asker")->AddComponent<AsksOnDestroy>([&](AsksOnDestroy& a) { a.seen = &seenDuringTeardown; });
  world.Step();

  world.Destroy(s->gameObject());
  world.Destroy(world.Find("asker"));  // destroyed after the service, in the same frame
  world.Step();
  EXPECT_EQ(seenDuringTeardown, nullptr);
  EXPECT_EQ(world.FindObjectsOfType<Service>(true).size(), 0u) << "nothing was created in the teardown frame";
  EXPECT_EQ(Service::instance(), nullptr) << "still the frame's game time until the next step";

  // Moves game time past the recorded time of the destruction, which lets instance() create again.
  world.Step();
  Service* fresh = Service::instance();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->awakeSingletonCalls, 1);
}

TEST(SingletonMono, DestroyingADuplicateAlsoRecordsTheFrameTime) {
  engine::World world;
  Service* s = Service::instance();
  world.Step();
  world.CreateGameObject("dup")->AddComponent<Service>();  // destroys itself
  world.Destroy(s->gameObject());
  // The duplicate and the real instance both go in this one step, so the refusal below covers the
  // two together.
  world.Step();
  EXPECT_EQ(Service::instance(), nullptr);
  world.Step();
  EXPECT_NE(Service::instance(), nullptr);
}

TEST(SingletonMono, EachWorldHasItsOwnInstance) {
  engine::World a;
  Service* inA = Service::instance();
  engine::World b;  // now current
  Service* inB = Service::instance();
  EXPECT_NE(inA, inB);
  {
    // Makes the first world current for this block only; its instance must still be the one
    // created before the second world existed.
    engine::World::Scope scope(a);
    EXPECT_EQ(Service::instance(), inA);
  }
  EXPECT_EQ(&inB->world(), &b);
}

TEST(HelperMono, IsASingletonNamedAfterItself) {
  engine::World world;
  ASSERT_NE(HelperMono::instance(), nullptr);
  EXPECT_EQ(HelperMono::instance()->gameObject()->name(), "HelperMono");
}
