// The advertising identifier: released only once it has arrived and both consent decisions exist,
// sent only when both are positive; the plugin's answers, errors and retries; what the log shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "consent_analytics/gdpr_consent.h"
#include "consent_analytics/gdpr_panel.h"
#include "engine/log.h"
#include "engine/world.h"
#include "foundation/qz_logger.h"
#include "platform/android_bridge.h"
#include "platform/platform.h"
#include "remote_identity/gaid_getter.h"
#include "sim/device.h"

namespace {

constexpr double kFrame = engine::World::kDefaultFrame;

// The simulated phone with a consent component that is present but takes no part (disabled, so
// its flow never starts: the test submits the decisions) and the identifier service.
struct GaidRig {
  // Builds the options in one expression, because the device is constructed in the initialiser
  // list, where no statement can fill in a field first.
  static sim::DeviceOptions Options(const sim::SimGaidOptions& plugin) {
    sim::DeviceOptions o;
    o.gaidPlugin = plugin;
    return o;
  }

  // The order matters: the device is built first, then the consent component, and the getter last,
  // since creating it already sends both plugin requests. Passing false for createGetter lets a
  // test change the device or the log settings before those requests go out and then call
  // CreateGetter() itself.
  explicit GaidRig(const sim::SimGaidOptions& plugin = {}, bool createGetter = true)
      : device(Options(plugin)), world(device.world()), log(world.log()) {
    consent =
        world.CreateGameObject("GDPRConsent")->AddComponent<GDPRConsent>([](GDPRConsent& c) { c.set_enabled(false); });
    if (createGetter) CreateGetter();
  }

  void CreateGetter() { getter = world.CreateGameObject("GAIDGetter")->AddComponent<GAIDGetter>(); }

  // Steps until game time reaches `t`, calling `each` after every frame.
  void RunTo(double t, const std::function<void()>& each = {}) {
    // The time is tested before stepping, so the run ends on the first frame at or past t, and a t
    // already reached costs no frame and no call of `each`.
    while (world.time() < t) {
      world.Step();
      if (each) each();
    }
  }

  std::vector<sim::SimAndroidBridge::RecordedCall> PluginCalls(const char* method) {
    return device.android().CallsTo(GAIDGetter::PLUGIN_CLASS, method);
  }

