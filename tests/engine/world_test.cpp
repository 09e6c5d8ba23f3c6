/*
 * Exercises an engine world from outside: the order of component hooks, activation and deferred
 * destruction, lookup, templates, scenes, messages, time and the log. Many lifecycle tests attach
 * recorders that append a label and hook name to a journal vector owned by the test, then step the
 * world by chosen amounts and compare the journal. Awake, OnEnable and OnDisable can run inside
 * the call that causes them, while Start and the frame hooks need a Step, so tests often clear the
 * journal between phases. Where fixed steps would clutter the journal, a fixed delta of 0 turns
 * them off before the first step.
 */
#include "engine/world.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "test_support.h"

using engine::GameObject;
using engine::World;
using testing_support::Recorder;

namespace {

// The callback runs before Awake, so pointer and label are already in place for the first entry.
// The journal is held by address and still belongs to the caller.
Recorder* AddRecorder(GameObject* go, std::vector<std::string>& journal, std::string label = "r") {
  return go->AddComponent<Recorder>([&](Recorder& r) {
    r.journal = &journal;
    r.label = std::move(label);
  });
}

// A component with no per-frame hooks must not be in any per-frame list.
class Inert : public engine::Component {
 public:
  int value = 0;
};

class Counter : public engine::Component {
 public:
  int updates = 0;
  void Update() override { ++updates; }
};

class Thrower : public engine::Component {
 public:
  void Update() override { throw std::runtime_error("boom"); }
};

}  // namespace

TEST(WorldLifecycle, HooksRunInTheEngineOrder) {
  World world;
  std::vector<std::string> journal;
  AddRecorder(world.CreateGameObject("a"), journal);
  EXPECT_EQ(journal, (std::vector<std::string>{"r.Awake", "r.OnEnable"}));
  journal.clear();

  world.Step(0.02);  // exactly one fixed step
  EXPECT_EQ(journal, (std::vector<std::string>{"r.Start", "r.FixedUpdate", "r.Update", "r.LateUpdate"}))
      << "Start comes before the first fixed step's hooks run for the component";
}

TEST(WorldLifecycle, StartPrecedesFirstUpdateAndFixedStepsFollowGameTime) {
  World world;
  std::vector<std::string> journal;
  AddRecorder(world.CreateGameObject("a"), journal);
  journal.clear();
  world.Step(0.05);  // two fixed steps of 0.02 (0.04), the rest carries over
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "r.FixedUpdate"), 2);
  world.Step(0.01);  // 0.06 in all: a third fixed step
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "r.FixedUpdate"), 3);
  world.set_timeScale(0);
  // A frame still runs at time scale 0: Update is called a third time, though this whole second
  // adds no fixed step.
  world.Step(1.0);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "r.FixedUpdate"), 3) << "no fixed steps while time stands";
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "r.Update"), 3);
}

TEST(WorldLifecycle, DestructionIsDeferredToTheEndOfTheFrame) {
  World world;
  world.set_fixedDeltaTime(0);  // no fixed steps in the journal
  std::vector<std::string> journal;
  GameObject* go = world.CreateGameObject("a");
  AddRecorder(go, journal);
  // The Ref turns false by itself when the object goes, which the raw pointer can't show.
  engine::Ref<GameObject> ref(go);
  world.Step();
  journal.clear();

  world.Destroy(go);
  EXPECT_TRUE(ref) << "still there until the end of the frame";
  EXPECT_TRUE(journal.empty());
  world.Step();
  EXPECT_FALSE(ref);
  // The object marked for destruction first goes through a whole frame with Update and LateUpdate,
  // and only then gets OnDisable and OnDestroy.
  EXPECT_EQ(journal, (std::vector<std::string>{"r.Update", "r.LateUpdate", "r.OnDisable", "r.OnDestroy"}));
  EXPECT_EQ(world.Find("a"), nullptr);
}

