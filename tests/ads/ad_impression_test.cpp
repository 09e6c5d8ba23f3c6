// The "ad_impression" analytics event: one per paid impression, its eleven parameters, and the
// "CalledFrom" message that is used once.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/ad_networks_manager.h"
#include "ads_rig.h"

namespace {

using ads_test::AdsRig;
using ads_test::kRewarded;
using ads_test::TextOf;
using AdUnitType = AdNetworks::AdUnit::AdUnitType;

// Reads the names of an event's parameters in the order they were logged, for the tests that
// compare analytics events with the impressions the simulated service recorded. Those tests set a
// message for an ad type, show adverts through the manager, let time pass and then match both
// lists. The service's own record is the reference: it gives the number of events to expect and
// the identifiers they must carry.
std::vector<std::string> Names(const sim::SimAnalyticsPlatform::LoggedEvent& e) {
  std::vector<std::string> names;
  for (const auto& p : e.parameters) names.push_back(p.name);
  return names;
}

// A missing parameter fails the test but does not stop it. The failure is recorded before the
// empty text is returned, so a missing name cannot pass for a parameter that is present and empty.
std::string Param(const sim::SimAnalyticsPlatform::LoggedEvent& e, const std::string& name) {
  for (const auto& p : e.parameters) {
    if (p.name == name) return TextOf(p);
  }
  ADD_FAILURE() << "no parameter " << name;
  return {};
}

// These values go onto the simulated unit so that each one can be recognised again in the event,
// such as the revenue 0.0125 as the text 0.0125.
sim::DeviceOptions RewardedRevenue() {
  sim::DeviceOptions o = ads_test::FastOptions();
  o.mediation.defaultUnit.revenue = 0.0125;
  o.mediation.defaultUnit.revenuePrecision = "estimated";
  o.mediation.defaultUnit.networkName = "NetA";
  o.mediation.defaultUnit.networkPlacement = "net-plc";
  return o;
}

TEST(AdImpressionEvent, CarriesElevenParametersInOrderAndTheCalledFromMessageOnce) {
  AdsRig rig(RewardedRevenue());
  rig.AddManager();
  ASSERT_TRUE(rig.StartAndLoad());
  // A message for another type must stay out of the rewarded events, which the check for revive
  // below would reveal.
  rig.manager->SetMessageImpression(AdUnitType::interstitial, "not for rewarded");
  rig.manager->SetMessageImpression(AdUnitType::rewarded_video, "first");
  rig.manager->SetMessageImpression(AdUnitType::rewarded_video, "revive");  // replaces "first"

  // The second show sets no message of its own, so its event reveals whether the first message was
  // used up.
  for (int i = 0; i < 2; ++i) {
    rig.manager->ShowRewardedVideo([](bool) {}, "", false, "", {});
    rig.world.StepSeconds(7);  // watched, hidden and loaded again
  }

  const auto events = rig.Impressions();
  // The count is asserted before the events are indexed, as a missing event would otherwise be
  // read past the end.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_THAT(Names(events[0]),
              ::testing::ElementsAre("ad_platform", "ad_source", "ad_unit_name", "ad_format", "value", "currency",
                                     "precision", "NetworkPlacement", "Placement", "CreativeIdentifier", "CalledFrom"));
  const auto shows = rig.device.mediation().impressions();
  ASSERT_EQ(shows.size(), 2u);
  EXPECT_EQ(Param(events[0], "ad_platform"), "MaxAds");
  EXPECT_EQ(Param(events[0], "ad_source"), "NetA");
  EXPECT_EQ(Param(events[0], "ad_unit_name"), kRewarded);
  EXPECT_EQ(Param(events[0], "ad_format"), "REWARDED");
  EXPECT_EQ(Param(events[0], "value"), "0.0125");
  EXPECT_EQ(Param(events[0], "currency"), "USD");
  EXPECT_EQ(Param(events[0], "precision"), "estimated");
  EXPECT_EQ(Param(events[0], "NetworkPlacement"), "net-plc");
  // Taken from the service's record of the same show, because the test does not set this value
  // itself.
  EXPECT_EQ(Param(events[0], "Placement"), shows[0].impression.placement);
  EXPECT_EQ(Param(events[0], "CreativeIdentifier"), shows[0].impression.creativeIdentifier);
  EXPECT_EQ(Param(events[0], "CalledFrom"), "revive");
  EXPECT_EQ(Param(events[1], "CalledFrom"), "") << "a message is sent with one impression only";
  // Different identifiers prove that the two events belong to two impressions and are not one
  // reported twice.
  EXPECT_NE(Param(events[0], "CreativeIdentifier"), Param(events[1], "CreativeIdentifier"));
}

