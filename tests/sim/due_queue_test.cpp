/*
 * Runs a queue of timed jobs with a given clock time and frame number, and checks which jobs are
 * taken, in what order and on which thread. A run first takes the due jobs as a batch, then runs
 * it in one of three ways: on the calling thread, on another thread that the run waits for, or on
 * another thread while the caller goes on. The last way needs Quiesce or the queue's destruction
 * before the test reads what the jobs wrote.
 */
#include "sim/due_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/log.h"

namespace {

using sim::Delivery;
using sim::DueQueue;
using ::testing::ElementsAre;

// What one run takes, for a queue holding jobs "a" at 1.0, "b" at 0.5, "c" at 1.0 (scheduled
// in that order, in frame 0) and "d" at 2.0 (frame 3).
struct TakeCase {
  const char* name;
  DueQueue::Options options;
  double now;
  int64_t frame;
  // The expected names in running order. Their number also gives the expected return value of Run,
  // true if a job ran, and how many of the four jobs stay queued.
  std::vector<std::string> ran;
};

void PrintTo(const TakeCase& c, std::ostream* os) { *os << c.name; }

class DueQueueTake : public ::testing::TestWithParam<TakeCase> {};

TEST_P(DueQueueTake, RunsTheDueJobsByDueTimeThenSchedulingOrder) {
  const TakeCase& c = GetParam();
  DueQueue queue(c.options);
  std::vector<std::string> ran;
  queue.Schedule(1.0, 0, [&] { ran.push_back("a"); });
  queue.Schedule(0.5, 0, [&] { ran.push_back("b"); });
  queue.Schedule(1.0, 0, [&] { ran.push_back("c"); });
  queue.Schedule(2.0, 3, [&] { ran.push_back("d"); });
  EXPECT_EQ(queue.Run(c.now, c.frame, Delivery::MainThread), !c.ran.empty());
  EXPECT_EQ(ran, c.ran);
  EXPECT_EQ(queue.size(), 4 - c.ran.size());
}

// At time 1.0, "b" goes first because it was due at 0.5, then "a" and "c", tied at 1.0, in
// scheduling order. A clock 1e-10 short of 1.0 still takes all three under the default tolerance,
// while an epsilon of 0 leaves just "b".
INSTANTIATE_TEST_SUITE_P(
    Cases, DueQueueTake,
    ::testing::Values(TakeCase{"nothing_due", {}, 0.4, 1, {}}, TakeCase{"in_order", {}, 1.0, 1, {"b", "a", "c"}},
                      TakeCase{"all", {}, 5.0, 9, {"b", "a", "c", "d"}},
                      TakeCase{"within_epsilon", {}, 1.0 - 1e-10, 1, {"b", "a", "c"}},
                      TakeCase{"no_epsilon", {.epsilon = 0}, 1.0 - 1e-10, 1, {"b"}},
                      // "d" is due but was scheduled in this frame; the rest still runs.
                      TakeCase{"later_frame", {.laterFrame = true}, 2.0, 3, {"b", "a", "c"}},
                      TakeCase{"later_frame_next", {.laterFrame = true}, 2.0, 4, {"b", "a", "c", "d"}}),
    [](const ::testing::TestParamInfo<TakeCase>& p) { return std::string(p.param.name); });

TEST(DueQueue, AJobScheduledByARunningJobWaitsForTheNextRun) {
  DueQueue queue({});
  std::vector<std::string> ran;
  queue.Schedule(1.0, 0, [&] {
    ran.push_back("first");
    // Due at 0.0, this job could run at once, but the batch was fixed when the run began. Without
    // that rule a job that schedules itself again could keep one run going forever.
    queue.Schedule(0.0, 0, [&] { ran.push_back("made by first"); });  // due already
  });
  queue.Schedule(1.0, 0, [&] { ran.push_back("second"); });
  queue.Run(1.0, 1, Delivery::MainThread);
  EXPECT_THAT(ran, ElementsAre("first", "second"));
  queue.Run(1.0, 2, Delivery::MainThread);
  EXPECT_THAT(ran, ElementsAre("first", "second", "made by first"));
}

TEST(DueQueue, AJobThatRaisesIsLoggedAndTheBatchGoesOn) {
  engine::Log log;
  engine::LogCapture captured(log);
  DueQueue queue({.failureText = "Fake: a job raised"});
  queue.SetLog(&log);
  int ran = 0;
  queue.Schedule(0, 0, [] { throw std::runtime_error("broke"); });
  queue.Schedule(0, 0, [&] { ++ran; });
  queue.Run(0, 1, Delivery::Joined);
  EXPECT_EQ(ran, 1);
  // The logged line is the queue's failure text, a colon and the exception's own message.
  EXPECT_EQ(captured.Count("Fake: a job raised: broke"), 1u);
}

TEST(DueQueue, AJoinedBatchRunsOffTheCallingThreadAndEndsWithTheRun) {
  DueQueue queue({});
  std::vector<std::thread::id> threads;  // written by the batch while this thread waits for it
  for (int i = 0; i < 3; ++i) queue.Schedule(0, 0, [&] { threads.push_back(std::this_thread::get_id()); });
  // BeginRun hands the batch over and FinishRun waits for it to end, so the vector may be read
  // only after FinishRun. The jobs can append without a lock because the whole batch shares one
  // thread.
  ASSERT_TRUE(queue.BeginRun(0, 1, Delivery::Joined));
  queue.FinishRun();
  ASSERT_EQ(threads.size(), 3u);
  EXPECT_NE(threads[0], std::this_thread::get_id());
  EXPECT_EQ(threads[1], threads[0]) << "one thread per batch";
}

// A concurrent batch runs while the pump's thread goes on: the job waits for a signal that this
// thread gives only after Run has returned, which a joined delivery could never see.
TEST(DueQueue, AConcurrentBatchRunsWhileThePumpingThreadGoesOn) {
  DueQueue queue({});
  std::promise<void> pumpReturned;
  std::shared_future<void> returned = pumpReturned.get_future().share();
  std::atomic<bool> sawReturn{false};
  std::atomic<bool> offThread{false};
  const std::thread::id self = std::this_thread::get_id();
  queue.Schedule(0, 0, [&] {
    offThread = std::this_thread::get_id() != self;
    sawReturn = returned.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  });
  queue.Schedule(5, 0, [] {});
  ASSERT_TRUE(queue.Run(0, 1, Delivery::Concurrent));
  // If Run waited for the batch, this signal could not come in time: the job's wait would end
  // after 30 seconds with sawReturn false, a failed test instead of a hang.
  pumpReturned.set_value();
  // The job uses locals declared after the queue, which are destroyed before it, so the batch must
  // end here and not in the queue's destructor.
  queue.Quiesce();
  EXPECT_TRUE(offThread);
  EXPECT_TRUE(sawReturn);
  EXPECT_EQ(queue.size(), 1u) << "the later job stays queued";
}

TEST(DueQueue, DestructionWaitsForHandedBatchesAndDropsQueuedJobs) {
  std::atomic<int> ran{0};
  std::atomic<int> destroyed{0};
  {
    DueQueue queue({});
    for (int i = 0; i < 50; ++i) queue.Schedule(0, 0, [&ran] { ++ran; });
    // A shared_ptr made with a deleter calls it even for a null pointer, so the counter rises
    // once, when the last owner goes.
    std::shared_ptr<void> token(nullptr, [&destroyed](void*) { ++destroyed; });
    queue.Schedule(10, 0, [token, &ran] { ++ran; });
    // From here the queued job holds the token, and the deleter can run only when that job is
    // dropped.
    token.reset();
    queue.Run(0, 1, Delivery::Concurrent);
  }
  // The 50 due jobs ran before the destructor returned; a run of the job due at 10 would make it
  // 51.
  EXPECT_EQ(ran.load(), 50);
  EXPECT_EQ(destroyed.load(), 1) << "the queued job's captures die with the queue";
}

}  // namespace