TEST(WorldLifecycle, DestroyingAParentTakesItsChildrenAndAComponentGoesAlone) {
  World world;
  std::vector<std::string> journal;
  GameObject* parent = world.CreateGameObject("parent");
  GameObject* child = world.CreateGameObject("child");
  child->SetParent(parent);
  engine::Ref<GameObject> childRef(child);
  Recorder* a = AddRecorder(parent, journal, "a");
  engine::Ref<Recorder> aRef(a);
  AddRecorder(parent, journal, "b");
  world.Step();

  // Naming the component instead of its object removes that recorder alone; the object, its child
  // and recorder b stay.
  world.Destroy(a);
  world.Step();
  EXPECT_FALSE(aRef);
  EXPECT_TRUE(childRef);
  EXPECT_NE(parent->GetComponent<Recorder>(), nullptr) << "b stays";

  journal.clear();
  world.Destroy(parent);
  world.Step();
  // The raw child pointer must not be used after this step, so the check goes through the Ref.
  EXPECT_FALSE(childRef);
  EXPECT_EQ(journal.back(), "b.OnDestroy");
}

TEST(WorldLifecycle, DeactivationDisablesTheSubtreeAndAwakeWaitsForActivation) {
  World world;
  std::vector<std::string> journal;
  GameObject* parent = world.CreateGameObject("parent");
  GameObject* child = world.CreateGameObject("child");
  child->SetParent(parent);
  parent->SetActive(false);
  // The child's own flag stays true; its inactive parent alone holds Awake back. The postponed
  // Awake and OnEnable then run inside the parent's SetActive(true), before any step.
  AddRecorder(child, journal, "c");
  EXPECT_TRUE(journal.empty()) << "no Awake on an inactive object";
  EXPECT_TRUE(child->activeSelf());
  EXPECT_FALSE(child->activeInHierarchy());

  parent->SetActive(true);
  EXPECT_EQ(journal, (std::vector<std::string>{"c.Awake", "c.OnEnable"}));
  world.Step();
  journal.clear();
  parent->SetActive(false);
  EXPECT_EQ(journal, (std::vector<std::string>{"c.OnDisable"}));
  world.Step();
  EXPECT_EQ(journal, (std::vector<std::string>{"c.OnDisable"})) << "no Update while inactive";
}

TEST(WorldLifecycle, DisabledComponentGetsNoUpdateAndStartWaitsUntilEnabled) {
  World world;
  world.set_fixedDeltaTime(0);  // no fixed steps in the journal
  std::vector<std::string> journal;
  Recorder* r = world.CreateGameObject("a")->AddComponent<Recorder>([&](Recorder& rec) {
    rec.journal = &journal;
    // The callback comes before the first hooks. Awake runs all the same because the object is
    // active, while OnEnable and Start are held back until the component is enabled.
    rec.set_enabled(false);
  });
  EXPECT_EQ(journal, (std::vector<std::string>{"r.Awake"}));
  world.Step();
  EXPECT_EQ(journal.size(), 1u);
  r->set_enabled(true);
  world.Step();
  EXPECT_EQ(journal, (std::vector<std::string>{"r.Awake", "r.OnEnable", "r.Start", "r.Update", "r.LateUpdate"}));
}

TEST(WorldLifecycle, ComponentAddedDuringUpdateStartsNextFrame) {
  World world;
  world.set_fixedDeltaTime(0);  // no fixed steps in the journal
  std::vector<std::string> journal;
  struct Spawner : engine::Component {
    std::vector<std::string>* journal = nullptr;
    bool done = false;
    void Update() override {
      // Update runs in both steps, and a second spawn would add its own entries to the journal.
      if (done) return;
      done = true;
      // Awake and OnEnable run inside this call, in the middle of frame 1. Start waits for frame 2
      // and holds the frame hooks back with it.
      AddRecorder(world().CreateGameObject("spawned"), *journal, "s");
    }
  };
  world.CreateGameObject("spawner")->AddComponent<Spawner>([&](Spawner& s) { s.journal = &journal; });
  world.Step();
  EXPECT_EQ(journal, (std::vector<std::string>{"s.Awake", "s.OnEnable"})) << "no LateUpdate before Start";
  world.Step();
  EXPECT_EQ(journal, (std::vector<std::string>{"s.Awake", "s.OnEnable", "s.Start", "s.Update", "s.LateUpdate"}));
}