  // Declared before world and log, which refer into it: members are initialised in this order and
  // destroyed in reverse, so the capture goes before the device whose log it reads.
  sim::Device device;
  engine::World& world;
  engine::LogCapture log;
  GDPRConsent* consent = nullptr;
  GAIDGetter* getter = nullptr;
};

// --- Privacy: every order of arrival, every pair of decisions --------------------------------------

enum class Arrival { Identifier, Ads, Analytics };

// The names end up in generated test names, where GoogleTest accepts letters, digits and
// underscores, so they hold no spaces or dashes.
const char* ArrivalName(Arrival a) {
  switch (a) {
    case Arrival::Identifier: return "Id";
    case Arrival::Ads: return "Ads";
    case Arrival::Analytics: return "Analytics";
  }
  return "?";
}

// order[i] is what arrives at second i + 1; ads and analytics are the decisions submitted when
// their turn comes.
struct PrivacyCase {
  std::array<Arrival, 3> order;
  bool ads;
  bool analytics;
};

// Six orders of the three arrivals times four pairs of decisions give 24 cases.
std::vector<PrivacyCase> PrivacyCases() {
  std::vector<PrivacyCase> out;
  // next_permutation returns false once it wraps round to ascending order, so the walk covers all
  // six orders only if it starts from the enumeration's own order, as here.
  std::array<Arrival, 3> order{Arrival::Identifier, Arrival::Ads, Arrival::Analytics};
  do {
    for (bool ads : {true, false}) {
      for (bool analytics : {true, false}) out.push_back({order, ads, analytics});
    }
  } while (std::next_permutation(order.begin(), order.end()));
  return out;
}

// GoogleTest finds this by argument-dependent lookup when it prints a failing parameter, so it has
// to stay in the namespace of PrivacyCase.
void PrintTo(const PrivacyCase& c, std::ostream* os) {
  for (Arrival a : c.order) *os << ArrivalName(a) << ' ';
  *os << "ads=" << c.ads << " analytics=" << c.analytics;
}

class GaidPrivacyTest : public ::testing::TestWithParam<PrivacyCase> {};

// Traced for the order Ads, Identifier, Analytics with ads granted and analytics refused: the ads
// decision goes in at 1 s, the plugin answers at 2 s, analytics is refused at 3 s. Up to then
// nothing is released. By the next poll isGaidSet() turns true, gaid() stays empty, and the
// journal reads "action gaid=" and "with id=". A refusal thus releases the waiting work, but
// without the identifier.
TEST_P(GaidPrivacyTest, ReleasesOnceAllHaveArrivedAndSendsOnlyUnderBothConsents) {
  const PrivacyCase& c = GetParam();
  // The three arrivals at 1, 2 and 3 s; the identifier's by the plugin's latency from the
  // request made at creation.
  const double slots[] = {1.0, 2.0, 3.0};
  sim::SimGaidOptions plugin;
  for (size_t i = 0; i < 3; ++i) {
    if (c.order[i] == Arrival::Identifier) plugin.gaidLatencySeconds = slots[i];
  }
  GaidRig rig(plugin);
  const std::string id = plugin.gaid;
  const std::string expectedGaid = c.ads && c.analytics ? id : "";

  // Work queued before anything has arrived; the second form is handed the identifier to send.
  std::vector<std::string> journal;
  // Negative until the action runs, so the comparison with lastArrival fails if it never does.
  double ranAt = -1;
  GAIDGetter::ExecuteOnAdvertisingId([&] {
    ranAt = rig.world.time();
    journal.push_back("action gaid=" + GAIDGetter::gaid());
  });
  GAIDGetter::ExecuteOnAdvertisingId([&](const std::string& value) { journal.push_back("with id=" + value); });

  double lastArrival = 0;
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(std::string("before ") + ArrivalName(c.order[i]));
    // Until the last one has arrived nothing is released and nothing runs.
    rig.RunTo(slots[i] - kFrame / 2, [&] {
      // When the identifier came in an earlier slot, the getter already holds it here, and gaid()
      // must still be empty because a decision is missing.
      EXPECT_FALSE(GAIDGetter::isGaidSet());
      EXPECT_TRUE(journal.empty());
      EXPECT_EQ(GAIDGetter::gaid(), "");
    });
    rig.RunTo(slots[i]);
    if (c.order[i] == Arrival::Ads) rig.consent->submitUserConsentAds(c.ads, false);
    if (c.order[i] == Arrival::Analytics) rig.consent->submitUserConsentAnalytics(c.analytics, false);
    // The plugin's answer may come some frames after its slot, so the test steps until it is
    // recorded. AdvertisingIdentifier() then gives the raw value whatever the decisions, unlike
    // gaid() and AdvertisingIdentifierToSend().
    if (c.order[i] == Arrival::Identifier) {
      while (rig.device.gaidPlugin().answers().empty()) rig.world.Step();
      EXPECT_EQ(GAIDGetter::AdvertisingIdentifier(), id);
    }
    lastArrival = rig.world.time();
  }
  rig.RunTo(lastArrival + 1.0);

  // Set means settled, not granted: it is expected for all four pairs of decisions, also where
  // gaid() is empty.
  EXPECT_TRUE(GAIDGetter::isGaidSet());
  EXPECT_EQ(GAIDGetter::gaid(), expectedGaid);
  EXPECT_EQ(GAIDGetter::AdvertisingIdentifierToSend(), expectedGaid);
  EXPECT_EQ(GAIDGetter::IsGaidAllowed(), c.ads && c.analytics);
  // Each queued action ran once, in order, as soon as the last arrival allowed: in the same frame
  // when the identifier came last, else at the next 0.1 s test of the decisions.
  EXPECT_EQ(journal, (std::vector<std::string>{"action gaid=" + expectedGaid, "with id=" + expectedGaid}));
  EXPECT_GE(ranAt, lastArrival);
  // lastArrival was read in the frame of the answer, so exact equality holds if the action ran in
  // that very frame. With a decision in last place the next poll may be a full interval away, and
  // two frames of slack are added to it.
  if (c.order[2] == Arrival::Identifier) {
    EXPECT_DOUBLE_EQ(ranAt, lastArrival);
  } else {
    EXPECT_LE(ranAt, lastArrival + GAIDGetter::CONSENT_POLL_SECONDS + 2 * kFrame);
  }
  // Work queued now runs at once, inside its own call.
  int runs = 0;
  GAIDGetter::ExecuteOnAdvertisingId([&] { ++runs; });
  EXPECT_EQ(runs, 1);
  GAIDGetter::ExecuteOnGaid([&] { ++runs; });
  EXPECT_EQ(runs, 2);
}

