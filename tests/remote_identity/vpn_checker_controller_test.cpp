/*
 * Drives the VPN check on a simulated phone, from the list of network interfaces to the overlay
 * that covers the game. A test builds a Rig, chooses interfaces and the server's answer, hands
 * over the identifier and steps the world until the check passes or a native dialog opens. Without
 * a tunnel the check passes with no request; with one, the server's answer decides, and pressing
 * the dialog's button starts a fresh attempt. The Rig notes each reported change with its game
 * time, which the tests compare with the expected delays.
 */
#include "remote_identity/vpn_checker_controller.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "consent_analytics/gdpr_consent.h"
#include "engagement/mobile_native_popups_controller.h"
#include "engine/world.h"
#include "foundation/qz_logger.h"
#include "platform/platform.h"
#include "remote_identity/gaid_getter.h"
#include "sim/makers_servers.h"
#include "sim/sim_android_bridge.h"
#include "sim/sim_http_client.h"
#include "sim/sim_native_dialogs.h"
#include "sim/sim_network_interfaces.h"

using sim::DialogScript;
using sim::MakersServers;
using sim::RouteAnswer;

namespace {

constexpr double kFrame = engine::World::kDefaultFrame;
// Absorbs rounding in game times that are sums of many frames; it is far smaller than a frame, so
// it hides no late step.
constexpr double kEps = 1e-6;
// Both the value ReleaseIdentifier() hands to the getter and the one a request must carry when
// both consents are given.
constexpr const char* kGaid = "38400000-8cf0-11bd-b23e-10b96e40000d";

// Lets the world be built in a member initialiser. Only the platform's address goes in, so the
// services that the Rig's constructor sets afterwards are still seen.
engine::WorldOptions OptionsWith(platform::Platform& platform) {
  engine::WorldOptions options;
  options.platform = &platform;
  return options;
}

// A world with what the check uses: network interfaces, the maker's servers behind the simulated
// HTTP client, native dialogs that stay open until the test answers them, the consent decisions
// and the identifier service (whose plugin takes the request and never answers by itself: the
// test hands the identifier over). No mediation service: the consent flow does not start, the
// test submits the decisions.
struct Rig {
  // The order of these members is their order of construction: platform precedes dialogs and
  // world, servers precede http, and world precedes the log capture that reads from it.
  platform::Platform platform;
  sim::SimAndroidBridge android;
  sim::MakersServers servers;
  sim::SimHttpClient http{servers};
  sim::SimNetworkInterfaces interfaces;
  sim::SimNativeDialogs dialogs{platform};
  engine::World world{OptionsWith(platform)};
  engine::LogCapture log{world.log()};
  VpnCheckerController* vpn = nullptr;
  GDPRConsent* consent = nullptr;
  // onTestPassedChanged in order, with the game time of each.
  std::vector<bool> changes;
  std::vector<double> changeTimes;
  engine::Connection changesConnection;

  // The services, the route and the log settings are put in place before the first component is
  // added, because the components may use them as soon as they are created.
  explicit Rig(std::vector<std::string> interfaceNames = sim::SimNetworkInterfaces::DefaultNames()) {
    platform.set_android(&android);
    platform.set_http(&http);
    platform.set_networkInterfaces(&interfaces);
    servers.AddVpnValidationRoute();
    interfaces.SetNames(std::move(interfaceNames));
    for (const char* method : {"GetGaid", "GetAppSetId"}) {
      android.DefineStatic(GAIDGetter::PLUGIN_CLASS, method,
                           [](std::span<const platform::JavaValue>) { return platform::JavaValue{}; });
    }
    http.Attach(world);
    // Dialogs must not answer themselves: the tests count open dialogs and choose the moment of
    // each press.
    dialogs.SetDefaultScript(DialogScript::LeaveOpen());
    auto logSettings = std::make_shared<QzKit::QzLoggerSettings>();
    logSettings->isLog = true;
    world.resources().Add(QzKit::QzLoggerSettings::kAssetName, logSettings);

    // The consent component's own log is off, while the checker's is on, since the tests count the
    // checker's lines.
    consent = world.CreateGameObject("GDPRConsent")->AddComponent<GDPRConsent>([](GDPRConsent& c) { c.isLog = false; });
    world.CreateGameObject("GAIDGetter")->AddComponent<GAIDGetter>();
    vpn =
        world.CreateGameObject("VpnCheckerController")->AddComponent<VpnCheckerController>([](VpnCheckerController& c) {
          c.isLog = true;
        });
    // Subscribed once the component exists, so a change during its creation would not be recorded.
    // The callback holds `this`, so a Rig has to stay where it was built. The connection is
    // declared after the two lists and is therefore destroyed before them.
    changesConnection = vpn->onTestPassedChanged.Subscribe([this](bool passed) {
      changes.push_back(passed);
      changeTimes.push_back(world.time());
    });
  }

