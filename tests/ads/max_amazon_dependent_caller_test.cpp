/*
 * Drives the bid request that precedes an ad load, on a simulated device, and checks what reaches
 * the mediation service. A test configures the bidder with AddAmazon, then either lets the manager
 * load its own units or, after StartServicesOnly, calls the prefetch functions itself. Answers and
 * timeouts happen only as the World is stepped, so each test steps time and then compares the
 * device's records of bid requests, loads and banner calls.
 */
#include "ads/max_amazon_dependent_caller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ads/amazon_intergator.h"
#include "ads_rig.h"

namespace {

using ads_test::AdsRig;
using ads_test::kInter;
using ads_test::kRewarded;
using sim::SimBidKind;
using sim::SimBidOutcome;

// The slot ids differ per format, which is what lets RequestsFor tell one format's requests from
// another's.
constexpr const char* kBannerSlot = "slot-banner";
constexpr const char* kInterSlot = "slot-inter";
constexpr const char* kRewardedSlot = "slot-rewarded";

void AddAmazon(AdsRig& rig, float bidWait = 3.0f) {
  rig.world.CreateGameObject("AmazonIntergator")->AddComponent<AmazonIntergator>([&](AmazonIntergator& a) {
    a.amazonAppId = "amazon-app";
    a.amazonBannerSlotId = kBannerSlot;
    a.amzonInterstitialSlotId = kInterSlot;
    a.amazonRewardedVideoSlotId = kRewardedSlot;
    a.bidWaitSeconds = bidWait;
  });
}

// Returns copies, so the result is a snapshot: an answer or destruction recorded later shows only
// in a new call.
std::vector<sim::SimBidRequestRecord> RequestsFor(AdsRig& rig, const std::string& slot) {
  std::vector<sim::SimBidRequestRecord> found;
  for (const auto& r : rig.device.headerBidding().requests()) {
    if (r.slotId == slot) found.push_back(r);
  }
  return found;
}

std::vector<sim::SimLoadRecord> LoadsOf(AdsRig& rig, const std::string& id) {
  std::vector<sim::SimLoadRecord> found;
  for (const auto& l : rig.device.mediation().loads()) {
    if (l.adUnitId == id) found.push_back(l);
  }
  return found;
}

int BannerCreations(AdsRig& rig, const std::string& id) {
  int n = 0;
  // The comparison adds 0 or 1, and other operations recorded for the same banner id are not
  // counted.
  for (const auto& c : rig.device.mediation().bannerCalls()) n += c.operation == "create" && c.adUnitId == id;
  return n;
}

// A World with the services up and a manager that does not initialise by itself, for calling
// the prefetch directly.
void StartServicesOnly(AdsRig& rig, float bidWait = 3.0f) {
  AddAmazon(rig, bidWait);
  // The manager must exist before the next line, which takes the SDK key from it; the stepped
  // second then lets initialisation complete.
  rig.AddManager([](AdNetworksManager& m) { m.autoInitialize = false; });
  rig.device.mediation().InitializeSdk(rig.manager->maxSdkKey);
  rig.world.StepSeconds(1);
  ASSERT_TRUE(rig.device.mediation().IsInitialized());
}

TEST(MaxAmazonDependentCaller, OnlyTheFirstInterstitialAndRewardedLoadOfTheRunAskForABid) {
  AdsRig rig;
  AddAmazon(rig);
  rig.AddManager();
  ASSERT_TRUE(rig.StartAndLoad());
  EXPECT_EQ(rig.device.headerBidding().initializeCalls(), std::vector<std::string>{"amazon-app"});

  const auto inter = RequestsFor(rig, kInterSlot);
  ASSERT_EQ(inter.size(), 1u);
  EXPECT_EQ(inter[0].kind, SimBidKind::Video);
  EXPECT_EQ(inter[0].width, 320);
  EXPECT_EQ(inter[0].height, 480);
  const auto interLoads = LoadsOf(rig, kInter);
  ASSERT_EQ(interLoads.size(), 1u);
  // Compares times rather than mere presence: a load sent before its bid was answered would carry
  // no payload.
  EXPECT_GE(interLoads[0].time, inter[0].answeredAt) << "the first load waits for the bid";
  EXPECT_EQ(interLoads[0].extraParameters.at("amazon_ad_response"), inter[0].payload);

  const auto rewarded = RequestsFor(rig, kRewardedSlot);
  ASSERT_EQ(rewarded.size(), 1u);
  EXPECT_EQ(rewarded[0].kind, SimBidKind::Video);
  EXPECT_EQ(RequestsFor(rig, kBannerSlot).size(), 1u);

  // The next loads of the run go to the service directly.
  rig.manager->ShowInterstitial();
  // Each eight-second step leaves room for the ad to end and the unit to load again, so that later
  // loads exist to be checked.
  rig.manager->ShowRewardedVideo([](bool) {}, "", false, "", {});
  rig.world.StepSeconds(8);
  rig.manager->ShowRewardedVideo([](bool) {}, "", false, "", {});
  rig.world.StepSeconds(8);
  EXPECT_EQ(LoadsOf(rig, kInter).size(), 2u);
  EXPECT_GE(LoadsOf(rig, kRewarded).size(), 4u);
  // However many loads followed, the request counts stay at one, in line with both first-load
  // flags being false below.
  EXPECT_EQ(RequestsFor(rig, kInterSlot).size(), 1u);
  EXPECT_EQ(RequestsFor(rig, kRewardedSlot).size(), 1u);
  EXPECT_FALSE(MaxAmazonDependentCaller::state().isFirstLoadInter);
  EXPECT_FALSE(MaxAmazonDependentCaller::state().isFirstLoadRewarded);
}

TEST(MaxAmazonDependentCaller, EveryBannerCreationSendsANewRequestAndDestroysThePreviousFetchManager) {
  AdsRig rig;
  StartServicesOnly(rig);
  MaxAmazonDependentCaller::CreateBanner("b1", platform::BannerPosition::BottomCenter);
  MaxAmazonDependentCaller::CreateBanner("b1", platform::BannerPosition::TopCenter);  // before the first answers
  // Lets the second request answer, so the third creation meets a finished fetch manager, where
  // the second one met a pending one.
  rig.world.StepSeconds(1);
  MaxAmazonDependentCaller::CreateBanner("b1", platform::BannerPosition::TopCenter);
  rig.world.StepSeconds(1);

  const auto requests = RequestsFor(rig, kBannerSlot);
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.kind, SimBidKind::Banner);
    EXPECT_EQ(r.width, 320);
    EXPECT_EQ(r.height, 50);
  }
  // The first request was still pending when its fetch manager was destroyed, so it ends as
  // dropped and creates no banner: three requests minus one dropped gives the two creations
  // expected below.
  EXPECT_TRUE(requests[0].fetchManagerDestroyed);
  EXPECT_EQ(requests[0].outcome, SimBidOutcome::Dropped);
  EXPECT_TRUE(requests[1].fetchManagerDestroyed) << "destroyed by the third creation, after it answered";
  EXPECT_EQ(requests[1].outcome, SimBidOutcome::Succeeded);
  EXPECT_FALSE(requests[2].fetchManagerDestroyed);
  EXPECT_EQ(BannerCreations(rig, "b1"), 2) << "one per answered request";
  const auto banner = rig.device.mediation().banner("b1");
  ASSERT_TRUE(banner.has_value());
  EXPECT_EQ(banner->position, platform::BannerPosition::TopCenter);
  EXPECT_EQ(banner->width, 320);
  // Both answered requests wrote this parameter for the same banner id; the latest payload is the
  // one that remains.
  EXPECT_EQ(rig.device.mediation().extraParameters("b1").at("amazon_ad_response"), requests[2].payload);
}