INSTANTIATE_TEST_SUITE_P(Orders, GaidPrivacyTest, ::testing::ValuesIn(PrivacyCases()),
                         [](const ::testing::TestParamInfo<PrivacyCase>& param) {
                           // Gives names such as Id_Ads_Analytics_adsYes_analyticsNo, distinct for
                           // each case as GoogleTest requires.
                           std::string name;
                           for (Arrival a : param.param.order) name += std::string(ArrivalName(a)) + "_";
                           return name + "ads" + (param.param.ads ? "Yes" : "No") + "_analytics" +
                                  (param.param.analytics ? "Yes" : "No");
                         });

TEST(GaidPrivacy, WithoutBothDecisionsOrTheIdentifierNothingIsReleased) {
  struct Case {
    const char* name;
    bool ads;           // an ads decision arrives
    bool analytics;     // an analytics decision arrives
    bool identifierOk;  // the plugin answers with the identifier (else errors every time)
  };
  const Case cases[] = {
      {"ads only", true, false, true},
      {"analytics only", false, true, true},
      {"no decision", false, false, true},
      {"no identifier", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimGaidOptions plugin;
    // A failed request is repeated after 5 s, so a run of 30 s makes about seven; ten errors
    // outlast it and no request succeeds.
    if (!c.identifierOk) plugin.gaidErrors.assign(10, "Google Play services not available");
    GaidRig rig(plugin);
    int runs = 0;
    GAIDGetter::ExecuteOnAdvertisingId([&] { ++runs; });
    if (c.ads) rig.consent->submitUserConsentAds(true, false);
    if (c.analytics) rig.consent->submitUserConsentAnalytics(true, false);
    rig.RunTo(30);
    EXPECT_FALSE(GAIDGetter::isGaidSet());
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(GAIDGetter::gaid(), "");
  }
}

// --- The plugin -----------------------------------------------------------------------------------

TEST(GaidGetter, AsksThePluginToAnswerToItsRenamedObjectAndGivesTheActivityBack) {
  GaidRig rig;
  const std::string name = rig.getter->gameObject()->name();
  // The plugin is handed this name to answer to, and the instance id keeps it distinct from
  // another object called GAIDGetter.
  EXPECT_EQ(name, "GAIDGetter_" + std::to_string(rig.getter->gameObject()->instanceId()));
  for (const char* method : {"GetGaid", "GetAppSetId"}) {
    const auto calls = rig.PluginCalls(method);
    ASSERT_EQ(calls.size(), 1u) << method;
    ASSERT_EQ(calls[0].args.size(), 2u);
    EXPECT_EQ(std::get<platform::JavaObject>(calls[0].args[0]).handle, sim::SimAndroidBridge::kActivityHandle);
    EXPECT_EQ(std::get<std::string>(calls[0].args[1]), name);
  }
  EXPECT_EQ(rig.device.android().liveHandles(), 0);
  rig.RunTo(1);
  for (const auto& answer : rig.device.gaidPlugin().answers()) EXPECT_TRUE(answer.delivered) << answer.method;
  // No decision has been submitted, so the app set id, unlike the advertising identifier, does not
  // wait for consent.
  EXPECT_TRUE(GAIDGetter::IsAppSetIdSet());
  EXPECT_EQ(GAIDGetter::AppSetId(), sim::SimGaidOptions{}.appSetId);
  // The identifier is in, the decisions are not: it waits without asking again.
  rig.RunTo(3);
  EXPECT_EQ(rig.PluginCalls("GetGaid").size(), 1u);
  // At one poll every 0.1 s, the two seconds from 1 s to 3 s alone bring about twenty of these
  // lines.
  EXPECT_GE(rig.log.Count("###UserIdGetter: _Wait Consent set..."), 20u);
}

TEST(GaidGetter, PluginErrorsAreRetriedAfterFiveSeconds) {
  sim::SimGaidOptions plugin;
  // One error per list: the first request of each kind fails and the second is answered.
  plugin.gaidErrors = {"Google Play services not available"};
  plugin.appSetIdErrors = {"AppSet API not available"};
  GaidRig rig(plugin);
  rig.consent->submitUserConsentAnalytics(true, false);
  rig.consent->submitUserConsentAds(true, false);
  // Long enough for one 5 s retry and its answer, too short for a second retry.
  rig.RunTo(7);

  ASSERT_EQ(rig.PluginCalls("GetGaid").size(), 2u);
  ASSERT_EQ(rig.PluginCalls("GetAppSetId").size(), 2u);
  const auto& answers = rig.device.gaidPlugin().answers();
  ASSERT_GE(answers.size(), 2u);
  EXPECT_EQ(rig.log.Count("###UserIdGetter: Error retrieving gaid: Google Play services not available"), 1u);
  EXPECT_EQ(rig.log.Count("###UserIdGetter: Error: retrieving AppSetId: AppSet API not available"), 1u);
  EXPECT_EQ(rig.log.Count("###UserIdGetter: Retry in 5 seconds..."), 2u);
  EXPECT_TRUE(GAIDGetter::isGaidSet());
  EXPECT_EQ(GAIDGetter::gaid(), plugin.gaid);
  EXPECT_TRUE(GAIDGetter::IsAppSetIdSet());
  // One retry line, then the identifier, then the release.
  std::vector<std::string> gaidLines;
  // The retry line has the same text for both identifiers, so this filter keeps the app set id's
  // as well and the expected list holds the line twice. The other request's error reads "Error:
  // retrieving AppSetId" and does not match.
  for (const std::string& t : rig.log.texts()) {
    if (t.find("Retry in 5") != std::string::npos || t.find("Retrieved GAID") != std::string::npos ||
        t.find("Userid SET") != std::string::npos || t.find("Error retrieving gaid") != std::string::npos) {
      gaidLines.push_back(t);
    }
  }
  EXPECT_EQ(gaidLines,
            (std::vector<std::string>{"###UserIdGetter: Error retrieving gaid: Google Play services not available",
                                      "###UserIdGetter: Retry in 5 seconds...",
                                      "###UserIdGetter: Retry in 5 seconds...", "###UserIdGetter: Retrieved GAID: ***",
                                      "###UserIdGetter: Userid SET - OK"}));
}

TEST(GaidGetter, AMissingPluginIsAnErrorAndTheNextTaskCheckAsksAgain) {
  GaidRig rig({}, false);
  rig.device.android().RemoveClass(GAIDGetter::PLUGIN_CLASS);
  rig.CreateGetter();
  std::vector<std::string> errors;
  for (const engine::LogLine& line : rig.log.lines()) {
    if (line.level == engine::LogLevel::Error && line.text.rfind("UserIdGetter: ", 0) == 0) errors.push_back(line.text);
  }
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].rfind("UserIdGetter: GetGaid failed: ", 0), 0u);
  EXPECT_EQ(rig.device.android().liveHandles(), 0);

  rig.consent->submitUserConsentAnalytics(true, false);
  rig.consent->submitUserConsentAds(true, false);
  rig.device.gaidPlugin().Install(rig.device.android());
  int runs = 0;
  GAIDGetter::ExecuteOnAdvertisingId([&] { ++runs; });
  EXPECT_EQ(rig.PluginCalls("GetGaid").size(), 2u);  // the failed call, and this one
  // Two seconds is less than the 5 s retry delay, so the answer stems from the request that
  // queueing the action made, not from a timed retry.
  rig.RunTo(2);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(GAIDGetter::gaid(), sim::SimGaidOptions{}.gaid);
}

