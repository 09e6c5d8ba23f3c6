/*
 * Checks how work from other threads reaches the thread of a World. Functions given to a
 * MainThread handle wait in a queue that World::Step drains after the components' Update and
 * before the coroutines that wait for the next frame. OnMainThread builds on this to bind an
 * object's method as an event handler. Each test joins its threads before reading the results, so
 * the plain vectors and counters need no lock.
 */
#include "engine/main_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/world.h"

namespace {

using ::testing::ElementsAre;

// Notes its Update, so that the drain's place in the frame shows.
class UpdateNote : public engine::Component {
 public:
  // Update uses this unchecked, so it has to be set before the first frame; the test does so in
  // the function it passes to AddComponent.
  std::vector<std::string>* journal = nullptr;
  void Update() override { journal->push_back("update"); }
};

// Its entry marks where waiting coroutines resume, which gives the drain an upper bound in the
// frame as UpdateNote gives the lower one.
engine::Task NoteNextFrame(std::vector<std::string>* journal) {
  co_await engine::NextFrame();
  journal->push_back("task");
}

TEST(MainThreadQueue, WorkPostedFromAnotherThreadRunsOnTheWorldsThreadAfterUpdateInOrder) {
  engine::World world;
  std::vector<std::string> journal;
  auto* note = world.CreateGameObject("note")->AddComponent<UpdateNote>([&](UpdateNote& n) { n.journal = &journal; });
  world.Step();
  note->StartCoroutine(NoteNextFrame(&journal));
  // Drops the entry of the first frame, so that the list compared below covers a single Step.
  journal.clear();

  const engine::MainThread main = world.mainThread();
  std::vector<std::thread::id> ranOn;
  std::thread other([&] {
    EXPECT_FALSE(main.IsCurrent());
    EXPECT_TRUE(main.Post([&] {
      ranOn.push_back(std::this_thread::get_id());
      journal.push_back("first");
      // Posted by a drained function: runs in the same drain, after what was queued.
      main.Post([&] { journal.push_back("posted by first"); });
    }));
    main.Post([&] { journal.push_back("second"); });
    // Not on the World's thread: queued, not run here.
    main.RunOrPost([&] { journal.push_back("third"); });
  });
  other.join();
  EXPECT_TRUE(journal.empty()) << "nothing runs before the next frame";
  EXPECT_TRUE(main.IsCurrent());
  world.Step();
  // The nested post joins the end of the queue, behind "second" and "third", yet still runs before
  // "task" because the drain goes on until it has reached it.
  EXPECT_THAT(journal, ElementsAre("update", "first", "second", "third", "posted by first", "task"));
  EXPECT_THAT(ranOn, ElementsAre(std::this_thread::get_id()));

  journal.clear();
  main.RunOrPost([&] { journal.push_back("now"); });
  EXPECT_THAT(journal, ElementsAre("now")) << "on the World's thread it runs at once";
}

TEST(MainThreadQueue, PostingToAnEndedWorldDoesNothingAndWhatWasQueuedIsDroppedUnrun) {
  auto world = std::make_unique<engine::World>();
  const engine::MainThread main = world->mainThread();
  // The use count shows whether a queued function still exists: one for this variable and one for
  // the copy in the queue make 2, and 1 means that the function was destroyed.
  auto captured = std::make_shared<int>(0);
  bool ran = false;
  std::thread([&] { EXPECT_TRUE(main.Post([&ran, captured] { ran = true; })); }).join();
  EXPECT_EQ(captured.use_count(), 2);
  world.reset();
  EXPECT_FALSE(ran);
  EXPECT_EQ(captured.use_count(), 1) << "the queued function and its captures went with the World";
  std::thread([&] {
    // A refused Post also lets go of the function it was given, so the count checked below stays
    // at 1.
    EXPECT_FALSE(main.Post([&ran, captured] { ran = true; }));
    EXPECT_FALSE(main.IsCurrent());
  }).join();
  EXPECT_EQ(captured.use_count(), 1);
  EXPECT_FALSE(engine::MainThread().Post([] {})) << "an empty handle reaches no World";
}

TEST(MainThreadQueue, AFunctionThatRaisesIsLoggedAndTheOthersStillRun) {
  engine::World world;
  engine::LogCapture log(world.log());
  int ran = 0;
  // The throwing function is queued first, so the count of 1 proves that the drain went on past
  // it.
  world.mainThread().Post([] { throw std::runtime_error("posted work broke"); });
  world.mainThread().Post([&] { ++ran; });
  world.Step();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(log.Count("posted work broke"), 1u);
}

// A handler bound with OnMainThread reaches its object on the main thread only, and nothing
// once the object has gone.
TEST(MainThreadQueue, OnMainThreadHandlersReachTheirObjectOnTheMainThreadWhileItExists) {
  struct Target {
    std::vector<int>* seen;
    void Hear(int v) { seen->push_back(v); }
  };
  engine::World world;
  std::vector<int> seen;
  auto target = std::make_unique<Target>(Target{&seen});
  // Stands for the target's lifetime. The guard must not keep it alive, or the reset below would
  // not stop the posted call.
  auto life = std::make_shared<int>(0);
  engine::Signal<int> event;
  const engine::Connection c = event.Subscribe(
      engine::OnMainThread(world.mainThread(), engine::LifeGuard<Target>{life, target.get()}, &Target::Hear));
  event.Invoke(1);
  EXPECT_THAT(seen, ElementsAre(1)) << "raised on the main thread: at once";
  std::thread([&] { event.Invoke(2); }).join();
  EXPECT_THAT(seen, ElementsAre(1));
  world.Step();
  EXPECT_THAT(seen, ElementsAre(1, 2));
  std::thread([&] { event.Invoke(3); }).join();
  // The call with 3 is already queued when the target goes. The token is released before the
  // object, so it never vouches for a destroyed target.
  life.reset();
  target.reset();
  world.Step();
  EXPECT_THAT(seen, ElementsAre(1, 2)) << "the posted call found its target gone";
}

}  // namespace