// Two types wait with a message each, and each message must leave with its own type. The event
// names the interstitial format INTER, which has to be matched to the interstitial type for its
// message to be found.
TEST(AdImpressionEvent, FormatsNameTheirTypeForTheMessage) {
  AdsRig rig;
  rig.AddManager();
  ASSERT_TRUE(rig.StartAndLoad());
  rig.manager->SetMessageImpression(AdUnitType::interstitial, "after level");
  rig.manager->SetMessageImpression(AdUnitType::banner, "menu");
  rig.manager->ShowBanner("", "", false);
  rig.manager->ShowInterstitial();
  rig.world.StepSeconds(1);

  std::vector<std::string> seen;
  for (const auto& e : rig.Impressions()) seen.push_back(Param(e, "ad_format") + ":" + Param(e, "CalledFrom"));
  // Compared without order, since the test only concerns which message goes with which format.
  EXPECT_THAT(seen, ::testing::UnorderedElementsAre("BANNER:menu", "INTER:after level"));
}

TEST(AdImpressionEvent, NotSentWhenSwitchedOff) {
  AdsRig rig;
  // The switch is turned off while the manager is being set up, before any advert can be shown.
  rig.AddManager([](AdNetworksManager& m) { m.isSendImpressionEvent = false; });
  ASSERT_TRUE(rig.StartAndLoad());
  rig.manager->ShowInterstitial();
  rig.world.StepSeconds(1);
  // The service did record a paid impression, so the empty event list below comes from the switch
  // and not from an advert that failed to show.
  EXPECT_EQ(rig.device.mediation().impressions().size(), 1u);
  EXPECT_TRUE(rig.Impressions().empty());
}

// The automatic start and the initializer chain both initialise the manager; every paid
// impression is still reported once, also when the service raises its events off the main
// thread.
class ImpressionsAfterTwoInitialisations : public ::testing::TestWithParam<bool> {};

TEST_P(ImpressionsAfterTwoInitialisations, GiveOneEventEach) {
  sim::DeviceOptions o = ads_test::FastOptions();
  // The parameter selects where the service raises its events: false on the main thread, true off
  // it.
  o.mediation.backgroundDelivery = GetParam();
  // Off the main thread, the events really overlap the frames.
  o.concurrentDelivery = o.settleDeliveriesEachFrame = GetParam();
  AdsRig rig(o);
  rig.AddManager();
  ASSERT_TRUE(rig.StartAndLoad());
  AdNetworks::AdsSettings chosen = ads_test::SecondSettings();
  // This is the second initialisation, made after the automatic start has loaded its adverts. If
  // it attached the impression handler again, each paid impression would give two events.
  rig.manager->Initialize(&chosen, true);
  // The adverts have to be loaded again under the chosen settings before they can be shown.
  ASSERT_TRUE(rig.RunUntil([&] { return rig.AllLoaded(); }, 10));

  rig.manager->ShowBanner("", "", false);
  rig.manager->ShowInterstitial();
  // Seven seconds let the interstitial finish before the rewarded video is asked for.
  rig.world.StepSeconds(7);
  rig.manager->ShowRewardedVideo([](bool) {}, "", false, "", {});
  rig.world.StepSeconds(7);

  const auto paid = rig.device.mediation().impressions();
  ASSERT_EQ(paid.size(), 3u);
  const auto events = rig.Impressions();
  // Three impressions must give three events, where a doubled report would give six. Asserting it
  // first also makes the shared index below valid.
  ASSERT_EQ(events.size(), paid.size());
  for (size_t i = 0; i < paid.size(); ++i) {
    // Matched position by position, so the events must also keep the order of the impressions.
    EXPECT_EQ(Param(events[i], "CreativeIdentifier"), paid[i].impression.creativeIdentifier);
  }
}

INSTANTIATE_TEST_SUITE_P(Manager, ImpressionsAfterTwoInitialisations, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "DeliveredOffTheMainThread" : "DeliveredOnTheMainThread";
                         });

}  // namespace