TEST(MaxAmazonDependentCaller, ABannerWhoseBidIsSupersededByAnotherBannerIsCreatedWithoutIt) {
  AdsRig rig;
  StartServicesOnly(rig);
  MaxAmazonDependentCaller::CreateBanner("b1", platform::BannerPosition::BottomCenter);
  MaxAmazonDependentCaller::CreateBanner("b2", platform::BannerPosition::TopCenter);
  // No time has been stepped since the calls, so this creation came from the b2 call itself, not
  // from an answer or a timeout.
  EXPECT_EQ(BannerCreations(rig, "b1"), 1) << "at once, without a bid";
  EXPECT_EQ(rig.device.mediation().extraParameters("b1").count("amazon_ad_response"), 0u);
  // Five seconds outlast the three-second wait, so neither a late answer nor the end of the wait
  // creates b1 a second time.
  rig.world.StepSeconds(5);
  EXPECT_EQ(BannerCreations(rig, "b1"), 1);
  EXPECT_EQ(BannerCreations(rig, "b2"), 1);
}

// --- How the bid answers -----------------------------------------------------------------------

struct BidCase {
  const char* name;
  sim::SimBidAnswer answer;
  // The extra parameter passed to the service, or none.
  std::optional<std::string> key;
  // Seconds after the request at which the load goes to the service.
  double loadAfter;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const BidCase& c, std::ostream* os) { *os << c.name; }