  // The player decides and the plugin reports the identifier: the identifier becomes set.
  void ReleaseIdentifier(bool ads = true, bool analytics = true) {
    // The identifier goes in last on purpose: with both decisions present it becomes set inside
    // SubmitGaid(), and waiting work runs in that same call. With a decision in last place the
    // release would wait for the getter's next poll.
    consent->submitUserConsentAnalytics(analytics, false);
    consent->submitUserConsentAds(ads, false);
    GAIDGetter::instance()->SubmitGaid(kGaid);
  }

  // The condition is tested before the first step, so one that already holds costs no frame, and
  // once more on return, so one met in the last frame counts. The limit is game time from now, not
  // an absolute time.
  bool StepUntil(const std::function<bool()>& done, double seconds) {
    const double end = world.time() + seconds;
    while (!done() && world.time() < end) world.Step();
    return done();
  }
  void StepTo(double t) {
    while (world.time() < t) world.Step();
  }

  std::vector<sim::RecordedRequest> requests() const { return servers.RequestsTo(MakersServers::kVpnValidation); }
  engine::GameObject* panel() const { return vpn->gameObject()->FindChild(VpnCheckerController::kPanelName); }
  float alpha() const { return vpn->canvasGroup()->alpha; }
  bool passed() const { return vpn->isTestPassed(); }
  size_t dialogCount() const { return dialogs.records().size(); }
};

// The message for a refused tunnel. Its "Try Again" button tells it from the timeout message,
// which has an empty title and an "Ok" button.
void ExpectVpnMessage(const sim::DialogRecord& d) {
  EXPECT_EQ(d.title, "Warning");
  EXPECT_EQ(d.message, "In order to play this game you must disable your VPN connection");
  EXPECT_EQ(d.buttons, std::vector<std::string>{"Try Again"});
}

// tun0 is the tunnel; lo and wlan0 are an ordinary loopback and wireless interface.
std::vector<std::string> WithTunnel() { return {"lo", "wlan0", "tun0"}; }

}  // namespace

// --- No tunnel ----------------------------------------------------------------------------------

