/*
 * Checks the simulated ad mediation service by stepping a world and comparing what its handlers
 * received with the service's own records of events, loads, shows, impressions and banner calls.
 * Mediation wires service, platform and world together; a test sets the options, usually starts
 * the service, subscribes handlers, issues calls and lets simulated seconds pass. Calls are
 * answered in later frames, so the order of calls and steps is what the tests are about. Later
 * parts cover the focus that a full-screen ad takes, delivery on a background thread, the wiring
 * on a device and the repeatability of a seeded session.
 */
#include "sim/sim_mediation_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/world.h"
#include "foundation/all_in_one_main_thread_dispatcher.h"
#include "platform/audience_network.h"
#include "platform/header_bidding.h"
#include "platform/platform.h"
#include "sim/device.h"

namespace {

using platform::AdErrorCode;
using sim::SimAdFormat;
using sim::ViewerBehaviour;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Tolerance for event times: an answer is raised in the first frame at or after its due time, so
// it comes less than one frame late.
constexpr double kFrame = engine::World::kDefaultFrame;
// Mixes letters and digits with an underscore and a hyphen, all of which the service accepts; a
// space or a slash makes it refuse a key, as a test below shows.
const std::string kKey = "Sim_Key-0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// A World whose platform holds one simulated mediation service, attached to it.
class Mediation {
 public:
  explicit Mediation(sim::SimMediationOptions options = {}, uint64_t seed = 1) : service(std::move(options)) {
    // The order matters: the platform gets the service first, the world is then built on that
    // platform, and the service is attached last because it needs a finished world.
    platform.set_mediation(&service);
    engine::WorldOptions w;
    w.platform = &platform;
    w.seed = seed;
    world = std::make_unique<engine::World>(std::move(w));
    service.Attach(*world);
  }

  // Starts the service and runs until it is up.
  void Start() {
    service.InitializeSdk(kKey);
    // The extra frame makes sure that the frame which answers the start is among those stepped,
    // even when the latency is not a whole number of frames.
    world->StepSeconds(service.options().startupLatency + kFrame);
    // A failed ASSERT leaves only this helper, so the calling test carries on with a service that
    // is not up.
    ASSERT_TRUE(service.IsInitialized());
  }

  double now() const { return world->realtimeSinceStartup(); }

  // The world is destroyed first, then the platform, then the service, so the service outlives
  // both objects that refer to it.
  sim::SimMediationService service;
  platform::Platform platform;
  std::unique_ptr<engine::World> world;
};

// The one event of `name` for `id`; fails the test when there is not exactly one.
sim::SimEventRecord OnlyEvent(const sim::SimMediationService& service, const std::string& id, const std::string& name) {
  std::vector<sim::SimEventRecord> found;
  for (const auto& e : service.events()) {
    if (e.adUnitId == id && e.name == name) found.push_back(e);
  }
  EXPECT_EQ(found.size(), 1u) << name << " for " << id;
  // EXPECT does not stop the function, so an empty result needs a default record here; calling
  // front() on an empty vector would be undefined.
  return found.empty() ? sim::SimEventRecord{} : found.front();
}

// --- Start-up ------------------------------------------------------------------------------------

TEST(SimMediationStartup, InitialisedAfterTheStartupLatencyWithTheConsentDialogState) {
  for (auto state : {platform::ConsentDialogState::Unknown, platform::ConsentDialogState::Applies,
                     platform::ConsentDialogState::DoesNotApply}) {
    sim::SimMediationOptions options;
    options.startupLatency = 2.0;
    options.consentDialogState = state;
    Mediation m(options);
    std::vector<platform::MediationConfiguration> seen;
    const engine::Connection initialized =
        m.service.onInitialized.Subscribe([&](const platform::MediationConfiguration& c) { seen.push_back(c); });

    m.service.InitializeSdk(kKey);
    EXPECT_TRUE(seen.empty()) << "never answered inside the call";
    // Stops one frame short of the latency, where nothing may have happened yet. The two frames
    // stepped afterwards end at 2.0 plus one frame and so cross the due time.
    m.world->StepSeconds(2.0 - kFrame);
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(m.service.IsInitialized());
    m.world->StepSeconds(2 * kFrame);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].consentDialogState, state);
    EXPECT_TRUE(m.service.IsInitialized());
  }
}

TEST(SimMediationStartup, AStartOnceUpIsAnsweredAgainAtTheNextFrame) {
  Mediation m;
  int initialised = 0;
  const engine::Connection initialized =
      m.service.onInitialized.Subscribe([&](const platform::MediationConfiguration&) { ++initialised; });
  m.Start();
  // The service is already up, so this call does not wait for the start-up latency again: one step
  // brings the second notification, and the count goes from 1 to 2.
  m.service.InitializeSdk(kKey);
  m.world->Step();
  EXPECT_EQ(initialised, 2);
}

TEST(SimMediationStartup, AnEmptyOrMalformedKeyNeverStartsTheService) {
  for (const char* key : {"", "has spaces", "sl/ash"}) {
    Mediation m;
    m.service.InitializeSdk(key);
    // Far longer than a start takes, so a key that was merely answered late would show up. The
    // refused call is counted, but it leaves no event behind.
    m.world->StepSeconds(60);
    EXPECT_FALSE(m.service.IsInitialized()) << "'" << key << "'";
    EXPECT_EQ(m.service.rejectedInitializeCalls(), 1);
    EXPECT_THAT(m.service.events(), IsEmpty());
  }
}

// --- Loading -------------------------------------------------------------------------------------