TEST(WorldLifecycle, OnlyComponentsWithAnUpdateAreCalled) {
  World world;
  GameObject* go = world.CreateGameObject("a");
  go->AddComponent<Inert>();
  auto* counter = go->AddComponent<Counter>();
  world.RunFrames(3);
  EXPECT_EQ(counter->updates, 3);
  // The type's update entry is null for a class that inherits Update unchanged and set for one
  // that overrides it, so adding an override is enough to get a component called.
  EXPECT_EQ(engine::ComponentTypeOf<Inert>().update, nullptr);
  EXPECT_NE(engine::ComponentTypeOf<Counter>().update, nullptr);
}

TEST(WorldLifecycle, AnExceptionInAHookIsLoggedAndOthersStillRun) {
  World world;
  engine::LogCapture log(world.log());
  world.CreateGameObject("t")->AddComponent<Thrower>();
  auto* counter = world.CreateGameObject("c")->AddComponent<Counter>();
  world.RunFrames(2);
  EXPECT_EQ(counter->updates, 2);
  // Two frames give two lines, so a component that throws is not switched off after its first
  // failure. It was also created before the counter, whose two updates show that the frame goes on
  // past the error.
  EXPECT_EQ(log.Count("Exception in Thrower.Update: boom"), 2u);
}

TEST(WorldLifecycle, PauseFocusAndQuitReachActiveComponents) {
  World world;
  std::vector<std::string> journal;
  AddRecorder(world.CreateGameObject("on"), journal, "on");
  GameObject* off = world.CreateGameObject("off");
  AddRecorder(off, journal, "off");
  off->SetActive(false);
  world.Step();
  journal.clear();

  world.SetPaused(true);
  world.SetFocus(false);
  world.Quit();
  // The inactive object gets no pause, focus or quit, and no second OnDisable, since it was
  // disabled earlier. It did wake before that, so it still gets OnDestroy. Called between frames,
  // Quit tears everything down before it returns.
  EXPECT_EQ(journal, (std::vector<std::string>{"on.Pause(true)", "on.Focus(false)", "on.Quit", "on.OnDisable",
                                               "on.OnDestroy", "off.OnDestroy"}));
  EXPECT_TRUE(world.application().quitRequested);
  journal.clear();
  world.Step();
  EXPECT_TRUE(journal.empty()) << "nothing runs after quitting";
}

TEST(WorldLifecycle, QuitAskedDuringAFrameHappensAtItsEnd) {
  World world;
  std::vector<std::string> journal;
  struct Quitter : engine::Component {
    void Update() override { world().Quit(); }
  };
  world.CreateGameObject("q")->AddComponent<Quitter>();
  AddRecorder(world.CreateGameObject("r"), journal);
  world.Step();
  // Here Quit was called from inside Update. The recorder's last entry shows that the objects were
  // torn down before the same Step returned.
  EXPECT_TRUE(world.hasQuit());
  EXPECT_EQ(journal.back(), "r.OnDestroy");
}