TEST(VpnCheckerController, WithoutTunnelTheFirstCheckAfterTheIdentifierPassesAndTheOverlayFadesOutInAnEighthOfASecond) {
  struct Case {
    const char* name;
    double identifierAt;  // game time; the first check comes 2 s after start
    // The window in which the pass must fall. An identifier that is there early waits for the
    // first check at about 2 s; one that comes at 3.5 s finds a check already waiting and passes
    // within a frame.
    double passesFrom, passesBy;
  };
  const Case cases[] = {
      {"identifier before the first check", 0.0, 2.0, 2.0 + 2 * kFrame},
      {"identifier after the first check", 3.5, 3.5, 3.5 + kFrame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    if (c.identifierAt == 0.0) r.ReleaseIdentifier();
    // One second is before the first check, so the overlay must be fully opaque in both cases.
    r.StepTo(1.0);
    ASSERT_NE(r.panel(), nullptr);
    EXPECT_TRUE(r.panel()->activeSelf()) << "the overlay covers the game until the test passes";
    EXPECT_EQ(r.alpha(), 1.0f);
    if (c.identifierAt > 0.0) {
      r.StepTo(c.identifierAt);
      EXPECT_FALSE(r.passed()) << "the check waits for the identifier";
      r.ReleaseIdentifier();
    }
    ASSERT_TRUE(r.StepUntil([&] { return r.passed(); }, 5.0));
    EXPECT_EQ(r.changes, std::vector<bool>{true});
    EXPECT_GE(r.changeTimes[0], c.passesFrom - kEps);
    EXPECT_LE(r.changeTimes[0], c.passesBy + kEps);
    // One read in both cases: while the identifier is missing, the check does not look at the
    // interfaces.
    EXPECT_EQ(r.interfaces.readCount(), 1);
    EXPECT_TRUE(r.requests().empty()) << "no tunnel, no question to the server";
    EXPECT_TRUE(r.log.Contains("###VpnCheck: VPN not detected. Continue."));

    // 8 opacity units per second: gone 1/8 s after the pass, within the frame that reaches 0.
    const double passedAt = r.changeTimes[0];
    ASSERT_TRUE(r.StepUntil([&] { return !r.panel()->activeSelf(); }, 1.0));
    const double fade = r.world.time() - passedAt;
    EXPECT_LE(fade, 0.125 + kEps);
    EXPECT_GT(fade, 0.125 - kFrame - kEps);
    EXPECT_EQ(r.alpha(), 0.0f);
    // Three more seconds give a later re-alignment the chance to bring the panel back or report a
    // second change.
    r.StepTo(r.world.time() + 3.0);
    EXPECT_FALSE(r.panel()->activeSelf()) << "the re-alignment keeps it hidden";
    EXPECT_EQ(r.changes, std::vector<bool>{true});
  }
}

// --- A tunnel and the server's answer -------------------------------------------------------------

TEST(VpnCheckerController, TunnelWithValidUserPassesAfterOneRequestWithHeaderVdTrue) {
  struct Case {
    const char* name;
    bool ads, analytics;
    // The expected gaid parameter. After a refusal it is still in the query, but empty, so the
    // query has two parameters in both cases.
    const char* sentGaid;
  };
  const Case cases[] = {
      {"both consents", true, true, kGaid},
      {"analytics refused: the identifier stays home", true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r(WithTunnel());
    // A package id that would break the query unless encoded.
    r.world.application().identifier = "com.example.bubbles&gaid=x y";
    r.servers.SetAnswer(MakersServers::kVpnValidation, MakersServers::VpnValidationAnswer(true));
    r.ReleaseIdentifier(c.ads, c.analytics);
    ASSERT_TRUE(r.StepUntil([&] { return r.passed(); }, 5.0));

    const std::vector<sim::RecordedRequest> requests = r.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].host, "stats.example.com");
    EXPECT_EQ(requests[0].path, "/c/s");
    EXPECT_EQ(requests[0].Header("vd"), "true");
    // Unencoded, the package id would split at its & and yield three parameters: package, a gaid
    // of "x y", and the real gaid. Two parameters and the unchanged package value show that it was
    // encoded.
    ASSERT_EQ(requests[0].query.size(), 2u) << requests[0].url;
    EXPECT_EQ(requests[0].Query("package"), "com.example.bubbles&gaid=x y");
    EXPECT_EQ(requests[0].Query("gaid"), c.sentGaid);
    EXPECT_EQ(r.vpn->requestUri(), requests[0].url);
    EXPECT_EQ(r.dialogCount(), 0u);
    EXPECT_EQ(r.changes, std::vector<bool>{true});
    EXPECT_TRUE(r.log.Contains("###VpnCheck: VPN allowed. Continue."));

    // Six seconds reach past the first 5 s, after which the per-frame re-check runs too, so a
    // repeated request would show here.
    r.StepTo(r.world.time() + 6.0);
    EXPECT_EQ(r.requests().size(), 1u) << "a passed test asks nothing more until focus returns";
  }
}