TEST(SimMediationLoad, TheAnswerArrivesInTheFirstFrameAfterTheLatency) {
  sim::SimMediationOptions options;
  // Applies to "inter", which has no entry of its own; "nofill" gets its own settings through the
  // units map.
  options.defaultUnit.loadLatency = 1.5;
  options.units["nofill"].fillProbability = 0;
  // With a fill probability of 0 each load fails, and a list with one code leaves no choice about
  // which code is reported.
  options.units["nofill"].loadFailureCodes = {AdErrorCode::kNetworkTimeout};
  options.units["nofill"].loadLatency = 0.5;
  Mediation m(options);
  m.Start();
  std::vector<std::string> loaded;
  std::vector<std::pair<std::string, int>> failed;
  const engine::Connection adLoaded =
      m.service.interstitialEvents.onAdLoaded.Subscribe([&](const std::string& id) { loaded.push_back(id); });
  const engine::Connection adLoadFailed = m.service.interstitialEvents.onAdLoadFailed.Subscribe(
      [&](const std::string& id, const platform::AdError& e) { failed.emplace_back(id, e.code); });

  // Both loads are made before the next step, so this one time is the start of both latencies.
  const double t0 = m.now();
  m.service.LoadInterstitial("inter");
  m.service.LoadInterstitial("nofill");
  EXPECT_FALSE(m.service.IsInterstitialReady("inter"));
  // Covers both latencies. The failure comes at about 0.5 s and the fill at about 1.5 s, so the
  // two units are timed independently although their loads overlap.
  m.world->StepSeconds(2.0);

  const auto loadedAt = OnlyEvent(m.service, "inter", "loaded").time;
  EXPECT_GE(loadedAt, t0 + 1.5 - 1e-9);
  EXPECT_LT(loadedAt, t0 + 1.5 + kFrame);
  const auto failedAt = OnlyEvent(m.service, "nofill", "load_failed").time;
  EXPECT_GE(failedAt, t0 + 0.5 - 1e-9);
  EXPECT_LT(failedAt, t0 + 0.5 + kFrame);
  EXPECT_THAT(loaded, ElementsAre("inter"));
  EXPECT_THAT(failed, ElementsAre(std::make_pair(std::string("nofill"), AdErrorCode::kNetworkTimeout)));
  EXPECT_TRUE(m.service.IsInterstitialReady("inter"));
  EXPECT_FALSE(m.service.IsInterstitialReady("nofill"));
}

TEST(SimMediationLoad, LoadsTheServiceCannotServeFailWithTheirCode) {
  struct Case {
    const char* what;
    // The three switches are applied separately, so each case shows one cause of failure with the
    // other conditions left normal.
    bool start;
    bool offline;
    bool strict;
    std::string id;
    int code;
  };
  const Case cases[] = {
      {"before the service is up", false, false, false, "inter", AdErrorCode::kSdkNotInitialized},
      {"without a network", true, true, false, "inter", AdErrorCode::kNoNetwork},
      {"an empty ad-unit id", true, false, false, "", AdErrorCode::kInvalidAdUnitId},
      {"an id the strict service does not know", true, false, true, "unknown", AdErrorCode::kInvalidAdUnitId},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimMediationOptions options;
    options.strictUnits = c.strict;
    // Gives the strict service one unit that it knows. The entry changes nothing for the cases
    // that are not strict, where "inter" needs no entry.
    options.units["known"] = {};
    Mediation m(options);
    if (c.start) m.Start();
    // Set after the start, so it is the load that meets the missing network and not the
    // initialisation.
    if (c.offline) m.world->application().internetReachability = engine::NetworkReachability::NotReachable;
    std::vector<int> codes;
    int loaded = 0;
    const engine::Connection adLoadFailed = m.service.rewardedEvents.onAdLoadFailed.Subscribe(
        [&](const std::string&, const platform::AdError& e) { codes.push_back(e.code); });
    const engine::Connection adLoaded =
        m.service.rewardedEvents.onAdLoaded.Subscribe([&](const std::string&) { ++loaded; });
    m.service.LoadRewardedAd(c.id);
    m.world->StepSeconds(5);
    // Exactly one failure is expected within the five seconds, so a load that cannot be served is
    // neither dropped silently nor reported twice.
    EXPECT_THAT(codes, ElementsAre(c.code));
    EXPECT_EQ(loaded, 0);
    EXPECT_FALSE(m.service.IsRewardedAdReady(c.id));
  }
}

TEST(SimMediationLoad, TheFillProbabilityDecidesTheShareOfFilledLoads) {
  sim::SimMediationOptions options;
  options.defaultUnit.fillProbability = 0.25;
  // With no latency a single step is enough for each answer, which keeps the 400 loads short.
  options.defaultUnit.loadLatency = 0;
  options.defaultUnit.loadFailureCodes = {AdErrorCode::kNoFill, AdErrorCode::kNetworkError};
  Mediation m(options);
  m.Start();
  int filled = 0;
  std::map<int, int> codes;
  const engine::Connection adLoadFailed = m.service.interstitialEvents.onAdLoadFailed.Subscribe(
      [&](const std::string&, const platform::AdError& e) { ++codes[e.code]; });
  for (int i = 0; i < 400; ++i) {
    // A new id each time makes each load a fresh draw; a repeated id that is already loaded would
    // just be answered again.
    const std::string id = "unit" + std::to_string(i);
    m.service.LoadInterstitial(id);
    m.world->Step();
    if (m.service.IsInterstitialReady(id)) ++filled;
  }
  // About 400 * 0.25 = 100 fills are expected, with a standard deviation of sqrt(400 * 0.25 *
  // 0.75), about 8.7, so the bounds lie roughly 3.5 deviations away. The world's seed is fixed at
  // 1.
  EXPECT_GT(filled, 70);
  EXPECT_LT(filled, 130);
  // Has to come before the sum below: operator[] on a map inserts a missing key, so afterwards the
  // size would be 2 even if one code had never been drawn.
  EXPECT_EQ(codes.size(), 2u) << "both failure codes are drawn";
  EXPECT_EQ(filled + codes[AdErrorCode::kNoFill] + codes[AdErrorCode::kNetworkError], 400);
}

