// The early interstitial on the simulated phone with the whole start-up scene: the remote switch,
// a remote configuration that never arrives, the server's answers (yes, no, down, garbage, wrong
// credentials), the real-time timer, an interstitial shown by the normal rules in between, and
// the decision asked again after a long absence.

#include "ad_presentation/early_inters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ads/ad_networks_manager.h"
#include "engine/log.h"
#include "sim/device.h"

namespace {

using sim::MakersServers;
using sim::RouteAnswer;

// Logged() puts this before the text it looks for, so the tests give only the rest of the line.
constexpr const char* kPrefix = "###EarlyInters : ";

// The defaults are the successful path: switch on, a delay of 60 seconds and a positive answer.
// Each test changes only what it is about.
struct EarlyOptions {
  std::map<std::string, std::string> remote{{"early_inter", "true"}, {"early_interstitial_delay", "60"}};
  // Served in order, the last one repeating: a single refusal is enough for five failed attempts.
  std::vector<RouteAnswer> answers{MakersServers::EarlyInterstitialAnswer(true)};
  bool remoteNeverFetched = false;
  bool wrongCredentials = false;
};

sim::DeviceOptions DeviceFor(const EarlyOptions& o) {
  sim::DeviceOptions d;
  d.analytics.remoteValues = o.remote;
  if (o.remoteNeverFetched) d.analytics.fetchResults = {sim::FetchScript::NeverAnswers()};
  d.serverAnswers[MakersServers::kEarlyInterstitial] = o.answers;
  // Only the scene's password changes; the server keeps its own and so answers 401.
  if (o.wrongCredentials) d.scene.earlyInterstitial.credentials.password = "not-the-password";
  return d;
}

struct EarlyRig {
  explicit EarlyRig(const EarlyOptions& o = {}) : device(DeviceFor(o)), world(device.world()), log(world.log()) {
    device.Boot();
    // The component belongs to the scene that Boot builds, so it can be looked up and subscribed
    // to only after Boot.
    early = world.FindObjectOfType<EarlyInters>(true);
    timerConnection = early->onTimerStarted.Subscribe([this](int) { timerStartedAt = world.realtimeSinceStartup(); });
    askedConnection = early->onShowAsked.Subscribe([this](const std::string&) { ++showsAsked; });
  }

  std::vector<sim::RecordedRequest> requests() {
    return device.makersServers().RequestsTo(MakersServers::kEarlyInterstitial);
  }
  bool Logged(const std::string& text) const {
    const std::vector<std::string> texts = log.texts();
    return std::find(texts.begin(), texts.end(), kPrefix + text) != texts.end();
  }
  // Counts the interstitials that the mediation service showed without an error, whoever asked for
  // them; showsAsked counts only the requests of the early one.
  int InterstitialShows() {
    const std::vector<sim::SimShowRecord> shows = device.mediation().shows();
    return static_cast<int>(std::count_if(shows.begin(), shows.end(), [](const sim::SimShowRecord& s) {
      return s.format == sim::SimAdFormat::Interstitial && s.errorCode == 0;
    }));
  }
  // The limit is in real time, so the loop also ends while timeScale is 0. The last call of done()
  // counts a condition met by the final step.
  bool RunUntil(const std::function<bool()>& done, double seconds) {
    const double end = world.realtimeSinceStartup() + seconds;
    while (!done() && world.realtimeSinceStartup() < end) world.Step();
    return done();
  }
  // Stops at the first frame at or after realTime, so it may overshoot by part of a frame; a time
  // already past steps nothing.
  void RunTo(double realTime) {
    while (world.realtimeSinceStartup() < realTime) world.Step();
  }
  // Focus goes before the pause and comes back after it. The closing Step gives the components one
  // frame to act on the return.
  void Background(double seconds) {
    world.SetFocus(false);
    world.SetPaused(true);
    world.Suspend(seconds);
    world.SetPaused(false);
    world.SetFocus(true);
    world.Step();
  }

