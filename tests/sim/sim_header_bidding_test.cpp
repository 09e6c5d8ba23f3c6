/*
 * Checks how the simulated bidding service answers requests: which callback runs, when, with what
 * text, and what is recorded about it. A test creates a request for a slot, sends it with Load and
 * steps the World, since answers arrive in later frames and not inside the call. The slot's
 * settings decide between success, failure and silence, and after how long. The answer's text ends
 * in the request's id, which lets the tests tell apart requests for the same slot.
 */
#include "sim/sim_header_bidding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/world.h"

namespace {

using sim::SimBidAnswer;
using sim::SimBidOutcome;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr double kFrame = engine::World::kDefaultFrame;

struct HeaderBiddingFixture : ::testing::Test {
  // Attached in the constructor's body, when all members exist, although `world` is declared after
  // `bidding`. Members are destroyed in reverse order, so the World goes before the service.
  HeaderBiddingFixture() { bidding.Attach(world); }

  // Callbacks that write what they received into `answers`.
  platform::BidCallbacks Recording() {
    // The success callback comes first, the error callback second. Both refer to the fixture, so
    // the answers of several requests land in one list in the order of their arrival.
    return {[this](const platform::BidResponse& r) {
              answers.push_back({world.realtimeSinceStartup(), "ok " + r.rawResponse});
            },
            [this](const platform::BidError& e) {
              answers.push_back({world.realtimeSinceStartup(), "error " + std::to_string(e.code) + " " + e.rawError});
            }};
  }

  struct Answer {
    double time;
    std::string text;
  };

  sim::SimHeaderBidding bidding;
  engine::World world;
  std::vector<Answer> answers;
};

TEST_F(HeaderBiddingFixture, EachSlotAnswersAsConfiguredAfterItsLatency) {
  struct Case {
    SimBidAnswer answer;
    SimBidOutcome outcome;
    const char* text;  // the answer's text with request id 1
  };
  const Case cases[] = {
      {SimBidAnswer::Success, SimBidOutcome::Succeeded, "ok bid:slot:1"},
      {SimBidAnswer::Failure, SimBidOutcome::Failed, "error 204 error:204:slot:1"},
      {SimBidAnswer::Never, SimBidOutcome::NeverAnswered, nullptr},
  };
  for (const Case& c : cases) {
    // A new service for every case: ids start again at 1, as the expected texts need, and
    // `requests()` holds just this case's record.
    sim::SimHeaderBidding service;
    engine::World w;
    service.Attach(w);
    service.options().slots["slot"] = {c.answer, 0.75};
    service.Initialize("app");
    std::vector<std::pair<double, std::string>> seen;
    auto request = service.CreateVideoRequest(
        320, 480, "slot",
        {[&](const platform::BidResponse& r) { seen.emplace_back(w.realtimeSinceStartup(), "ok " + r.rawResponse); },
         [&](const platform::BidError& e) {
           seen.emplace_back(w.realtimeSinceStartup(), "error " + std::to_string(e.code) + " " + e.rawError);
         }});
    const double sentAt = w.realtimeSinceStartup();
    request->Load();
    EXPECT_THAT(seen, IsEmpty()) << "never answered inside the call";
    // Stops one frame short of the latency, where nothing may have arrived. The long run after it
    // gives a second or unwanted answer time to show up.
    w.StepSeconds(0.75 - kFrame);
    EXPECT_THAT(seen, IsEmpty());
    w.StepSeconds(60);
    if (c.text) {
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].second, c.text);
      // The answer belongs to the first frame at or after 0.75 s, so it is less than one frame
      // late. The 1e-9 allows for rounding in the summed frame times.
      EXPECT_GE(seen[0].first, sentAt + 0.75 - 1e-9);
      EXPECT_LT(seen[0].first, sentAt + 0.75 + kFrame);
    } else {
      EXPECT_THAT(seen, IsEmpty());
    }
    const auto records = service.requests();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].outcome, c.outcome);
    EXPECT_EQ(records[0].kind, sim::SimBidKind::Video);
    EXPECT_EQ(records[0].width, 320);
    EXPECT_EQ(records[0].height, 480);
    EXPECT_EQ(records[0].slotId, "slot");
  }
}

TEST_F(HeaderBiddingFixture, ARequestSentBeforeTheServiceStartedFails) {
  // Initialize is left out on purpose. The request still gets its id 1, but fails with -1 instead
  // of the slot's usual answer.
  bidding.CreateBannerRequest(320, 50, "banner-slot", Recording())->Load();
  world.StepSeconds(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].text, "error -1 error:-1:banner-slot:1");
}