TEST(SimMediationLoad, ALoadInFlightAnswersARepeatedLoadAndALoadedUnitAnswersAgain) {
  Mediation m;
  m.Start();
  m.service.LoadRewardedAd("rew");
  // The first load is still running at this point and has finished by 1.5 s, so the second call
  // falls inside it.
  m.world->StepSeconds(0.5);
  m.service.LoadRewardedAd("rew");  // joins the load in flight
  m.world->StepSeconds(1.0);
  EXPECT_THAT(m.service.EventNames("rew"), ElementsAre("loaded"));
  m.service.LoadRewardedAd("rew");  // already loaded
  m.world->Step();
  EXPECT_THAT(m.service.EventNames("rew"), ElementsAre("loaded", "loaded"));
  const auto loads = m.service.loads();
  // Three calls give three load records but only two loaded events, because the joined call shares
  // the answer of the load that it met.
  ASSERT_EQ(loads.size(), 3u);
  EXPECT_EQ(loads[0].outcome, sim::SimLoadOutcome::Loaded);
  EXPECT_EQ(loads[1].outcome, sim::SimLoadOutcome::Joined);
  EXPECT_EQ(loads[2].outcome, sim::SimLoadOutcome::Loaded);
}

TEST(SimMediationLoad, ALoadRecordsTheUnitsLocalExtraParametersAtThatMoment) {
  Mediation m;
  m.Start();
  // Set before the load, so this value is part of what the load records. The two settings after it
  // change the unit's current parameters and leave the recorded load as it was.
  m.service.SetLocalExtraParameter("inter", "amazon_ad_response", "bid:slot:1");
  m.service.LoadInterstitial("inter");
  m.service.SetLocalExtraParameter("inter", "amazon_ad_response", "bid:slot:2");
  m.service.SetLocalExtraParameter("inter", "amazon_ad_error", "error:204:slot:3");
  const auto loads = m.service.loads();
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].extraParameters, (std::map<std::string, std::string>{{"amazon_ad_response", "bid:slot:1"}}));
  EXPECT_EQ(m.service.extraParameters("inter"),
            (std::map<std::string, std::string>{{"amazon_ad_error", "error:204:slot:3"},
                                                {"amazon_ad_response", "bid:slot:2"}}));
}

// --- Full-screen viewing -------------------------------------------------------------------------