TEST(WorldLookup, FindsByTypeAndNameWithTheRightScope) {
  World world;
  GameObject* active = world.CreateGameObject("active");
  active->AddComponent<Inert>([](Inert& i) { i.value = 1; });
  GameObject* inactive = world.CreateGameObject("inactive");
  inactive->AddComponent<Inert>([](Inert& i) { i.value = 2; });
  inactive->SetActive(false);
  GameObject* tmpl = world.CreateTemplate("template");
  tmpl->AddComponent<Inert>([](Inert& i) { i.value = 3; });

  EXPECT_EQ(world.FindObjectOfType<Inert>()->value, 1);
  // The scope widens one kind at a time: active objects give 1, inactive ones make it 2, and
  // templates make it 3.
  EXPECT_EQ(world.FindObjectsOfType<Inert>().size(), 1u);
  EXPECT_EQ(world.FindObjectsOfType<Inert>(true).size(), 2u);
  EXPECT_EQ(world.FindObjectsOfTypeAll<Inert>().size(), 3u);
  EXPECT_EQ(world.Find("active"), active);
  EXPECT_EQ(world.Find("inactive"), nullptr);
  EXPECT_EQ(world.Find("template"), nullptr);
  EXPECT_EQ(world.FindObjectOfType<Counter>(), nullptr);
}

TEST(WorldLookup, TemplatesAreNeverWokenButTheirClonesAre) {
  World world;
  std::vector<std::string> journal;
  GameObject* tmpl = world.CreateTemplate("t");
  GameObject* child = world.CreateGameObject("child");
  // A child made as an ordinary object joins the template by being put under it, so a clone has to
  // contain a copy of it.
  child->SetParent(tmpl);
  AddRecorder(tmpl, journal, "t");
  tmpl->AddComponent<Inert>([](Inert& i) { i.value = 7; });
  world.Step();
  EXPECT_TRUE(journal.empty());

  GameObject* clone = world.Instantiate(*tmpl);
  // The clone's recorder carries the copied journal pointer and label, so its entries land in the
  // same vector.
  EXPECT_EQ(journal, (std::vector<std::string>{"t.Awake", "t.OnEnable"}));
  EXPECT_NE(clone, tmpl);
  EXPECT_EQ(clone->name(), "t");
  EXPECT_EQ(clone->GetComponent<Inert>()->value, 7) << "fields are copied";
  // ASSERT ends the test here if the child is absent, since the next line indexes the vector.
  ASSERT_EQ(clone->children().size(), 1u);
  EXPECT_EQ(clone->children()[0]->name(), "child");
  EXPECT_NE(clone->GetComponent<Inert>()->instanceId(), tmpl->GetComponent<Inert>()->instanceId());
  // This counts the clone alone; the template still holds an Inert but lies outside the search.
  EXPECT_EQ(world.FindObjectsOfType<Inert>().size(), 1u);
}

TEST(WorldScenes, LoadingASceneKeepsOnlyPersistentObjects) {
  World world;
  int built = 0;
  world.RegisterScene("map", [&](World& w) {
    ++built;
    w.CreateGameObject("map object");
  });
  world.RegisterScene("game", [&](World& w) { w.CreateGameObject("game object"); });
  world.LoadScene("map");
  EXPECT_EQ(world.activeSceneName(), "map");
  GameObject* keeper = world.CreateGameObject("keeper");
  GameObject* keeperChild = world.CreateGameObject("keeper child");
  keeperChild->SetParent(keeper);
  world.DontDestroyOnLoad(keeperChild);  // marks the whole hierarchy, through its root
  world.Step();

  struct Loader : engine::Component {
    void Update() override {
      // The load is requested in the middle of a frame, from a component of the scene being
      // replaced, unlike the call between frames above.
      if (!done) world().LoadScene("game");
      done = true;
    }
    bool done = false;
  };
  world.CreateGameObject("loader")->AddComponent<Loader>();
  world.Step();
  EXPECT_EQ(world.activeSceneName(), "game");
  EXPECT_EQ(world.Find("map object"), nullptr);
  EXPECT_NE(world.Find("game object"), nullptr);
  // The same pointers as before the load: kept objects are carried over, not rebuilt. The count of
  // 1 below shows that loading game did not run the builder of map again.
  EXPECT_EQ(world.Find("keeper"), keeper);
  EXPECT_EQ(world.Find("keeper child"), keeperChild);
  EXPECT_EQ(built, 1);

  engine::LogCapture log(world.log());
  world.LoadScene("nowhere");
  EXPECT_TRUE(log.Contains("Scene 'nowhere' couldn't be loaded"));
  EXPECT_EQ(world.activeSceneName(), "game");
}