  // The order of these members matters: world is taken from device and log from world, and the
  // connections at the end are destroyed first.
  sim::Device device;
  engine::World& world;
  engine::LogCapture log;
  EarlyInters* early = nullptr;
  // Real time of the timer's start; negative while no timer has started, which the tests use as
  // the sign for it.
  double timerStartedAt = -1;
  int showsAsked = 0;
  engine::Connection timerConnection;
  engine::Connection askedConnection;
};

TEST(EarlyInters, RemoteSwitchOffSendsNothingAndShowInterDoesNothing) {
  EarlyOptions o;
  // An empty map removes the switch's key altogether, so here a missing value counts as off.
  o.remote = {};
  EarlyRig rig(o);
  rig.world.StepSeconds(30);
  EXPECT_TRUE(rig.requests().empty());
  EXPECT_TRUE(rig.early->isDisable);
  // Switched off still counts as decided: the flag is set with a negative result although no
  // request was sent.
  EXPECT_TRUE(rig.early->IsShowEarlyInterstitialSet);
  EXPECT_FALSE(rig.early->IsShowEarlyInterstitial);
  EXPECT_TRUE(rig.Logged("Early inter disabled by remote_config"));
  rig.early->ShowInter();
  rig.world.StepSeconds(5);
  EXPECT_FALSE(rig.Logged("[!] Show Inter"));
  EXPECT_FALSE(rig.early->IsInterShowedlready());
}

TEST(EarlyInters, RemoteConfigurationNeverFetchedGoesNoFurtherThanWaiting) {
  EarlyOptions o;
  o.remoteNeverFetched = true;
  EarlyRig rig(o);
  rig.world.StepSeconds(90);
  EXPECT_TRUE(rig.requests().empty());
  // Unlike with the switch off, nothing is decided or disabled here, and the counter at 0 shows
  // that no attempt began.
  EXPECT_FALSE(rig.early->IsShowEarlyInterstitialSet);
  EXPECT_FALSE(rig.early->isDisable);
  EXPECT_EQ(rig.early->tryCounter, 0);
}

TEST(EarlyInters, NegativeAnswerStartsNoTimerAndTheRequestCarriesIdentifierAndCredentials) {
  EarlyOptions o;
  o.answers = {MakersServers::EarlyInterstitialAnswer(false)};
  EarlyRig rig(o);
  ASSERT_TRUE(rig.RunUntil([&] { return rig.early->IsShowEarlyInterstitialSet; }, 30));
  // Ninety seconds outlast the 60-second delay, so a timer started in spite of the answer would
  // also have run out.
  rig.world.StepSeconds(90);

  const std::vector<sim::RecordedRequest> requests = rig.requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string gaid = rig.device.options().gaidPlugin.gaid;
  EXPECT_EQ(requests[0].path, MakersServers::kEarlyInterstitialPath);
  // The whole list is compared, so a further query parameter would fail the test too.
  EXPECT_EQ(requests[0].query, (std::vector<std::pair<std::string, std::string>>{{"googleAdId", gaid}}));
  EXPECT_EQ(requests[0].authorizationUser, "quorvel");
  EXPECT_EQ(requests[0].status, 200);
  EXPECT_FALSE(rig.early->IsShowEarlyInterstitial);
  EXPECT_FALSE(rig.early->isTimerRun);
  EXPECT_LT(rig.timerStartedAt, 0);
  EXPECT_TRUE(rig.Logged("show: False"));
  // The address is logged, the secret never.
  EXPECT_TRUE(rig.Logged("Request https://ads.example.com/get/shouldShowEarlyInterstitial?googleAdId=" + gaid));
  for (const std::string& text : rig.log.texts()) EXPECT_EQ(text.find("Rk7pWm2ZtqnLv9"), std::string::npos) << text;

  rig.early->ShowInter();
  rig.world.StepSeconds(5);
  EXPECT_FALSE(rig.Logged("[!] Show Inter"));
}

TEST(EarlyInters, PositiveAnswerShowsAfterTheDelayInRealTimeWhileTheGameIsFrozen) {
  EarlyRig rig;
  ASSERT_TRUE(rig.RunUntil([&] { return rig.timerStartedAt >= 0; }, 30));
  // Frozen once the adverts are ready (the VPN test, which lets them load, waits in game time).
  AdNetworksManager* manager = AdNetworksManager::instance();
  // The wait of at most 20 s ends well inside the 60-second delay, so the freeze below falls while
  // the timer is running.
  ASSERT_TRUE(rig.RunUntil([&] { return manager->IsInterstitialLoaded(""); }, 20));
  rig.world.set_timeScale(0);
  // Looking 0.2 s before and after the 60-second mark leaves room for frame steps and still pins
  // the delay.
  rig.RunTo(rig.timerStartedAt + 59.8);
  EXPECT_EQ(rig.showsAsked, 0);
  EXPECT_FALSE(rig.early->IsInterShowedlready());
  rig.RunTo(rig.timerStartedAt + 60.2);
  EXPECT_TRUE(rig.early->isTimerDone);
  EXPECT_TRUE(rig.early->IsInterShowedlready());
  EXPECT_TRUE(rig.Logged("showed: 0 target: 0 allow: True"));
  // The flag is already set when the timer ends, while the request itself may follow within a
  // second.
  ASSERT_TRUE(rig.RunUntil([&] { return rig.showsAsked == 1; }, 1));

  rig.world.set_timeScale(1);
  ASSERT_TRUE(rig.RunUntil([&] { return rig.InterstitialShows() == 1; }, 10));
  // Once per process: a later call finds it requested already.
  rig.early->ShowInter();
  EXPECT_TRUE(rig.Logged("[X] Inter is showed already"));
  rig.world.StepSeconds(60);
  EXPECT_EQ(rig.showsAsked, 1);
}

TEST(EarlyInters, InterstitialShownInBetweenSkipsTheEarlyOne) {
  EarlyRig rig;
  ASSERT_TRUE(rig.RunUntil([&] { return rig.timerStartedAt >= 0; }, 30));
  AdNetworksManager* manager = AdNetworksManager::instance();
  ASSERT_TRUE(rig.RunUntil([&] { return manager->IsInterstitialLoaded(""); }, 20));
  // A normal interstitial goes up while the early one's timer is still running.
  manager->ShowInterstitial();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.InterstitialShows() == 1; }, 10));
  rig.RunTo(rig.timerStartedAt + 61);
  // One interstitial shown against a target of 0 refuses the early one; the test above has 0
  // against 0 and is allowed.
  EXPECT_TRUE(rig.Logged("showed: 1 target: 0 allow: False"));
  EXPECT_TRUE(rig.Logged("Ads already showed..."));
  // The flag speaks of the early interstitial only, so the normal one leaves it false.
  EXPECT_FALSE(rig.early->IsInterShowedlready());
  rig.world.StepSeconds(60);
  EXPECT_EQ(rig.showsAsked, 0);
  EXPECT_EQ(rig.InterstitialShows(), 1);
}