// Every answer but a JSON object with isValidUser true counts as an invalid user; none of them
// stops the checks: "Try Again" sends a fresh request.
TEST(VpnCheckerController, ServerAnswersOtherThanAValidUserShowTheVpnMessageAndChecksGoOn) {
  struct Case {
    const char* name;
    RouteAnswer answer;
    bool passes;
  };
  // The HTTP error carries a body that says the user is valid: the status must win over the body.
  // The string "true" checks that no conversion to a boolean takes place.
  const Case cases[] = {
      {"valid user", MakersServers::VpnValidationAnswer(true), true},
      {"invalid user", MakersServers::VpnValidationAnswer(false), false},
      {"member missing", RouteAnswer::Ok("{}"), false},
      {"member not a boolean", RouteAnswer::Ok(R"({"isValidUser":"true"})"), false},
      {"not JSON", RouteAnswer::Ok("<html>502 Bad Gateway</html>", "text/html"), false},
      {"JSON but not an object", RouteAnswer::Ok("[true]"), false},
      {"empty body", RouteAnswer::Ok(""), false},
      {"HTTP error", RouteAnswer::Status(500, R"({"isValidUser":true})"), false},
      {"connection refused", RouteAnswer::Refused(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r(WithTunnel());
    r.servers.SetAnswer(MakersServers::kVpnValidation, c.answer);
    r.ReleaseIdentifier();
    // Stops at whichever outcome comes first, so a wrong outcome shows up in the next line and not
    // as a timeout.
    ASSERT_TRUE(r.StepUntil([&] { return r.passed() || r.dialogCount() > 0; }, 5.0));
    EXPECT_EQ(r.passed(), c.passes);
    // Retrieved means that the request has ended, not that its answer was good: it is expected
    // after a refused connection as well.
    EXPECT_TRUE(r.vpn->isDataRetrieved);
    EXPECT_FALSE(r.vpn->isRetrievingData) << "the request flag is cleared on every outcome";
    if (c.passes) {
      EXPECT_EQ(r.dialogCount(), 0u);
      continue;
    }
    ASSERT_EQ(r.dialogCount(), 1u);
    ExpectVpnMessage(r.dialogs.last());
    EXPECT_TRUE(r.log.Contains("###VpnCheck: VPN not allowed!"));

    r.servers.SetAnswer(MakersServers::kVpnValidation, MakersServers::VpnValidationAnswer(true));
    // Dialogs are numbered from 1 and buttons from 0, so this presses "Try Again" on the first
    // message. The server's answer was changed beforehand, so the second request meets a valid
    // user.
    r.dialogs.Press(1, 0);
    ASSERT_TRUE(r.StepUntil([&] { return r.passed(); }, 2.0));
    EXPECT_EQ(r.requests().size(), 2u);
    EXPECT_EQ(r.dialogCount(), 1u);
  }
}

// A client that neither throws nor hands back a request: the answer counts as a request error.
TEST(VpnCheckerController, AClientThatGivesNoRequestIsARequestErrorAndNoPass) {
  // Declared before the Rig, so the client outlives the platform that points to it.
  struct NoRequestClient final : platform::HttpClient {
    std::shared_ptr<platform::HttpRequestHandle> GetAsync(platform::HttpRequest) override { return nullptr; }
    platform::HttpResult Get(platform::HttpRequest) override { return {}; }
  } client;
  Rig r(WithTunnel());
  // Replaces the simulated client before the first frame, so no request reaches the server.
  r.platform.set_http(&client);
  r.ReleaseIdentifier();
  ASSERT_TRUE(r.StepUntil([&] { return r.dialogCount() > 0; }, 5.0));
  EXPECT_FALSE(r.passed());
  EXPECT_TRUE(r.vpn->isDataRetrieved);
  EXPECT_FALSE(r.vpn->isRetrievingData);
  EXPECT_TRUE(r.log.Contains("= Request Error: the HTTP client gave no request"));
  ExpectVpnMessage(r.dialogs.last());
}

TEST(VpnCheckerController, InvalidUserTryAgainSendsAFreshRequestHalfASecondLater) {
  // No answer is set here: the route's default counts as an invalid user, for the first request
  // and for the second.
  Rig r(WithTunnel());
  r.ReleaseIdentifier();
  ASSERT_TRUE(r.StepUntil([&] { return r.dialogCount() == 1; }, 5.0));
  ExpectVpnMessage(r.dialogs.record(1));
  // Past the first 5 s, where the per-frame re-check runs too: it must not bring the message back
  // with the answer that "Try Again" discards.
  r.StepTo(6.0);
  EXPECT_EQ(r.dialogCount(), 1u);
  EXPECT_EQ(r.requests().size(), 1u) << "the answer is reused while the message is open";

  const double pressedAt = r.world.time();
  r.dialogs.Press(1, 0);
  EXPECT_TRUE(r.log.Contains("###VpnCheck: Try again click"));
  ASSERT_TRUE(r.StepUntil([&] { return r.requests().size() == 2; }, 2.0));
  // The wait is counted from the press: at least 0.5 s, and at most one frame more, because a
  // request can leave only in a frame.
  const double after = r.requests()[1].time - pressedAt;
  EXPECT_GE(after, 0.5 - kEps);
  EXPECT_LE(after, 0.5 + kFrame + kEps);
  EXPECT_EQ(r.dialogCount(), 1u) << "nothing opened before the fresh answer";

  ASSERT_TRUE(r.StepUntil([&] { return r.dialogCount() == 2; }, 2.0));
  ExpectVpnMessage(r.dialogs.record(2));
  EXPECT_GT(r.dialogs.record(2).shownRealTime, r.requests()[1].time);
  EXPECT_FALSE(r.passed());
  EXPECT_FALSE(r.world.hasQuit());

  // Closing the dialog without a button is not the same as "Try Again": it ends the app and sends
  // no third request.
  r.dialogs.Dismiss(2);
  EXPECT_TRUE(r.log.Contains("###VpnCheck: Quit app"));
  EXPECT_TRUE(r.world.hasQuit()) << "dismissing the VPN message quits the app";
}

TEST(VpnCheckerController, NoAnswerWithinTenSecondsGivesTheTimeoutMessage) {
  Rig r(WithTunnel());
  r.servers.SetAnswer(MakersServers::kVpnValidation, RouteAnswer::NeverAnswers());
  r.ReleaseIdentifier();
  ASSERT_TRUE(r.StepUntil([&] { return r.requests().size() == 1; }, 5.0));
  const double sentAt = r.requests()[0].time;
  // The limit of 12 s leaves room beyond the 10 s timeout; the exact moment is checked below from
  // the dialog's own record.
  ASSERT_TRUE(r.StepUntil([&] { return r.dialogCount() == 1; }, 12.0));
  const sim::DialogRecord& d = r.dialogs.record(1);
  EXPECT_EQ(d.title, "");
  EXPECT_EQ(d.message, "Please check your internet connection and try again");
  EXPECT_EQ(d.buttons, std::vector<std::string>{"Ok"});
  EXPECT_GT(d.shownGameTime - sentAt, 10.0);
  EXPECT_LE(d.shownGameTime - sentAt, 10.0 + 2 * kFrame + kEps);
  // After a timeout both flags are false: nothing is under way and no answer is held. An HTTP
  // error or a refused connection, by contrast, leaves isDataRetrieved true.
  EXPECT_FALSE(r.vpn->isRetrievingData);
  EXPECT_FALSE(r.vpn->isDataRetrieved);
  EXPECT_FALSE(r.passed());
  EXPECT_EQ(r.requests().size(), 1u) << "no new request while the message is open";

  r.servers.SetAnswer(MakersServers::kVpnValidation, MakersServers::VpnValidationAnswer(true));
  r.dialogs.Press(1, 0);
  ASSERT_TRUE(r.StepUntil([&] { return r.passed(); }, 2.0));
  EXPECT_EQ(r.requests().size(), 2u);
}

// --- Focus and other popups ------------------------------------------------------------------------

TEST(VpnCheckerController, RegainingFocusGivesFalseThenTrueWithAFreshCheck) {
  struct Case {
    const char* name;
    std::vector<std::string> interfaces;
    // Doubled below, because two checks run: the one before the focus change and the fresh one
    // after it. That makes 0 requests without a tunnel and 2 with one.
    size_t requestsPerCheck;
  };
  const Case cases[] = {
      {"no tunnel", sim::SimNetworkInterfaces::DefaultNames(), 0},
      {"tunnel, valid user: asked again", WithTunnel(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r(c.interfaces);
    r.servers.SetAnswer(MakersServers::kVpnValidation, MakersServers::VpnValidationAnswer(true));
    r.ReleaseIdentifier();
    ASSERT_TRUE(r.StepUntil([&] { return r.passed() && !r.panel()->activeSelf(); }, 5.0));
    // Drops the first pass, so the list shows what the focus change alone brings about.
    r.changes.clear();

    r.world.SetFocus(false);
    EXPECT_TRUE(r.changes.empty()) << "losing focus does nothing";
    r.world.SetFocus(true);
    EXPECT_TRUE(r.panel()->activeSelf()) << "the overlay comes back while the test runs again";
    ASSERT_TRUE(r.StepUntil([&] { return r.passed(); }, 2.0));
    EXPECT_EQ(r.changes, (std::vector<bool>{false, true}));
    EXPECT_EQ(r.requests().size(), 2 * c.requestsPerCheck);
    ASSERT_TRUE(r.StepUntil([&] { return !r.panel()->activeSelf(); }, 1.0));

    // Long enough for the delayed re-check to come due; its log line would betray it if it ran
    // after the pass.
    r.StepTo(r.world.time() + 6.0);
    EXPECT_FALSE(r.log.Contains("FOCUS_DELAYED")) << "the delayed re-check only runs when not passed";
    EXPECT_EQ(r.changes, (std::vector<bool>{false, true}));
  }
}

TEST(VpnCheckerController, AnOpenNativePopupPostponesChecksInStepsOfThreeTenths) {
  Rig r;
  r.ReleaseIdentifier();
  r.StepTo(1.0);
  // Opened at 1 s, before the first check is due, so that check already meets an open popup.
  MobileNativePopupsController::instance()->ShowMessage("", "Some other message", "Ok", nullptr, nullptr);
  ASSERT_EQ(r.dialogCount(), 1u);
  // The first check is due 2 s after the first frame; postponed, it comes back every 0.3 s.
  const double firstCheck = 2.0 + kFrame;
  // Runs past the due check and its postponements at 0.3, 0.6 and 0.9 s, with two frames of slack.
  r.StepTo(firstCheck + 3 * 0.3 + 2 * kFrame);
  EXPECT_FALSE(r.passed());
  EXPECT_EQ(r.log.Count("###VpnCheck: >> CHECK"), 0u) << "no check while the popup is open";
  EXPECT_EQ(r.interfaces.readCount(), 0);

  // The popup counts as showing for 0.3 s after it closes, which ends just after the fourth step:
  // the check comes at the fifth.
  const double closedAt = r.world.time();
  r.dialogs.Press(1, 0);
  ASSERT_TRUE(r.StepUntil([&] { return r.passed(); }, 2.0));
  // Counted from the first due check, the popup closes at 0.9 s plus two frames and counts as
  // showing until 1.2 s plus two frames. The try at 1.2 s is therefore postponed and the one at
  // 1.5 s checks: 1.5 - 0.9 = 0.6 s of waiting, less the two frames.
  const double waited = r.changeTimes.back() - closedAt;
  EXPECT_GT(waited, 0.6 - 4 * kFrame) << "the check waits for its next step, not for the popup";
  EXPECT_LE(waited, 0.6 + 2 * kFrame);
  EXPECT_EQ(r.log.Count("###VpnCheck: >> CHECK"), 1u);
}

// --- Faults the check must survive ---------------------------------------------------------------

TEST(VpnCheckerController, WithoutTheIdentifierOneDetectionWaitsHoweverManyChecksRun) {
  Rig r;
  r.StepTo(20.0);
  EXPECT_GT(r.log.Count("###VpnCheck: >> CHECK"), 100u) << "the per-frame re-check runs";
  // Many checks run, yet they share one queued detection. If each queued its own, all of them
  // would run at once when the identifier is set, and the interfaces would be read more than once.
  EXPECT_EQ(r.log.Count("UserIdGetter: Enquque task"), 1u) << "one detection handed over, not one per frame";
  EXPECT_EQ(r.interfaces.readCount(), 0);
  EXPECT_FALSE(r.passed());
  EXPECT_TRUE(r.panel()->activeSelf());

  // No frame is stepped between this call and the checks below: the queued detection runs, passes
  // and reports its change inside the call.
  r.ReleaseIdentifier();
  EXPECT_TRUE(r.passed()) << "the waiting detection runs as the identifier is set";
  EXPECT_EQ(r.interfaces.readCount(), 1);
  EXPECT_EQ(r.changes, std::vector<bool>{true});
}

TEST(VpnCheckerController, AnInterfaceListThatCannotBeReadIsNoPassAndIsReadAgain) {
  Rig r;
  r.interfaces.FailWith("netlink: permission denied");
  r.ReleaseIdentifier();
  // The first check comes at about 2 s and the per-frame re-check starts after 5 s, so 6 s hold
  // more than one attempt.
  r.StepTo(6.0);
  EXPECT_FALSE(r.passed());
  EXPECT_GE(r.interfaces.readCount(), 2) << "tried again";
  // A failed read is not reported as a change: the test had not passed before, and it still has
  // not.
  EXPECT_TRUE(r.changes.empty());

  r.interfaces.ClearFailure();
  // One frame is enough, because past 5 s the check is repeated in every frame until it passes.
  r.world.Step();
  EXPECT_TRUE(r.passed());
}