// A bridge on which the engine's player has no activity: the plugin must not be called.
class NoActivityBridge final : public platform::AndroidBridge {
 public:
  platform::JavaValue CallStatic(const std::string& className, const std::string& method,
                                 std::span<const platform::JavaValue>) override {
    calls.push_back(className + "." + method);
    return {};
  }
  platform::JavaValue Call(platform::JavaObject, const std::string&, std::span<const platform::JavaValue>) override {
    throw platform::AndroidError("java.lang.NullPointerException");
  }
  // An empty object stands for having no activity; the getter has to notice it before it calls the
  // plugin.
  platform::JavaObject CurrentActivity() override { return {}; }
  void Release(platform::JavaObject) override {}
  std::vector<std::string> calls;
};

TEST(GaidGetter, WithoutAnActivityTheRequestFailsAndNothingIsUnderWay) {
  // Bridge and platform are declared before the world, which works through pointers to them and so
  // must be destroyed first.
  NoActivityBridge bridge;
  platform::Platform platform;
  platform.set_android(&bridge);
  engine::WorldOptions options;
  options.platform = &platform;
  engine::World world(std::move(options));
  engine::LogCapture log(world.log());
  world.CreateGameObject("GAIDGetter")->AddComponent<GAIDGetter>();
  EXPECT_TRUE(bridge.calls.empty());
  EXPECT_EQ(log.Count("UserIdGetter: GetGaid failed: No parent activity specified"), 1u);
  EXPECT_EQ(log.Count("UserIdGetter: GetAppSetId failed: No parent activity specified"), 1u);
  // Nothing is under way, so queued work asks again.
  GAIDGetter::ExecuteOnAdvertisingId([] {});
  // The count rising from 1 to 2 shows that the failed request left no mark of being under way;
  // such a mark would keep queued work from asking.
  EXPECT_EQ(log.Count("UserIdGetter: GetGaid failed: No parent activity specified"), 2u);
  EXPECT_FALSE(GAIDGetter::isGaidSet());
}