// Every kind of failed attempt: five requests 0.5 s of game time apart, then a negative decision.
TEST(EarlyInters, FiveFailedAttemptsGiveANegativeDecision) {
  struct Case {
    const char* name;
    RouteAnswer answer;
    bool wrongCredentials;
    int status;  // of each answer; 0: none came
  };
  // A status of 200 is not enough: a body that cannot be read as a JSON object fails like a
  // refused connection. In the last case the prepared answer is positive, but the 401 keeps it
  // from being used.
  const Case cases[] = {
      {"server down", RouteAnswer::Refused(), false, 0},
      {"server error", RouteAnswer::Status(503, "busy"), false, 503},
      {"not JSON", RouteAnswer::Ok("<html>maintenance</html>", "text/html"), false, 200},
      {"JSON but not an object", RouteAnswer::Ok("[true]"), false, 200},
      {"wrong credentials", MakersServers::EarlyInterstitialAnswer(true), true, 401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EarlyOptions o;
    o.answers = {c.answer};
    o.wrongCredentials = c.wrongCredentials;
    EarlyRig rig(o);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.early->IsShowEarlyInterstitialSet; }, 60));
    rig.world.StepSeconds(30);
    const std::vector<sim::RecordedRequest> requests = rig.requests();
    ASSERT_EQ(requests.size(), 5u);
    for (size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].status, c.status);
      if (i > 0) {
        // Only a lower bound, so time spent on the request itself may add to the pause.
        EXPECT_GE(requests[i].time - requests[i - 1].time, 0.5);
      }
    }
    EXPECT_FALSE(rig.early->IsShowEarlyInterstitial);
    // A failed cycle puts the counter back to 0, so the next one would have all five attempts
    // again.
    EXPECT_EQ(rig.early->tryCounter, 0);
    EXPECT_LT(rig.timerStartedAt, 0);
    EXPECT_TRUE(rig.Logged("Retry 5 in 0.5 sec..."));
    EXPECT_TRUE(rig.Logged("Failed to get data from server!"));
  }
}

