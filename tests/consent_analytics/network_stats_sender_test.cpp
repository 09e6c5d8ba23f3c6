// The statistics sender: the request's address and query, the throttle on the UTC clock, the
// score cool-down with and without dropping, the timed multiplier, the identifier it may send
// (never without both consents, never an all-zero one), and the requests that wait for it.

#include "consent_analytics/network_stats_sender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "analytics_rig.h"
#include "remote_identity/firebase_initializer.h"
#include "remote_identity/firebase_remote_config_controller.h"

namespace {

// Tests that leave the device options alone expect this value in the query, so it must equal the
// identifier the simulated device hands out by default.
constexpr const char* kGaid = "38400000-8cf0-11bd-b23e-10b96e40000d";

// Adds a sender to the analytics rig's world. The defaults are a 1 s throttle and a 10 s cool-down
// that holds scores; a test that wants only one of the two mechanisms at work passes 0 for the
// other, as the cool-down test does with the throttle.
struct StatsRig : AnalyticsRig {
  explicit StatsRig(sim::DeviceOptions o = {}, float throttle = 1, float cooldown = 10, bool ignoreOnCooldown = false)
      : AnalyticsRig(std::move(o)) {
    sender = world.CreateGameObject("NetworkStatsSender")->AddComponent<NetworkStatsSender>([&](NetworkStatsSender& n) {
      n.throttleTime = throttle;
      n._cooldown = cooldown;
      n._isIgnoreOnCooldown = ignoreOnCooldown;
    });
    world.Step();
  }
  // The query of each statistics request after the identifier.
  std::vector<std::string> Statistics() {
    // Rebuilt from the parsed query, so keys and values appear decoded. The game and the
    // identifier are left out, which turns a submitted score of 1 into
    // "&score=1&is_new_record=False", with a leading ampersand.
    std::vector<std::string> out;
    for (const auto& r : StatsRequests()) {
      std::string text;
      for (const auto& [k, v] : r.query) {
        if (k != "game_id" && k != "gaid") text += "&" + k + "=" + v;
      }
      out.push_back(text);
    }
    return out;
  }
  NetworkStatsSender* sender = nullptr;
};

TEST(NetworkStatsSender, TheRequestCarriesTheGameTheIdentifierAndTheStatisticsInOrder) {
  StatsRig rig;
  rig.ReleaseIdentifier();
  rig.sender->SubmitCustomStats({{"type", "fb_login"}}, true);
  const auto requests = rig.StatsRequests();
  ASSERT_EQ(requests.size(), 1u);
  // Comparing the whole address fixes the order too: game, identifier, the caller's statistics,
  // and the record flag last, written as True or False.
  EXPECT_EQ(requests[0].url, std::string("https://stats.example.com/games/progress?game_id=com.example.bubbles&gaid=") +
                                 kGaid + "&type=fb_login&is_new_record=True");
  EXPECT_FALSE(rig.log.Contains(kGaid)) << "the identifier stays out of ordinary log lines";
  // The answer arrives some frames after the request, so the world has to run before the log line
  // can be expected.
  rig.StepUntil([&] { return rig.log.Contains("= Request responce: OK"); });
  EXPECT_TRUE(rig.log.Contains("= Request responce: OK"));
}

TEST(NetworkStatsSender, ValuesAreEncodedAndTheCustomIdentifierReplacesThePackage) {
  StatsRig rig;
  rig.ReleaseIdentifier();
  rig.sender->set_AppIdentifier("my game&x=1");
  rig.sender->SubmitCustomStats({{"a b", "1&2=3"}}, false);
  // Longer than the 1 s throttle, so the next submission leaves inside its own call and the list
  // read below already holds both requests.
  rig.world.StepSeconds(1.1);
  rig.sender->set_AppIdentifier("");
  rig.sender->SubmitAmount(4, false);
  const auto requests = rig.StatsRequests();
  ASSERT_EQ(requests.size(), 2u);
  // Unencoded, the identifier's "&x=1" would read as a separate parameter x and cut the game name
  // short at "my game".
  EXPECT_NE(requests[0].url.find("game_id=my%20game%26x%3D1&gaid="), std::string::npos) << requests[0].url;
  EXPECT_NE(requests[0].url.find("&a%20b=1%262%3D3&is_new_record=False"), std::string::npos) << requests[0].url;
  EXPECT_EQ(requests[0].Query("a b"), "1&2=3");
  EXPECT_EQ(requests[1].Query("game_id"), "com.example.bubbles");
  EXPECT_EQ(requests[1].Query("amount"), "4");
  EXPECT_TRUE(rig.log.Contains("Set default identifier: com.example.bubbles"));
}

TEST(NetworkStatsSender, TheSecondOfTwoSubmissionsWaitsForTheThrottle) {
  StatsRig rig;
  rig.ReleaseIdentifier();
  rig.sender->SubmitScore(1, false);
  // Only 0.2 s of the 1 s interval has passed, so the second score is queued, while the first left
  // during its own call.
  rig.world.StepSeconds(0.2);
  rig.sender->SubmitScore(2, false);
  ASSERT_EQ(rig.StatsRequests().size(), 1u);
  EXPECT_EQ(rig.sender->queueRequests().size(), 1u);
  rig.StepUntil([&] { return rig.StatsRequests().size() == 2; });
  const auto requests = rig.StatsRequests();
  ASSERT_EQ(requests.size(), 2u);
  const double gap = requests[1].time - requests[0].time;
  // Strictly more than the interval, and at most one frame beyond it. The 1e-9 only absorbs
  // rounding in the subtraction.
  EXPECT_GT(gap, 1.0);
  EXPECT_LE(gap, 1.0 + engine::World::kDefaultFrame + 1e-9) << "on the first frame after the interval";
  EXPECT_EQ(rig.Statistics(),
            (std::vector<std::string>{"&score=1&is_new_record=False", "&score=2&is_new_record=False"}));
  EXPECT_NE(std::find(rig.journal.begin(), rig.journal.end(), "throttled appspot-stats-sender waiting=1"),
            rig.journal.end());
}

TEST(NetworkStatsSender, TheRemoteThrottleReplacesTheSettingOnceRemoteValuesAreIn) {
  sim::DeviceOptions o;
  // The value is written with a decimal comma and must still be read as one half.
  o.analytics.remoteValues["score_submit_throttle_time"] = "0,5";
  StatsRig rig(o);
  rig.world.CreateGameObject("FirebaseInitializer")->AddComponent<FirebaseInitializer>();
  rig.world.CreateGameObject("FirebaseRemoteConfigController")->AddComponent<FirebaseRemoteConfigController>();
  // The remote value counts only once it has been fetched; a submission before this point would
  // still meet the rig's 1 s setting.
  rig.StepUntil([] { return FirebaseRemoteConfigController::instance()->isUpdated(); });
  rig.ReleaseIdentifier();
  rig.sender->SubmitScore(1, false);
  rig.sender->SubmitScore(2, false);
  rig.StepUntil([&] { return rig.StatsRequests().size() == 2; });
  const auto requests = rig.StatsRequests();
  ASSERT_EQ(requests.size(), 2u);
  // Between 0.5 s and 0.6 s: the remote interval was applied, since the component's own setting
  // would have given more than 1 s.
  EXPECT_GT(requests[1].time - requests[0].time, 0.5);
  EXPECT_LT(requests[1].time - requests[0].time, 0.6);
}

// Three scores of 5 within the cool-down, then the forced call.
TEST(NetworkStatsSender, TheCooldownHoldsOrDropsScores) {
  struct Case {
    bool ignoreOnCooldown;
    std::vector<std::string> sent;
    // What scoreDelayed() returns right after each of the three submissions.
    std::vector<int> heldAfterEach;
  };
  // Holding: the first 5 leaves at once, the next two add up to 10, and the forced call sends that
  // sum as one score. Dropping: the later two are discarded, so the forced call finds nothing held
  // and sends nothing.
  const Case cases[] = {
      {false, {"&score=5&is_new_record=True", "&score=10&is_new_record=True"}, {0, 5, 10}},
      {true, {"&score=5&is_new_record=True"}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ignoreOnCooldown ? "dropping" : "holding");
    // With no throttle, only the cool-down can delay or drop a score here.
    StatsRig rig({}, /*throttle=*/0, /*cooldown=*/10, c.ignoreOnCooldown);
    rig.ReleaseIdentifier();
    std::vector<int> held;
    for (int i = 0; i < 3; ++i) {
      rig.sender->SubmitScoreCooldown(5, true);
      held.push_back(rig.sender->scoreDelayed());
      rig.world.StepSeconds(2);
    }
    rig.sender->SubmitScoreCooldownForced(true);
    // About 7 s have now passed since the first score, still inside the 10 s cool-down, so the
    // second request can only come from the forced call.
    rig.world.StepSeconds(1);
    EXPECT_EQ(held, c.heldAfterEach);
    EXPECT_EQ(rig.Statistics(), c.sent);
    if (c.ignoreOnCooldown) {
      EXPECT_EQ(rig.log.Count("Not submit - cooldown: "), 2u);
    }
  }
}

TEST(NetworkStatsSender, ATimedMultiplierEndsOnTheUtcClock) {
  StatsRig rig({}, /*throttle=*/0);
  rig.ReleaseIdentifier();
  rig.sender->SetScoreMultiplier(2, 60);
  EXPECT_EQ(rig.sender->GetScoreMultiplied(10), 20);
  rig.sender->SubmitScore(10, false);
  rig.world.StepSeconds(59);
  EXPECT_EQ(rig.sender->GetScoreMultiplied(10), 20) << "still within the 60 s";
  // 60.5 s after the multiplier was set, so the 60 s are over and the next 10 goes out as 10
  // instead of 20.
  rig.world.StepSeconds(1.5);
  rig.sender->SubmitScore(10, false);
  rig.sender->SubmitScoreAmount(3, 4, false);
  EXPECT_EQ(rig.Statistics(),
            (std::vector<std::string>{"&score=20&is_new_record=False", "&score=10&is_new_record=False",
                                      "&score=3&amount=4&is_new_record=False"}));
  // A permanent multiplier ends a timed one and does not expire.
  rig.sender->SetScoreMultiplier(3, 1);
  // Replaces the 1 s multiplier before it ends. Were the old expiry kept, the 5 s below would
  // clear the new factor and 2 would no longer give 8.
  rig.sender->SetScoreMultiplier(4);
  rig.world.StepSeconds(5);
  EXPECT_EQ(rig.sender->GetScoreMultiplied(2), 8);
  // 2^30 times 4 is 2^32, which does not fit in 32 bits, so the result stops at the largest int.
  EXPECT_EQ(rig.sender->GetScoreMultiplied(1 << 30), INT32_MAX) << "no overflow";
}

// No request carries an identifier unless both consents are positive; an all-zero identifier is
// no identifier.
TEST(NetworkStatsSenderPrivacy, NothingIsSentWithoutBothConsentsOrAValidIdentifier) {
  struct Case {
    const char* name;
    bool ads;
    bool analytics;
    const char* gaid;
    bool sent;
  };
  const Case cases[] = {
      {"both", true, true, kGaid, true},
      {"ads only", true, false, kGaid, false},
      {"analytics only", false, true, kGaid, false},
      {"neither", false, false, kGaid, false},
      {"all zero", true, true, "00000000-0000-0000-0000-000000000000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::DeviceOptions o;
    o.gaidPlugin.gaid = c.gaid;
    StatsRig rig(o);
    rig.ReleaseIdentifier(c.ads, c.analytics);
    // The identifier step has finished even where a consent is refused, so a missing request below
    // means the sender dropped it, not that it is still waiting.
    ASSERT_TRUE(GAIDGetter::isGaidSet());
    rig.sender->SubmitScore(1, true);
    rig.world.StepSeconds(2);
    const auto requests = rig.StatsRequests();
    EXPECT_EQ(requests.size(), c.sent ? 1u : 0u);
    // Looks through everything the simulated servers received, not just the statistics route, so
    // the identifier may not leak through another request either.
    for (const auto& r : rig.device.makersServers().requests()) {
      if (c.sent) continue;
      EXPECT_EQ(r.url.find(kGaid), std::string::npos) << r.url;
      EXPECT_EQ(r.url.find(c.gaid), std::string::npos) << r.url;
    }
    if (!c.sent) {
      EXPECT_TRUE(rig.log.Contains("Can't make correct url string... Not send score"));
      EXPECT_EQ(rig.journal.back(), "dropped appspot-stats-sender reason=no_identifier");
    }
  }
}

TEST(NetworkStatsSender, BeforeTheIdentifierIsKnownTheSubmissionIsDropped) {
  StatsRig rig;
  // Nothing is known about the identifier yet, so the score is dropped on the spot; releasing the
  // identifier afterwards does not bring it back.
  rig.sender->SubmitScore(1, true);
  rig.ReleaseIdentifier();
  rig.world.StepSeconds(2);
  EXPECT_TRUE(rig.StatsRequests().empty());
}

// The identifier has arrived and both decisions exist, but the identifier service has not yet
// seen them (it tests every 0.1 s): the request waits for it, then leaves.
TEST(NetworkStatsSender, ARequestBuiltBeforeTheIdentifierIsSetWaitsForIt) {
  StatsRig rig;
  rig.StepUntil([&] { return !GAIDGetter::AdvertisingIdentifier().empty(); });
  rig.world.StepSeconds(0.35);  // the identifier service's consent test is between two tries
  rig.Decide(true, true);
  // Guards the setup: if the service had already seen the decisions, the score would leave at once
  // and the waiting would go untested.
  ASSERT_FALSE(GAIDGetter::isGaidSet());
  rig.sender->SubmitScore(6, false);
  EXPECT_TRUE(rig.StatsRequests().empty());
  rig.StepUntil([&] { return GAIDGetter::isGaidSet(); });
  // No extra frame is run after the wait, so the request must leave no later than the frame in
  // which the identifier becomes set.
  ASSERT_EQ(rig.StatsRequests().size(), 1u);
  EXPECT_EQ(rig.StatsRequests()[0].Query("score"), "6");
}

TEST(NetworkStatsSender, ANetworkErrorIsLoggedAndNotRetried) {
  sim::DeviceOptions o;
  o.serverAnswers[sim::MakersServers::kStatsProgress] = {sim::RouteAnswer::Refused()};
  StatsRig rig(o);
  rig.ReleaseIdentifier();
  rig.sender->SubmitScore(1, false);
  // Well past the 1 s throttle, so a retry held back by it would have shown up as a second
  // request.
  rig.world.StepSeconds(5);
  EXPECT_EQ(rig.StatsRequests().size(), 1u);
  EXPECT_EQ(rig.log.Count("= Request Error: "), 1u);
}

}  // namespace