TEST(WorldMessages, SendMessageReachesRegisteredHandlers) {
  World world;
  struct Receiver : engine::Component {
    std::vector<std::string> got;
    void Awake() override {
      // Registering in Awake makes the handler ready as soon as AddComponent returns, so the test
      // can send without stepping the world.
      RegisterMessage("OnValue", [this](const std::string& arg) { got.push_back(arg); });
    }
  };
  GameObject* go = world.CreateGameObject("receiver");
  auto* r = go->AddComponent<Receiver>();
  EXPECT_TRUE(world.SendMessageTo("receiver", "OnValue", "42"));
  EXPECT_EQ(r->got, (std::vector<std::string>{"42"}));

  // The capture starts after the successful send, so the two lines it counts belong to the
  // failures: one for a missing handler, one for a missing object.
  engine::LogCapture log(world.log());
  EXPECT_FALSE(world.SendMessageTo("receiver", "Missing", ""));
  EXPECT_FALSE(world.SendMessageTo("nobody", "OnValue", ""));
  EXPECT_EQ(log.Count("SendMessage"), 2u);
}

TEST(WorldTime, GameTimeScalesAndIsClampedPerFrameWhileRealTimeIsNot) {
  World world;
  world.Step(0.1);
  EXPECT_DOUBLE_EQ(world.time(), 0.1);
  world.set_timeScale(0.5);
  world.Step(0.1);
  EXPECT_DOUBLE_EQ(world.deltaTime(), 0.05);
  EXPECT_DOUBLE_EQ(world.time(), 0.15);
  world.set_timeScale(1);
  world.Step(1800);  // back from half an hour in the background
  // Game time gains at most 1/3 s in this frame, so 0.15 becomes about 0.483. Real time takes the
  // full step: 0.1 + 0.1 + 1800 = 1800.2.
  EXPECT_NEAR(world.time(), 0.15 + 1.0 / 3.0, 1e-9);
  EXPECT_NEAR(world.realtimeSinceStartup(), 1800.2, 1e-9);
  EXPECT_EQ(world.frameCount(), 3);
  EXPECT_THROW(world.Step(-1), std::invalid_argument);
}

TEST(WorldTime, TheSimulatedClockFollowsRealTime) {
  engine::WorldOptions options;
  options.clockStart = engine::DateTime::FromCivil(2026, 3, 1, 23, 59, 0);
  options.localOffsetSeconds = 3600;
  World world(std::move(options));
  // Two minutes from 23:59 cross into the next day, and local time is one hour ahead of that. With
  // steps of a whole second, a clock driven by the clamped game time would fall behind.
  world.StepSeconds(120, 1.0);
  const engine::DateTime now = world.clock().UtcNow();
  EXPECT_EQ(now.ToString(), "2026-03-02 00:01:00");
  EXPECT_EQ(world.clock().Now().ToString(), "2026-03-02 01:01:00");
}

TEST(WorldStatics, EachWorldHasItsOwnAndTheyDieWithIt) {
  struct Counted {
    int value = 0;
  };
  // Held by pointer so that it can be destroyed while world2 lives. The later world2 is the
  // current one, and ending an older world must leave that alone.
  auto world1 = std::make_unique<World>();
  World world2;
  world1->Statics<Counted>().value = 5;
  EXPECT_EQ(world2.Statics<Counted>().value, 0);
  // Repeated calls have to return the same object, or the value set above would be lost.
  EXPECT_EQ(&world1->Statics<Counted>(), &world1->Statics<Counted>());
  EXPECT_EQ(World::Current(), &world2);
  world1.reset();
  EXPECT_EQ(World::Current(), &world2);
}