TEST(EarlyInters, ReturnAfterMoreThanThirtyMinutesAsksAgain) {
  struct Case {
    double awaySeconds;
    size_t requests;
  };
  // 31 minutes are 1860 s, over the limit of 1800, and bring a second request; 29 minutes are 1740
  // s and leave it at one.
  for (const Case c : {Case{31 * 60, 2}, Case{29 * 60, 1}}) {
    SCOPED_TRACE(c.awaySeconds);
    EarlyOptions o;
    o.answers = {MakersServers::EarlyInterstitialAnswer(false)};
    EarlyRig rig(o);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.early->IsShowEarlyInterstitialSet; }, 30));
    rig.world.StepSeconds(5);  // a return in the first 3 s of game time asks nothing
    rig.Background(c.awaySeconds);
    rig.world.StepSeconds(10);
    EXPECT_EQ(rig.requests().size(), c.requests);
    // Holds in both cases: the old decision stands after 29 minutes, and a new one has been made
    // after 31.
    EXPECT_TRUE(rig.early->IsShowEarlyInterstitialSet);
  }
}

// A successful cycle leaves its attempt counted, so the cycle after an absence has four.
TEST(EarlyInters, CycleAfterASuccessfulOneHasFourAttempts) {
  EarlyOptions o;
  // The first cycle takes the negative answer; the refusal then serves each attempt of the second.
  o.answers = {MakersServers::EarlyInterstitialAnswer(false), RouteAnswer::Refused()};
  EarlyRig rig(o);
  ASSERT_TRUE(rig.RunUntil([&] { return rig.early->IsShowEarlyInterstitialSet; }, 30));
  EXPECT_EQ(rig.early->tryCounter, 1);
  rig.world.StepSeconds(5);
  rig.Background(31 * 60);
  // The return has cleared the old decision. Without this check the wait below could end at once
  // on the first cycle's result.
  EXPECT_FALSE(rig.early->IsShowEarlyInterstitialSet);
  ASSERT_TRUE(rig.RunUntil([&] { return rig.early->IsShowEarlyInterstitialSet; }, 30));
  // The counter starts the second cycle at 1 and the limit is five, which leaves four attempts;
  // with the one request of the first cycle that makes five in all.
  EXPECT_EQ(rig.requests().size(), 1u + 4u);
  EXPECT_EQ(rig.early->tryCounter, 0);
}

TEST(EarlyIntersData, ShowIsReadFromAJsonObjectOnly) {
  EXPECT_TRUE(EarlyInters::Data::FromJson(R"({"show": true})").show);
  EXPECT_FALSE(EarlyInters::Data::FromJson(R"({"show": false})").show);
  EXPECT_FALSE(EarlyInters::Data::FromJson(R"({})").show);
  // A text "true" is not a boolean and reads as false without an exception, as a missing member
  // does.
  EXPECT_FALSE(EarlyInters::Data::FromJson(R"({"show": "true"})").show);
  // Valid JSON that is not an object throws just as the cut-off text below does, so a caller can
  // tell an unusable answer from a negative one.
  EXPECT_THROW(EarlyInters::Data::FromJson("true"), std::invalid_argument);
  EXPECT_THROW(EarlyInters::Data::FromJson("{\"show\": tru"), std::invalid_argument);
}

}  // namespace