TEST(SimMediationViewer, EachBehaviourGivesItsEventSequence) {
  struct Case {
    SimAdFormat format;
    ViewerBehaviour behaviour;
    std::vector<std::string> events;
    double hiddenAfter;  // seconds from the show; < 0: never hidden
  };
  // The hidden times are the display latency plus the viewing time set below: 0.2 + 30 = 30.2 s
  // for an ad watched to its end and 0.2 + 5 = 5.2 s for one closed early. Only a rewarded ad that
  // is watched to its end has a reward in its sequence.
  const Case cases[] = {
      {SimAdFormat::Rewarded,
       ViewerBehaviour::WatchesToEnd,
       {"loaded", "displayed", "revenue_paid", "reward", "hidden"},
       0.2 + 30},
      {SimAdFormat::Rewarded, ViewerBehaviour::ClosesEarly, {"loaded", "displayed", "revenue_paid", "hidden"}, 0.2 + 5},
      {SimAdFormat::Rewarded, ViewerBehaviour::DisplayFails, {"loaded", "display_failed"}, -1},
      {SimAdFormat::Interstitial,
       ViewerBehaviour::WatchesToEnd,
       {"loaded", "displayed", "revenue_paid", "hidden"},
       0.2 + 30},
      {SimAdFormat::Interstitial,
       ViewerBehaviour::ClosesEarly,
       {"loaded", "displayed", "revenue_paid", "hidden"},
       0.2 + 5},
      {SimAdFormat::Interstitial, ViewerBehaviour::DisplayFails, {"loaded", "display_failed"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(sim::SimAdFormatName(c.format)) + ", " + sim::ViewerBehaviourName(c.behaviour));
    sim::SimMediationOptions options;
    options.defaultUnit.viewer = c.behaviour;
    options.defaultUnit.displayLatency = 0.2;
    options.defaultUnit.watchSeconds = 30;
    options.defaultUnit.closeEarlySeconds = 5;
    options.defaultUnit.displayFailureCode = -4205;
    options.defaultUnit.reward = {"gems", 5};
    Mediation m(options);
    m.Start();
    // What the handlers saw, to check the payloads as well as the journal.
    std::vector<std::string> seen;
    // Casting one branch to the shared base gives both branches a common lvalue type, so the
    // reference binds to the service's own event object and the subscription below works for
    // either format.
    auto& events = c.format == SimAdFormat::Rewarded
                       ? static_cast<platform::FullscreenAdEvents&>(m.service.rewardedEvents)
                       : m.service.interstitialEvents;
    const engine::Connection adDisplayFailed =
        events.onAdDisplayFailed.Subscribe([&](const std::string&, const platform::AdError& e) {
          seen.push_back("display_failed " + std::to_string(e.code));
        });
    // Subscribed for interstitial cases as well. The reward event exists only on the rewarded
    // events, so it cannot go through the common reference above.
    const engine::Connection adReceivedReward =
        m.service.rewardedEvents.onAdReceivedReward.Subscribe([&](const std::string&, const platform::AdReward& r) {
          seen.push_back("reward " + r.label + " " + std::to_string(r.amount));
        });
    const std::string id = "unit";
    if (c.format == SimAdFormat::Rewarded) {
      m.service.LoadRewardedAd(id);
    } else {
      m.service.LoadInterstitial(id);
    }
    // Long enough for the load to finish; a show made before that would be refused and give a
    // different sequence.
    m.world->StepSeconds(1.5);
    const double shownAt = m.now();
    if (c.format == SimAdFormat::Rewarded) {
      m.service.ShowRewardedAd(id, "placement");
      EXPECT_FALSE(m.service.IsRewardedAdReady(id)) << "the show uses the ad up";
    } else {
      m.service.ShowInterstitial(id, "placement");
      EXPECT_FALSE(m.service.IsInterstitialReady(id));
    }
    // Longer than the longest viewing of 30.2 s, so each sequence is complete when it is compared.
    m.world->StepSeconds(40);

    EXPECT_EQ(m.service.EventNames(id), c.events);
    if (c.hiddenAfter >= 0) {
      const double hiddenAt = OnlyEvent(m.service, id, "hidden").time;
      EXPECT_GE(hiddenAt, shownAt + c.hiddenAfter - 1e-9);
      EXPECT_LT(hiddenAt, shownAt + c.hiddenAfter + kFrame);
      // An impression belongs to an ad that was really displayed: one for each ad that later
      // closes, none when the display fails.
      EXPECT_EQ(m.service.impressions().size(), 1u);
    } else {
      EXPECT_THAT(seen, ElementsAre("display_failed -4205"));
      EXPECT_THAT(m.service.impressions(), IsEmpty());
    }
    if (c.format == SimAdFormat::Rewarded && c.behaviour == ViewerBehaviour::WatchesToEnd) {
      EXPECT_THAT(seen, ElementsAre("reward gems 5"));
    }
    const auto shows = m.service.shows();
    ASSERT_EQ(shows.size(), 1u);
    // The show is recorded even when its display fails, together with the behaviour chosen for it.
    EXPECT_EQ(shows[0].behaviour, c.behaviour);
  }
}

TEST(SimMediationViewer, TheScriptDecidesTheFirstShowsAndTheDefaultTheRest) {
  sim::SimMediationOptions options;
  options.defaultUnit.viewer = ViewerBehaviour::WatchesToEnd;
  options.defaultUnit.viewerScript = {ViewerBehaviour::ClosesEarly, ViewerBehaviour::DisplayFails};
  // Lets the single step in each round finish the load before the show.
  options.defaultUnit.loadLatency = 0;
  Mediation m(options);
  m.Start();
  int rewards = 0;
  const engine::Connection adReceivedReward = m.service.rewardedEvents.onAdReceivedReward.Subscribe(
      [&](const std::string&, const platform::AdReward&) { ++rewards; });
  // The two script entries are used up by rounds one and two, so round three falls back to the
  // default. The 40 s after each show let the ad close before the next round.
  for (int i = 0; i < 3; ++i) {
    m.service.LoadRewardedAd("rew");
    m.world->Step();
    m.service.ShowRewardedAd("rew", "");
    m.world->StepSeconds(40);
  }
  std::vector<std::optional<ViewerBehaviour>> behaviours;
  for (const auto& s : m.service.shows()) behaviours.push_back(s.behaviour);
  EXPECT_THAT(behaviours,
              ElementsAre(ViewerBehaviour::ClosesEarly, ViewerBehaviour::DisplayFails, ViewerBehaviour::WatchesToEnd));
  // Only the third show is watched to its end; closing early and a failed display earn nothing.
  EXPECT_EQ(rewards, 1);
}

TEST(SimMediationViewer, AShowTheServiceCannotHonourGivesFailedToDisplayLater) {
  Mediation m;
  std::vector<std::pair<std::string, int>> failures;
  int displayed = 0;
  const engine::Connection interDisplayFailed = m.service.interstitialEvents.onAdDisplayFailed.Subscribe(
      [&](const std::string& id, const platform::AdError& e) { failures.emplace_back(id, e.code); });
  const engine::Connection adDisplayed =
      m.service.interstitialEvents.onAdDisplayed.Subscribe([&](const std::string&) { ++displayed; });
  const engine::Connection rewardedDisplayFailed = m.service.rewardedEvents.onAdDisplayFailed.Subscribe(
      [&](const std::string& id, const platform::AdError& e) { failures.emplace_back(id, e.code); });

  // Its failure is raised while Start steps the world, which is why it is already in the list when
  // the next show is made.
  m.service.ShowInterstitial("early", "");  // the service is not up
  m.Start();
  m.service.ShowInterstitial("never-loaded", "");
  // The one entry is the answer to "early"; the failure for "never-loaded" must still be waiting
  // at this point.
  EXPECT_EQ(failures.size(), 1u) << "answered at a later frame, not inside the call";
  m.service.LoadInterstitial("a");
  m.service.LoadRewardedAd("b");
  m.world->StepSeconds(1.5);
  m.service.ShowInterstitial("a", "");
  // The ad for "b" is loaded, so the refusal comes from "a" being on screen, and the code differs
  // from that of an ad that is not ready.
  m.service.ShowRewardedAd("b", "");  // another full-screen ad is on screen
  m.world->StepSeconds(1);
  m.service.ShowInterstitial("a", "");  // used up by the first show
  m.world->StepSeconds(40);

  // Failures arrive in the order of the refused shows, across both formats and with the id that
  // was asked for.
  EXPECT_THAT(failures, ElementsAre(std::make_pair(std::string("early"), AdErrorCode::kFullscreenAdNotReady),
                                    std::make_pair(std::string("never-loaded"), AdErrorCode::kFullscreenAdNotReady),
                                    std::make_pair(std::string("b"), AdErrorCode::kFullscreenAdAlreadyShowing),
                                    std::make_pair(std::string("a"), AdErrorCode::kFullscreenAdNotReady)));
  EXPECT_EQ(displayed, 1);
  EXPECT_TRUE(m.service.IsRewardedAdReady("b")) << "a refused show keeps the ad";
}

// --- Revenue -------------------------------------------------------------------------------------

TEST(SimMediationRevenue, EachFullscreenImpressionPaysOnceWithItsRecord) {
  sim::SimMediationOptions options;
  // The interstitial sets each field that the record is checked for, while the rewarded unit sets
  // only its revenue.
  options.units["inter"].revenue = 0.02;
  options.units["inter"].revenuePrecision = "estimated";
  options.units["inter"].networkName = "NetA";
  options.units["inter"].networkPlacement = "np-1";
  options.units["rew"].revenue = 0.05;
  Mediation m(options);
  m.Start();
  std::vector<platform::AdImpression> interPaid;
  std::vector<platform::AdImpression> rewPaid;
  const engine::Connection interRevenuePaid = m.service.interstitialEvents.onAdRevenuePaid.Subscribe(
      [&](const std::string&, const platform::AdImpression& i) { interPaid.push_back(i); });
  const engine::Connection rewardedRevenuePaid = m.service.rewardedEvents.onAdRevenuePaid.Subscribe(
      [&](const std::string&, const platform::AdImpression& i) { rewPaid.push_back(i); });
  // The two ads of a round are shown one after the other, with 31 s in between, since a second
  // full-screen show would be refused while the first is still open.
  for (int i = 0; i < 2; ++i) {
    m.service.LoadInterstitial("inter");
    m.service.LoadRewardedAd("rew");
    m.world->StepSeconds(1.5);
    m.service.ShowInterstitial("inter", "level_end");
    m.world->StepSeconds(31);
    m.service.ShowRewardedAd("rew", "revive");
    m.world->StepSeconds(31);
  }
  ASSERT_EQ(interPaid.size(), 2u);
  ASSERT_EQ(rewPaid.size(), 2u);
  const platform::AdImpression& i = interPaid[0];
  EXPECT_EQ(i.networkName, "NetA");
  EXPECT_EQ(i.adUnitIdentifier, "inter");
  EXPECT_EQ(i.adFormat, "INTER");
  EXPECT_DOUBLE_EQ(i.revenue, 0.02);
  EXPECT_EQ(i.revenuePrecision, "estimated");
  EXPECT_EQ(i.networkPlacement, "np-1");
  EXPECT_EQ(i.placement, "level_end");
  EXPECT_FALSE(i.creativeIdentifier.empty());
  // Two impressions of the same unit carry different creative identifiers, so the identifier
  // belongs to the ad and not to the unit.
  EXPECT_NE(interPaid[0].creativeIdentifier, interPaid[1].creativeIdentifier);
  EXPECT_EQ(rewPaid[0].adFormat, "REWARDED");
  EXPECT_EQ(rewPaid[0].placement, "revive");
  // 0.04 from the interstitials plus 0.10 from the rewarded ads makes 0.14. The comparison
  // tolerates a few units in the last place, as the service may add the amounts in another order.
  EXPECT_DOUBLE_EQ(m.service.totalRevenue(), 2 * 0.02 + 2 * 0.05);
}

// --- Banners -------------------------------------------------------------------------------------

struct SimMediationBanner : ::testing::Test {
  SimMediationBanner() : m(Options()) {
    // The fatal check sits inside Start, a void function; Google Test does not allow ASSERT macros
    // directly in a constructor.
    m.Start();
    paidConnection = m.service.bannerEvents.onAdRevenuePaid.Subscribe(
        [this](const std::string&, const platform::AdImpression& i) { paid.push_back(i); });
  }
  // Static because it is called while m is being initialised, before the members declared after m
  // exist.
  static sim::SimMediationOptions Options() {
    sim::SimMediationOptions options;
    // A refresh cycle takes 11 s in these tests: 10 s of waiting and 1 s of loading. The step
    // lengths below are chosen around that figure.
    options.defaultUnit.loadLatency = 1.0;
    options.defaultUnit.bannerRefreshSeconds = 10.0;
    options.defaultUnit.revenue = 0.001;
    return options;
  }
  Mediation m;
  std::vector<platform::AdImpression> paid;
  engine::Connection paidConnection;
};

TEST_F(SimMediationBanner, AShownBannerPaysForEachRefreshAndAHiddenOneStopsRefreshing) {
  m.service.SetBannerPlacement("ban", "menu");  // before the view exists: kept for it
  m.service.CreateBanner("ban", platform::BannerPosition::TopCenter);
  m.service.SetBannerWidth("ban", 320);
  // The ad arrives after 1 s although the banner is not shown yet, so creating the view is enough
  // to start its first load.
  m.world->StepSeconds(2);
  EXPECT_THAT(m.service.EventNames("ban"), ElementsAre("loaded"));
  EXPECT_TRUE(paid.empty()) << "a hidden banner pays nothing";

  m.service.ShowBanner("ban");
  m.world->Step();
  // The payment comes with the show and not with the load: the ad had been waiting unpaid since it
  // arrived.
  ASSERT_EQ(paid.size(), 1u);
  EXPECT_EQ(paid[0].adFormat, "BANNER");
  EXPECT_EQ(paid[0].placement, "menu");

  // Two cycles take 22 s and a third would need 33 s, so exactly two more payments fit into 25 s.
  m.world->StepSeconds(25);  // two refreshes, each 10 s after the last ad, plus the 1 s load
  EXPECT_EQ(paid.size(), 3u);
  EXPECT_THAT(m.service.EventNames("ban"),
              ElementsAre("loaded", "revenue_paid", "loaded", "revenue_paid", "loaded", "revenue_paid"));

  m.service.HideBanner("ban");
  // Long enough for five more cycles if hiding did not stop them.
  m.world->StepSeconds(60);
  EXPECT_EQ(paid.size(), 3u);
  m.service.ShowBanner("ban");  // the same ad again: already paid for
  m.world->Step();
  EXPECT_EQ(paid.size(), 3u);
  // Room for one wait of 10 s and its load of 1 s, but not for a second cycle.
  m.world->StepSeconds(11.5);
  EXPECT_EQ(paid.size(), 4u) << "refreshing resumes once shown";

  const auto state = m.service.banner("ban");
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->position, platform::BannerPosition::TopCenter);
  EXPECT_DOUBLE_EQ(state->width, 320);
  EXPECT_TRUE(state->visible);
  // The first show, two refreshes and the one refresh after showing again make four; showing the
  // same ad a second time is not counted.
  EXPECT_EQ(state->impressions, 4);
}