TEST_F(HeaderBiddingFixture, ADestroyedFetchManagerDropsTheAnswerAndADroppedHandleDoesNot) {
  bidding.Initialize("app");
  auto destroyed = bidding.CreateBannerRequest(320, 50, "banner-slot", Recording());
  destroyed->Load();
  world.StepSeconds(0.2);
  destroyed->DestroyFetchManager();
  // The temporary handle is gone at the end of this line, while the answer is still to come. Its
  // text carries id 2, which shows that the one answer received is not the destroyed request's.
  bidding.CreateBannerRequest(320, 50, "banner-slot", Recording())->Load();  // handle dropped at once
  world.StepSeconds(2);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].text, "ok bid:banner-slot:2");
  const auto records = bidding.requests();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].outcome, SimBidOutcome::Dropped);
  EXPECT_TRUE(records[0].fetchManagerDestroyed);
  EXPECT_EQ(records[1].outcome, SimBidOutcome::Succeeded);
}

TEST_F(HeaderBiddingFixture, ARequestIsSentOnceAndAnUnsentOneNeverAnswers) {
  bidding.Initialize("app");
  auto twice = bidding.CreateVideoRequest(320, 480, "v", Recording());
  twice->Load();
  // The second Load on the same request must not bring a second answer.
  twice->Load();
  auto unsent = bidding.CreateVideoRequest(320, 480, "v", Recording());
  world.StepSeconds(5);
  ASSERT_EQ(answers.size(), 1u);
  // Record 1 is the unsent request. Creating it makes a record, but it is not counted as pending.
  EXPECT_EQ(bidding.requests()[1].outcome, SimBidOutcome::NotSent);
  EXPECT_EQ(bidding.pendingCount(), 0u);
}

TEST_F(HeaderBiddingFixture, ACallbackMaySendTheNextRequest) {
  bidding.Initialize("app");
  bidding.options().defaultSlot.latency = 0;
  std::vector<std::shared_ptr<platform::BidRequest>> chain;
  std::function<void()> next = [&] {
    if (chain.size() == 3) return;
    // The success callback sends the next request while the service is still delivering an answer,
    // so the service must cope with new requests at that point. The error callback can stay empty
    // because these requests succeed. The size check above ends the chain after three.
    chain.push_back(bidding.CreateBannerRequest(320, 50, "b", {[&](const platform::BidResponse&) { next(); }, {}}));
    chain.back()->Load();
  };
  next();
  world.RunFrames(5);
  EXPECT_EQ(chain.size(), 3u);
  const auto records = bidding.requests();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].outcome, SimBidOutcome::Succeeded);
  EXPECT_EQ(records[2].outcome, SimBidOutcome::Succeeded);
}

TEST_F(HeaderBiddingFixture, AnswersDueInOneFrameArriveInOrderOfDueTime) {
  bidding.Initialize("app");
  bidding.options().slots["slow"] = {SimBidAnswer::Success, 0.5};
  bidding.options().slots["fast"] = {SimBidAnswer::Failure, 0.1};
  bidding.CreateVideoRequest(1, 1, "slow", Recording())->Load();
  bidding.CreateVideoRequest(1, 1, "fast", Recording())->Load();
  // The answers are due at 0.5 s and 0.1 s. The request sent second is due first, so it must be
  // answered first: id 2 comes before id 1.
  world.Step(1.0);  // one long frame covers both
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].text, "error 204 error:204:fast:2");
  EXPECT_EQ(answers[1].text, "ok bid:slow:1");
}

// Long runs switch the records off: the answers stay the same, and the records kept while it was
// on are completed by their answers and destructions as before.
TEST_F(HeaderBiddingFixture, WithRecordingOffRequestsAnswerAsBeforeAndNoRecordIsKept) {
  bidding.Initialize("app");
  auto kept = bidding.CreateBannerRequest(320, 50, "b", Recording());
  // Switched off between creating and sending the first request. Its record already exists and
  // must still be completed, while the two requests made from here on get ids 2 and 3 but no
  // record.
  bidding.SetRecording(false);
  kept->Load();
  bidding.CreateVideoRequest(1, 1, "v", Recording())->Load();
  auto destroyed = bidding.CreateBannerRequest(320, 50, "b", Recording());
  destroyed->Load();
  destroyed->DestroyFetchManager();
  world.StepSeconds(1);
  // Destroying after the answer sets the flag in the record but leaves the outcome at Succeeded;
  // it becomes Dropped when the answer was still to come.
  kept->DestroyFetchManager();  // after its answer
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].text, "ok bid:b:1");
  EXPECT_EQ(answers[1].text, "ok bid:v:2");
  EXPECT_EQ(bidding.pendingCount(), 0u);
  const auto records = bidding.requests();
  ASSERT_EQ(records.size(), 1u) << "only the request made while recording was on";
  EXPECT_EQ(records[0].id, 1);
  EXPECT_EQ(records[0].outcome, SimBidOutcome::Succeeded);
  EXPECT_EQ(records[0].payload, "bid:b:1");
  EXPECT_TRUE(records[0].fetchManagerDestroyed);
}

}  // namespace