TEST(GaidGetter, IdentifiersReachTheLogOnlyWhereSensitiveLinesAreAllowed) {
  for (bool sensitive : {false, true}) {
    SCOPED_TRACE(sensitive ? "sensitive lines on" : "sensitive lines off");
    GaidRig rig({}, false);
    QzKit::QzLoggerSettings::instance()->isLogSensitiveData = sensitive;
    rig.CreateGetter();
    rig.consent->submitUserConsentAnalytics(true, false);
    rig.consent->submitUserConsentAds(true, false);
    rig.RunTo(2);
    const sim::SimGaidOptions ids;
    // Count() finds the text anywhere in a line, so a 0 below means that the identifier appears in
    // no captured line.
    const size_t withGaid = rig.log.Count(ids.gaid);
    const size_t withAppSetId = rig.log.Count(ids.appSetId);
    if (sensitive) {
      EXPECT_EQ(rig.log.Count("###[!]UserIdGetter: Retrieved GAID: " + ids.gaid), 1u);
      EXPECT_EQ(withGaid, 1u);
      EXPECT_EQ(withAppSetId, 1u);
    } else {
      EXPECT_EQ(rig.log.Count("###UserIdGetter: Retrieved GAID: ***"), 1u);
      EXPECT_EQ(rig.log.Count("###UserIdGetter: Retrieved AppSetId: ***"), 1u);
      EXPECT_EQ(withGaid, 0u);
      EXPECT_EQ(withAppSetId, 0u);
    }
  }
}

TEST(GaidGetter, IsIdValid) {
  // Zeros, dashes and spaces alone make no identifier; one other character is enough, as the 1 in
  // "0-0 1" shows below.
  for (const char* invalid : {"", " ", "0", "00000000-0000-0000-0000-000000000000", " - 0"}) {
    EXPECT_FALSE(GAIDGetter::IsIdValid(invalid)) << '"' << invalid << '"';
  }
  for (const char* valid : {"a", "0-0 1", "38400000-8cf0-11bd-b23e-10b96e40000d"}) {
    EXPECT_TRUE(GAIDGetter::IsIdValid(valid)) << '"' << valid << '"';
  }
}

// --- The start scene ------------------------------------------------------------------------------

TEST(GaidStartScene, TheBootedDeviceReleasesTheIdentifierUnderItsConsent) {
  // released is false in the third case alone: its dialog state is that of the second, and just
  // the analytics toggle differs.
  struct Case {
    platform::ConsentDialogState state;
    bool analyticsOnPanel;
    bool released;  // gaid is the identifier
  };
  for (const Case& c : {Case{platform::ConsentDialogState::DoesNotApply, true, true},
                        Case{platform::ConsentDialogState::Applies, true, true},
                        Case{platform::ConsentDialogState::Applies, false, false}}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.state)) + (c.analyticsOnPanel ? " analytics on" : " analytics off"));
    sim::DeviceOptions o;
    o.mediation.consentDialogState = c.state;
    sim::Device device(o);
    engine::LogCapture log(device.world().log());
    device.Boot();
    engine::World& world = device.world();
    // 600 frames, ten seconds at 60 a second. The panel is looked up afresh in each one because it
    // may appear at any point of the start, or not at all.
    for (int i = 0; i < 60 * 10; ++i) {
      world.Step();
      GDPRPanel* panel = world.FindObjectOfType<GDPRPanel>();
      if (panel && panel->gameObject()->activeSelf()) {
        // The toggle is set before the click, so that accepting works with the chosen value.
        panel->_toggleAnalytics->SetIsOn(c.analyticsOnPanel);
        panel->_buttonAccept->Click();
      }
    }
    const GDPRConsent* consent = GDPRConsent::instance();
    ASSERT_NE(consent, nullptr);
    EXPECT_TRUE(consent->IsConsentAdsSet() && consent->IsConsentAnalyticsSet());
    EXPECT_TRUE(GAIDGetter::isGaidSet());
    EXPECT_EQ(GAIDGetter::gaid(), c.released ? sim::SimGaidOptions{}.gaid : "");
    EXPECT_TRUE(log.Contains("###MaxSdkInitialized - Get consent..."));
    EXPECT_TRUE(log.Contains("###UserIdGetter: Userid SET - OK"));
  }
}

}  // namespace