TEST_F(SimMediationBanner, ADestroyedOrReplacedBannerRaisesNothingMore) {
  m.service.CreateBanner("ban", platform::BannerPosition::BottomCenter);
  // Half of the load latency, so the first view is replaced while its load is still running.
  m.world->StepSeconds(0.5);
  m.service.CreateBanner("ban", platform::BannerPosition::BottomCenter);  // replaces the loading view
  m.world->StepSeconds(2);
  m.service.ShowBanner("ban");
  // Shorter than the refresh interval, so the view has had just one ad when it is destroyed. The
  // 60 s afterwards would reveal a refresh that outlived its view.
  m.world->StepSeconds(5);
  m.service.DestroyBanner("ban");
  m.world->StepSeconds(60);
  EXPECT_THAT(m.service.EventNames("ban"), ElementsAre("loaded", "revenue_paid"));
  EXPECT_FALSE(m.service.banner("ban").has_value());
  const auto loads = m.service.loads();
  ASSERT_EQ(loads.size(), 2u);
  // The replaced view's load stays in the record as dropped and raises no event, so the single
  // loaded event belongs to the second view.
  EXPECT_EQ(loads[0].outcome, sim::SimLoadOutcome::Dropped);
  EXPECT_EQ(loads[1].outcome, sim::SimLoadOutcome::Loaded);
}