TEST(WorldDateTime, CivilAndTickConversions) {
  struct Case {
    int y, mo, d, h, mi, s;
    const char* text;
  };
  // Among the cases are a leap day, a time before 1970 and the first day of year 1, where the tick
  // count is 0.
  const Case cases[] = {{2017, 1, 1, 0, 1, 40, "2017-01-01 00:01:40"},
                        {2024, 2, 29, 23, 59, 59, "2024-02-29 23:59:59"},
                        {1969, 12, 31, 12, 0, 0, "1969-12-31 12:00:00"},
                        {1, 1, 1, 0, 0, 0, "0001-01-01 00:00:00"}};
  for (const Case& c : cases) {
    const engine::DateTime t = engine::DateTime::FromCivil(c.y, c.mo, c.d, c.h, c.mi, c.s);
    EXPECT_EQ(t.ToString(), c.text);
    EXPECT_EQ(t.year(), c.y);
    EXPECT_EQ(t.month(), c.mo);
    EXPECT_EQ(t.day(), c.d);
  }
  EXPECT_EQ(engine::DateTime::FromCivil(1, 1, 1).ticks, 0);
  EXPECT_EQ(engine::DateTime::FromCivil(1970, 1, 1).ticks, engine::DateTime::kUnixEpochTicks);
}

namespace {

class RealTimeSleeper : public engine::Component {
 public:
  // -1 means not woken yet, because 0 is a real frame number.
  int64_t wokeInFrame = -1;
  engine::Task Sleep(double seconds) {
    co_await engine::WaitForSecondsRealtime(seconds);
    wokeInFrame = world().frameCount();
  }
};

}  // namespace

TEST(WorldTime, SuspendMovesRealTimeAndTheClockWithoutAFrame) {
  World world;
  auto* sleeper = world.CreateGameObject("s")->AddComponent<RealTimeSleeper>();
  sleeper->StartCoroutine(sleeper->Sleep(10));
  world.Step(0.25);
  const engine::DateTime before = world.clock().UtcNow();
  // The ten-second wait falls due in here, but no frame runs, so the sleeper is untouched until
  // the next Step, which is frame 2. Real time becomes 0.25 + 1860.
  world.Suspend(1860);
  EXPECT_EQ(world.frameCount(), 1);
  EXPECT_DOUBLE_EQ(world.realtimeSinceStartup(), 1860.25);
  EXPECT_DOUBLE_EQ(world.time(), 0.25) << "game time does not pass while suspended";
  EXPECT_NEAR(world.clock().UtcNow().ToUnixSeconds() - before.ToUnixSeconds(), 1860, 1e-6);
  EXPECT_EQ(sleeper->wokeInFrame, -1);
  world.Step(0.25);
  EXPECT_EQ(sleeper->wokeInFrame, 2) << "a wait that fell due while away ends in the next frame";
  EXPECT_THROW(world.Suspend(-1), std::invalid_argument);
}

namespace {

// A service thread writes to the log while captures come and go on the main thread: a write under
// way when a capture is destroyed must not reach freed memory (AddressSanitizer and
// ThreadSanitizer report it if it does), and a capture sees the lines written while it lives.
TEST(LogCaptureThreads, ACaptureDestroyedWhileAnotherThreadWritesIsSafe) {
  // Declared ahead of the writer thread, which uses the log and the flag by reference; the join
  // below ends that use before either is destroyed.
  engine::Log log;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    while (!stop.load()) log.Info("from the service thread");
  });
  size_t seen = 0;
  for (int i = 0; i < 2000; ++i) {
    engine::LogCapture capture(log);
    log.Info("from the main thread");
    // A capture must count exactly one such line, its own. Those of earlier rounds were written
    // before it existed, and the writer's text differs, so 2000 rounds add up to 2000.
    seen += capture.Count("from the main thread");
  }
  // The writer loops until it sees the flag, so setting it has to come before the join, which
  // would otherwise wait forever.
  stop.store(true);
  writer.join();
  EXPECT_EQ(seen, 2000u);
}

}  // namespace