class BidAnswers : public ::testing::TestWithParam<BidCase> {};

TEST_P(BidAnswers, TheLoadGoesAheadWithTheResultOrAfterTheWaitWithout) {
  const BidCase& c = GetParam();
  sim::DeviceOptions o = ads_test::FastOptions();
  // An answer takes 0.5 seconds, well inside the 2-second wait set below, so only the case that
  // never answers reaches the timeout.
  o.headerBidding.defaultSlot = {c.answer, 0.5};
  AdsRig rig(o);
  StartServicesOnly(rig, 2.0f);
  const double start = rig.world.realtimeSinceStartup();
  MaxAmazonDependentCaller::LoadInterstitial("inter-x");
  MaxAmazonDependentCaller::LoadRewardedAd("rewarded-x");
  // Brackets the expected moment: for 0.5 the checks fall at 0.4 and 0.6 seconds, for 2.0 at 1.9
  // and 2.1.
  rig.world.StepSeconds(c.loadAfter - 0.1);
  EXPECT_TRUE(LoadsOf(rig, "inter-x").empty()) << "not before the bid is settled";
  rig.world.StepSeconds(0.2);
  for (const char* id : {"inter-x", "rewarded-x"}) {
    const auto loads = LoadsOf(rig, id);
    ASSERT_EQ(loads.size(), 1u) << id;
    EXPECT_NEAR(loads[0].time - start, c.loadAfter, 0.05) << id;
    const auto extras = rig.device.mediation().extraParameters(id);
    // Exactly one extra parameter is allowed, so a result cannot carry both the response and the
    // error key; a timeout leaves none.
    if (c.key) {
      EXPECT_EQ(extras.size(), 1u) << id;
      EXPECT_EQ(extras.count(*c.key), 1u) << id;
    } else {
      EXPECT_TRUE(extras.empty()) << id;
    }
  }
  // Runs past the 2-second wait, so a bid answered at 0.5 would show here if the end of its wait
  // loaded the unit again.
  rig.world.StepSeconds(5);
  EXPECT_EQ(LoadsOf(rig, "inter-x").size(), 1u) << "settled once";
}

// loadAfter is the earlier of the answer's delay and the wait: 0.5 against 2.0 when an answer
// comes, 2.0 when none does.
const BidCase kBidCases[] = {
    {"Success", sim::SimBidAnswer::Success, "amazon_ad_response", 0.5},
    {"Failure", sim::SimBidAnswer::Failure, "amazon_ad_error", 0.5},
    {"NeverAnswers", sim::SimBidAnswer::Never, std::nullopt, 2.0},
};

INSTANTIATE_TEST_SUITE_P(MaxAmazonDependentCaller, BidAnswers, ::testing::ValuesIn(kBidCases),
                         [](const ::testing::TestParamInfo<BidCase>& p) { return p.param.name; });

TEST(MaxAmazonDependentCaller, AnAnswerAfterTheWaitIsIgnored) {
  sim::DeviceOptions o = ads_test::FastOptions();
  // The answer comes at 3 seconds but the wait ends at 1, so the load has already gone out when it
  // arrives; the five seconds stepped below cover both.
  o.headerBidding.defaultSlot = {sim::SimBidAnswer::Success, 3.0};
  AdsRig rig(o);
  StartServicesOnly(rig, 1.0f);
  MaxAmazonDependentCaller::LoadInterstitial("inter-x");
  rig.world.StepSeconds(5);
  // Proves the answer really arrived, without which the checks below would pass for a bid that
  // never answered.
  ASSERT_EQ(RequestsFor(rig, kInterSlot)[0].outcome, SimBidOutcome::Succeeded);
  EXPECT_EQ(LoadsOf(rig, "inter-x").size(), 1u);
  EXPECT_TRUE(rig.device.mediation().extraParameters("inter-x").empty());
  EXPECT_TRUE(rig.log.Contains("Amazon interstitial answer after the wait ended - ignored"));
}

}  // namespace