TEST_F(SimMediationBanner, OperationsOnABannerThatDoesNotExistAreRecordedAsNotApplied) {
  m.service.ShowBanner("none");
  m.service.HideBanner("none");
  m.service.DestroyBanner("none");
  m.world->StepSeconds(5);
  EXPECT_THAT(m.service.EventNames("none"), IsEmpty());
  std::vector<std::string> refused;
  // Refused calls are kept in the journal with applied set to false, which is the only trace they
  // leave: no event is raised for them.
  for (const auto& call : m.service.bannerCalls()) {
    if (!call.applied) refused.push_back(call.operation);
  }
  EXPECT_THAT(refused, ElementsAre("show", "hide", "destroy"));
}

TEST_F(SimMediationBanner, AFailedLoadOfAShownBannerIsRetriedAtTheNextRefresh) {
  // The options are changed on the running service, so they have to be set before the load that
  // they should affect.
  m.service.options().defaultUnit.fillProbability = 0;
  m.service.CreateBanner("ban", platform::BannerPosition::BottomCenter);
  m.service.ShowBanner("ban");
  m.world->StepSeconds(2);
  // The load has failed at about 1 s and the next attempt waits for the refresh, so this change is
  // in place in time. The retry starts at about 11 s and fills at about 12 s, inside the 14 s
  // stepped in all.
  m.service.options().defaultUnit.fillProbability = 1;
  m.world->StepSeconds(12);
  EXPECT_THAT(m.service.EventNames("ban"), ElementsAre("load_failed", "loaded", "revenue_paid"));
}

TEST_F(SimMediationBanner, AClickOpensAndClosesTheAdsFullScreenView) {
  m.service.options().defaultUnit.clickProbability = 1;
  m.service.CreateBanner("ban", platform::BannerPosition::BottomCenter);
  m.service.ShowBanner("ban");
  // Shorter than the refresh interval, so the sequence holds the events of one ad only.
  m.world->StepSeconds(8);
  EXPECT_THAT(m.service.EventNames("ban"), ElementsAre("loaded", "revenue_paid", "clicked", "expanded", "collapsed"));
}

// The ad code hides a banner while it has no ad (an offline spell) and shows it again from its
// loaded callback: that show pays for the new ad, and the end of the load must not pay again.
TEST_F(SimMediationBanner, ABannerShownFromItsLoadedCallbackPaysOnceForItsAd) {
  // The show runs inside the loaded notification, while the service is still finishing that load.
  const engine::Connection showOnLoad =
      m.service.bannerEvents.onAdLoaded.Subscribe([this](const std::string& id) { m.service.ShowBanner(id); });
  m.service.CreateBanner("ban", platform::BannerPosition::BottomCenter);
  m.world->StepSeconds(3);
  EXPECT_EQ(paid.size(), 1u);
  EXPECT_THAT(m.service.EventNames("ban"), ElementsAre("loaded", "revenue_paid"));
  // The second ad is due at about 12 s, and 13 s have passed by the end of this step, so one
  // further payment is expected.
  m.world->StepSeconds(10);  // a refresh of the shown banner: its handler's show changes nothing
  EXPECT_EQ(paid.size(), 2u);
  const auto state = m.service.banner("ban");
  ASSERT_TRUE(state.has_value());
  // The impression count kept by the banner agrees with the payments that the handlers received.
  EXPECT_EQ(state->impressions, 2);
}

// --- Focus ---------------------------------------------------------------------------------------

// Notes the World's focus and pause notifications, and nothing else.
class FocusJournal final : public engine::Component {
 public:
  // Has to be set before the world sends a notification, since both methods write through it
  // without a check.
  std::vector<std::string>* journal = nullptr;
  void OnApplicationPause(bool paused) override { journal->push_back(paused ? "pause" : "resume"); }
  void OnApplicationFocus(bool focused) override { journal->push_back(focused ? "focus" : "focus lost"); }
};

TEST(SimMediationFocus, AFullscreenAdTakesTheAppsFocusFromDisplayedToHidden) {
  struct Case {
    const char* label;
    bool backgroundDelivery;
    bool takesFocus;
    sim::ViewerBehaviour viewer;
    std::vector<std::string> expected;
  };
  // The app's own handlers come first on both sides: displayed is raised before the focus goes,
  // and hidden before it returns. The return mirrors the loss, with focus lost and pause answered
  // by resume and focus.
  const std::vector<std::string> taken = {"displayed", "focus lost", "pause", "hidden", "resume", "focus"};
  const Case cases[] = {
      {"main thread", false, true, ViewerBehaviour::WatchesToEnd, taken},
      {"background delivery: still sent on the main thread", true, true, ViewerBehaviour::ClosesEarly, taken},
      {"switched off", false, false, ViewerBehaviour::WatchesToEnd, {"displayed", "hidden"}},
      {"a failed display takes nothing", false, true, ViewerBehaviour::DisplayFails, {"display_failed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    sim::SimMediationOptions options;
    options.backgroundDelivery = c.backgroundDelivery;
    options.fullscreenTakesFocus = c.takesFocus;
    options.defaultUnit.viewer = c.viewer;
    // Both viewing times are 5 s, so an ad that is displayed is still open at the check after 3 s
    // and closed by the one after 8 s, whichever way the viewer behaves.
    options.defaultUnit.watchSeconds = 5;
    options.defaultUnit.closeEarlySeconds = 5;
    Mediation m(options);
    m.Start();
    std::vector<std::string> journal;  // one thread at a time: deliveries are joined in the frame
    // The journal pointer is set by the function passed to AddComponent, so the component gets it
    // as part of being added and not in a later statement.
    m.world->CreateGameObject("journal")->AddComponent<FocusJournal>([&](FocusJournal& f) { f.journal = &journal; });
    sim::SessionEvents events;
    std::vector<std::string> app;
    // Keeps only the events of the app category, each as its name and its advert field, such as
    // "pause interstitial".
    events.AddListener([&](const sim::SessionEvent& e) {
      if (e.category == sim::ev::kApp) app.push_back(e.name + " " + std::string(e.Field("advert")));
    });
    m.service.SetSessionEvents(&events);
    auto& fs = m.service.interstitialEvents;
    // The showing flag is already true when displayed is raised and already false when hidden is
    // raised, so a handler may rely on it.
    const engine::Connection displayed = fs.onAdDisplayed.Subscribe([&](const std::string&) {
      journal.push_back("displayed");
      EXPECT_TRUE(m.service.fullscreenShowing());
    });
    const engine::Connection failed = fs.onAdDisplayFailed.Subscribe(
        [&](const std::string&, const platform::AdError&) { journal.push_back("display_failed"); });
    const engine::Connection hidden = fs.onAdHidden.Subscribe([&](const std::string&) {
      journal.push_back("hidden");
      EXPECT_FALSE(m.service.fullscreenShowing());
    });
    m.service.LoadInterstitial("inter");
    m.world->StepSeconds(2);
    m.service.ShowInterstitial("inter", "p");
    // Checked before a frame is stepped: the flag changes inside the show call, and a display that
    // is going to fail never sets it.
    EXPECT_EQ(m.service.fullscreenShowing(), c.viewer != ViewerBehaviour::DisplayFails);
    m.world->StepSeconds(3);
    // The size tells the cases apart: the full sequence has six entries, the others one or two.
    // Halfway through, the full one holds displayed, focus lost and pause, and the others hold
    // their first entry.
    EXPECT_EQ(journal.size(), c.expected.size() > 2 ? 3u : 1u) << "focus lost in the frame of the display";
    m.world->StepSeconds(5);
    EXPECT_EQ(journal, c.expected);
    EXPECT_FALSE(m.service.fullscreenShowing());
    if (c.expected.size() > 2) {
      // Two focus and two pause notifications reach the components, but the session journal gets
      // just one pause and one resume, both marked with the ad's format.
      EXPECT_EQ(app, (std::vector<std::string>{"pause interstitial", "resume interstitial"}));
    } else {
      EXPECT_TRUE(app.empty());
    }
  }
}

// --- Threads -------------------------------------------------------------------------------------

TEST(SimMediationThreads, EventsAreRaisedOnTheMainThreadByDefault) {
  Mediation m;
  m.Start();
  std::vector<std::thread::id> threads;
  const engine::Connection adLoaded = m.service.interstitialEvents.onAdLoaded.Subscribe(
      [&](const std::string&) { threads.push_back(std::this_thread::get_id()); });
  m.service.LoadInterstitial("inter");
  m.world->StepSeconds(2);
  EXPECT_THAT(threads, ElementsAre(std::this_thread::get_id()));
  for (const auto& e : m.service.events()) EXPECT_FALSE(e.offMainThread) << e.name;
}

TEST(SimMediationThreads, BackgroundDeliveryRunsHandlersOffTheMainThreadAndJoinsWithinTheFrame) {
  sim::SimMediationOptions options;
  options.backgroundDelivery = true;
  // Not started yet, so that the dispatcher and the handler are in place before the first event is
  // delivered.
  Mediation m(options);
  // The pump object exists already (made by Attach), so the dispatcher drains after it each frame.
  auto* dispatcher = m.world->CreateGameObject("Dispatcher")->AddComponent<AllInOneMainThreadDispatcher>();
  const std::thread::id mainThread = std::this_thread::get_id();

  // One entry follows one event through two stages: the handler fills in the first pair of fields
  // on the delivery thread, and the queued function fills in the second pair later on the main
  // thread.
  struct Seen {
    std::thread::id handlerThread;
    int64_t handlerFrame = -1;
    std::thread::id dispatchedThread;
    int64_t dispatchedFrame = -1;
  };
  std::vector<Seen> seen;  // written by one thread at a time: the main thread waits for the join
  const engine::Connection adLoaded = m.service.interstitialEvents.onAdLoaded.Subscribe([&](const std::string&) {
    seen.push_back({std::this_thread::get_id(), m.world->frameCount(), {}, -1});
    // The queued function gets an index and not a reference, because another push_back could move
    // the elements. It is captured by value since this local is gone when the function runs.
    const size_t index = seen.size() - 1;
    dispatcher->Enqueue([&, index] {
      seen[index].dispatchedThread = std::this_thread::get_id();
      seen[index].dispatchedFrame = m.world->frameCount();
    });
  });
  m.Start();
  EXPECT_TRUE(m.service.events().at(0).offMainThread) << "the initialised event too";

  m.service.LoadInterstitial("inter");
  // Step frame by frame until the handler has run; it must be done when Step returns.
  while (seen.empty() && m.world->realtimeSinceStartup() < 10) m.world->Step();
  ASSERT_EQ(seen.size(), 1u);
  // Together the four checks give the path of an event: raised off the main thread, joined before
  // the frame ends, then handed to the main thread without losing a frame.
  EXPECT_NE(seen[0].handlerThread, mainThread);
  EXPECT_EQ(seen[0].handlerFrame, m.world->frameCount()) << "raised within the frame just stepped";
  EXPECT_EQ(seen[0].dispatchedThread, mainThread);
  EXPECT_EQ(seen[0].dispatchedFrame, m.world->frameCount()) << "the dispatcher drained it in the same frame";
  EXPECT_TRUE(OnlyEvent(m.service, "inter", "loaded").offMainThread);

  // Switched back: the main thread again.
  m.service.SetBackgroundDelivery(false);
  // A new id is used because OnlyEvent expects exactly one loaded event for the id it is given,
  // and "inter" already has one.
  m.service.LoadInterstitial("other");
  m.world->StepSeconds(2);
  EXPECT_FALSE(OnlyEvent(m.service, "other", "loaded").offMainThread);
}

TEST(SimMediationThreads, AHandlerOnTheDeliveryThreadMayCallTheService) {
  sim::SimMediationOptions options;
  options.backgroundDelivery = true;
  // Each load fails, so the handler is called again for each retry that it makes.
  options.defaultUnit.fillProbability = 0;
  Mediation m(options);
  m.Start();
  int failures = 0;
  const engine::Connection adLoadFailed =
      m.service.interstitialEvents.onAdLoadFailed.Subscribe([&](const std::string& id, const platform::AdError&) {
        // The first and second failure each start another load, and the third stops, so one call
        // from the test leads to three failures. The call enters the service from the delivery
        // thread while the main thread waits for that delivery to finish.
        if (++failures < 3) m.service.LoadInterstitial(id);  // retries straight from the handler
      });
  m.service.LoadInterstitial("inter");
  // Covers three loads in a row, because each retry starts only after the previous failure has
  // been raised.
  m.world->StepSeconds(5);
  EXPECT_EQ(failures, 3);
}

TEST(SimMediationThreads, AHandlerThatRaisesIsLoggedAndTheOtherEventsStillArrive) {
  Mediation m;
  m.Start();
  // Created before the loads, so the message logged for the exception is captured.
  engine::LogCapture log(m.world->log());
  int loaded = 0;
  const engine::Connection adLoaded = m.service.interstitialEvents.onAdLoaded.Subscribe([&](const std::string& id) {
    // Thrown before the counter is raised, so only "b" is counted. Both loads have the same
    // latency, which puts the exception right before the delivery that must still happen.
    if (id == "a") throw std::runtime_error("handler broke");
    ++loaded;
  });
  m.service.LoadInterstitial("a");
  m.service.LoadInterstitial("b");
  m.world->StepSeconds(2);
  EXPECT_EQ(loaded, 1);
  EXPECT_TRUE(log.Contains("handler broke"));
}

// --- On the simulated device -------------------------------------------------------------------

TEST(SimMediationDevice, TheDeviceProvidesTheAdServicesAndPumpsThemEveryFrame) {
  sim::DeviceOptions options;
  options.mediation.startupLatency = 0.5;
  options.mediation.consentDialogState = platform::ConsentDialogState::Applies;
  sim::Device device(options);
  platform::Platform& p = device.world().platform();
  // Addresses are compared, so the app's code and the test that controls the device work on the
  // same objects and not on copies.
  EXPECT_EQ(&p.mediation(), &device.mediation());
  EXPECT_EQ(&p.headerBidding(), &device.headerBidding());
  EXPECT_EQ(&p.audienceNetwork(), &device.audienceNetwork());

  // The start scene's consent flow starts the service; its answer comes through the pump.
  device.Boot();
  std::vector<platform::ConsentDialogState> states;
  // Subscribing after the boot is early enough, because the service still needs its start-up
  // latency of 0.5 s before it answers.
  const engine::Connection initialized = p.mediation().onInitialized.Subscribe(
      [&](const platform::MediationConfiguration& c) { states.push_back(c.consentDialogState); });
  device.world().StepSeconds(1);
  // The consent flow makes one start call only; the test itself never calls InitializeSdk.
  EXPECT_EQ(device.mediation().initializeCalls(), 1);
  EXPECT_THAT(states, ElementsAre(platform::ConsentDialogState::Applies));
}

// --- Determinism ---------------------------------------------------------------------------------

// A session with random fill and clicks; the journal of everything that was raised.
std::vector<std::string> Session(uint64_t seed) {
  sim::SimMediationOptions options;
  options.defaultUnit.fillProbability = 0.5;
  options.defaultUnit.clickProbability = 0.5;
  // Several codes make the choice of a failure code one more random draw that the journal can
  // show.
  options.defaultUnit.loadFailureCodes = {AdErrorCode::kNoFill, AdErrorCode::kNetworkError,
                                          AdErrorCode::kNetworkTimeout};
  Mediation m(options, seed);
  m.Start();
  std::vector<std::string> journal;
  // The event records below are written without an error code, so the codes are gathered here as
  // they arrive and stand at the front of the journal.
  const engine::Connection adLoadFailed = m.service.interstitialEvents.onAdLoadFailed.Subscribe(
      [&](const std::string&, const platform::AdError& e) { journal.push_back("code " + std::to_string(e.code)); });
  // The banner refreshes during the whole session, so its random draws are mixed with those of the
  // interstitial.
  m.service.CreateBanner("ban", platform::BannerPosition::BottomCenter);
  m.service.ShowBanner("ban");
  for (int i = 0; i < 20; ++i) {
    m.service.LoadInterstitial("inter");
    m.world->StepSeconds(1.5);
    // Called whether or not the load was filled. Without an ad the show is answered with a display
    // failure, so the fill result changes the journal either way.
    m.service.ShowInterstitial("inter", "p");
    m.world->StepSeconds(40);
  }
  for (const auto& e : m.service.events()) {
    // The frame number is part of the entry, so two sessions with the same events at different
    // times do not compare equal.
    journal.push_back(std::to_string(e.frame) + " " + sim::SimAdFormatName(e.format) + " " + e.name);
  }
  // The creative identifiers let sessions differ in which ads were shown, even where the names and
  // frames of their events agree.
  for (const auto& i : m.service.impressions()) journal.push_back(i.impression.creativeIdentifier);
  return journal;
}

TEST(SimMediationDeterminism, TheSameSeedGivesTheSameSessionAndAnotherSeedAnother) {
  const auto first = Session(7);
  // Each call builds a new service and world, so equal journals mean that the result depends on
  // the seed and not on state left over from the earlier run.
  EXPECT_EQ(first, Session(7));
  EXPECT_NE(first, Session(8));
}

}  // namespace
