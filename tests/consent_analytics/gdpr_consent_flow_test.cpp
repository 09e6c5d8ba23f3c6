// The consent flow end to end, one table over its paths: what the mediation service reports, a
// stored decision, the old-version fix, the internet wait, the download with its retries, the
// address by company name, the panel with its link lines, the decisions with their events and
// stored keys, and re-announcing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "consent_analytics/consent_rig.h"
#include "consent_analytics/engine_analytics_switches.h"
#include "consent_analytics/gdpr_consent.h"
#include "consent_analytics/gdpr_default_texts.h"

namespace consent_test {
namespace {

using platform::ConsentDialogState;
using sim::MakersServers;
using sim::RouteAnswer;

constexpr const char* kSaved = GDPRConsent::KEY_CONSENT_SAVED;
constexpr const char* kAds = GDPRConsent::KEY_ADS_ENABLED_LAST_TIME;
constexpr const char* kAnalytics = GDPRConsent::KEY_ANALYTICS_ENABLED_LAST_TIME;
constexpr const char* kMarker = GDPRConsent::KEY_FIX_OLD_VER;
constexpr const char* kDataUrl = "https://consent.example.com/gdpr_consent_games_2/gdpr_game_data_vyx.json";
constexpr const char* kFallbackUrl = "https://storage.example.net/public-quorvel/docs/gdpr_consent.json";

const std::string kRequestData = std::string("#GDPR_Consent: Request ") + kDataUrl;
const std::string kRequestFallback = std::string("#GDPR_Consent: Request ") + kFallbackUrl;

// Analytics comes first here, as in the log, whereas Asked and FromStore take ads first. Both are
// plain bools, so a swapped call compiles silently.
std::vector<std::string> DecisionLines(bool analytics, bool ads) {
  return {std::string("###GDPRConsent: submitUserConsentAnalytics called with value:") + (analytics ? "True" : "False"),
          std::string("###GDPRConsent: submitUserConsentAds called with value:") + (ads ? "True" : "False"),
          "###GDPRConsent: INVOKE onAdsConsent"};
}

std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// What one launch must leave behind. The defaults describe a launch without decisions, requests or
// panel, so a builder sets only what differs.
struct Expect {
  // The decisions at the end; nullopt: not set.
  std::optional<bool> ads;
  // Kept apart from false: nullopt means the component must report the decision as not set, false
  // that it was set and refused.
  std::optional<bool> analytics;
  // OnAnalyticsConsent / OnAdsConsent as they fired, in order.
  std::vector<std::string> announced;
  // Raw preference values at the end; nullopt: absent.
  std::map<std::string, std::optional<int>> stored;
  int dataRequests = 0;
  int fallbackRequests = 0;
  bool panelShown = false;
  // Counted at the moment the panel first shows, before any confirm.
  int linkLines = 0;
  // Lines that appear in this order (others may come between them).
  std::vector<std::string> lines;
  // How many lines contain each fragment.
  std::map<std::string, int> counts;
};

// The table fills this by position (setup, onlineAt, confirm, earlyGetConsentCalls, expect), so a
// field added or moved here shifts the values in the rows below.
struct Launch {
  LaunchSetup setup;
  // The network comes back at this time of the launch (offline before).
  std::optional<double> onlineAt;
  // Taps confirm as soon as the panel shows.
  bool confirm = false;
  // GetConsent calls made right after creation, before any decision.
  int earlyGetConsentCalls = 0;
  Expect expect;
};

// The launches run in order on one preference file, so a later one sees what an earlier one
// stored.
struct FlowCase {
  const char* name;
  std::vector<Launch> launches;
};

void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.name; }

LaunchSetup Setup(ConsentDialogState state) {
  LaunchSetup s;
  s.state = state;
  return s;
}

LaunchSetup WithCompany(const char* company) {
  LaunchSetup s;
  s.companyName = company;
  return s;
}

// The list may be shorter than the number of attempts: a single 404 serves all three requests of
// the 404 case below.
LaunchSetup WithAnswers(std::vector<RouteAnswer> answers) {
  LaunchSetup s;
  s.dataAnswers = std::move(answers);
  return s;
}

LaunchSetup WithToggles(bool ads, bool analytics) {
  LaunchSetup s;
  s.panel.adsToggleOn = ads;
  s.panel.analyticsToggleOn = analytics;
  return s;
}

// Raw values, written before the components are added. They go in as given, so leaving out the
// marker key imitates an install that has not had the old-version fix.
LaunchSetup WithPrefs(std::map<std::string, int> prefs) {
  LaunchSetup s;
  s.prefs = std::move(prefs);
  return s;
}

LaunchSetup Offline() {
  LaunchSetup s = WithToggles(true, true);
  s.online = false;
  return s;
}

// Undecided, nothing stored, no panel.
Expect Undecided(int dataRequests, std::vector<std::string> lines, std::map<std::string, int> counts) {
  Expect e;
  // The marker is expected even without a decision. The other three must be absent, which is not
  // the same as stored as 0.
  e.stored = {{kSaved, std::nullopt}, {kAds, std::nullopt}, {kAnalytics, std::nullopt}, {kMarker, 1}};
  e.dataRequests = dataRequests;
  e.lines = std::move(lines);
  e.counts = std::move(counts);
  return e;
}

// Both true without asking: nothing stored, nothing downloaded.
Expect NotAsked(const char* stateLine) {
  Expect e;
  e.ads = true;
  e.analytics = true;
  e.announced = {"analytics:true", "ads:true"};
  // Both decisions hold for this launch only; since none of them is stored, the next launch starts
  // undecided again.
  e.stored = {{kSaved, std::nullopt}, {kAds, std::nullopt}, {kAnalytics, std::nullopt}, {kMarker, 1}};
  e.lines = Concat({{"###GET Consent", "###MaxSdkInitialized - Get consent...", stateLine}, DecisionLines(true, true)});
  e.counts = {{"#GDPR_Consent: Request", 0}};
  return e;
}

// Asked on the panel, decided (ads, analytics) and stored; `url` was downloaded once.
Expect Asked(bool ads, bool analytics, bool fallback = false) {
  Expect e;
  e.ads = ads;
  e.analytics = analytics;
  e.announced = {std::string("analytics:") + BoolText(analytics), std::string("ads:") + BoolText(ads)};
  // Decisions are stored as 1 or 0, and the saved key is 1 even when both are refused, which is
  // how a refusal differs from no answer.
  e.stored = {{kSaved, 1}, {kAds, ads ? 1 : 0}, {kAnalytics, analytics ? 1 : 0}, {kMarker, 1}};
  (fallback ? e.fallbackRequests : e.dataRequests) = 1;
  e.panelShown = true;
  e.linkLines = 25;
  // Five lines come before the decision lines. The gzip case inserts its own line at index 5, so
  // adding or removing one here means moving that index.
  e.lines = Concat({{"###GET Consent", "###MaxSdkInitialized - Get consent...", "###Show Consent",
                     "#GDPR_Consent: Request data (1)...", fallback ? kRequestFallback : kRequestData},
                    DecisionLines(analytics, ads)});
  e.counts = {{"#GDPR_Consent: Data retrieved OK: ", 1}, {"#GDPR_Consent ERROR: ", 0}};
  return e;
}

// Decided from the stored decision, stored again, nothing downloaded.
Expect FromStore(bool ads, bool analytics) {
  Expect e;
  e.ads = ads;
  e.analytics = analytics;
  e.announced = {std::string("analytics:") + BoolText(analytics), std::string("ads:") + BoolText(ads)};
  e.stored = {{kSaved, 1}, {kAds, ads ? 1 : 0}, {kAnalytics, analytics ? 1 : 0}, {kMarker, 1}};
  e.lines = Concat({{"###Show Consent"}, DecisionLines(analytics, ads)});
  // No request and no old-version fix may appear. The second count is what proves, in the
  // two-launch case, that the fix does not run again.
  e.counts = {{"#GDPR_Consent: Request", 0}, {"###UserConsent: FixOldVer 1", 0}};
  return e;
}

const std::string kOldVersionFix = "###UserConsent: FixOldVer 1";

// Builds the whole table. Most rows take an expectation from a builder above as it stands; the
// others adjust a copy, replacing only the parts in which their path differs.
std::vector<FlowCase> Cases() {
  std::vector<FlowCase> cases;
  cases.push_back({"state 2: both true, nothing stored",
                   {{Setup(ConsentDialogState::DoesNotApply), {}, false, 0, NotAsked("###No need to show consent")}}});
  cases.push_back({"state 0: both true, nothing stored",
                   {{Setup(ConsentDialogState::Unknown),
                     {},
                     false,
                     0,
                     NotAsked("###Consent state is unknown - check next time")}}});
  {
    LaunchSetup s = Setup(ConsentDialogState::DoesNotApply);
    // The rig also turns on concurrent delivery and settling each frame from this flag. The
    // outcome must match the main-thread row exactly, including the order of announcements.
    s.backgroundDelivery = true;
    cases.push_back(
        {"state 2 announced on the service's thread", {{s, {}, false, 0, NotAsked("###No need to show consent")}}});
  }
  // The two toggles differ so that exchanging ads and analytics anywhere along the path would show
  // up in the announcements, the stored keys or the mediation calls.
  cases.push_back({"state 1: panel confirmed with ads on and analytics off",
                   {{WithToggles(true, false), {}, true, 0, Asked(true, false)}}});
  cases.push_back(
      {"state 1: panel confirmed with both off", {{WithToggles(false, false), {}, true, 0, Asked(false, false)}}});
  cases.push_back(
      {"state 1: stored decision, no panel",
       {{WithPrefs({{kSaved, 1}, {kAds, 0}, {kAnalytics, 1}, {kMarker, 1}}), {}, false, 0, FromStore(false, true)}}});
  {
    // The stored "ads yes, analytics no" of an old version is asked again, once per install: the
    // same answer on the panel is kept at the next launch.
    Launch first{WithPrefs({{kSaved, 1}, {kAds, 1}, {kAnalytics, 0}}), {}, true, 0, Asked(true, false)};
    // WithPrefs leaves the toggles at their defaults, so the panel is set here to give the same
    // pair again when confirmed.
    first.setup.panel = {true, false};
    first.expect.lines.insert(first.expect.lines.begin(), kOldVersionFix);
    // Writes no preferences of its own. Ads yes and analytics no now come from the first launch's
    // file, and with the marker present they are accepted without a panel.
    Launch second{Setup(ConsentDialogState::Applies), {}, false, 0, FromStore(true, false)};
    cases.push_back({"old-version fix once per install", {first, second}});
  }
  {
    // Offline for the first 12.3 seconds, so the run lasts 27.3 in all. The expected lines are
    // replaced because the waiting lines fall between showing consent and the request.
    Launch l{Offline(), 12.3, true, 0, Asked(true, true)};
    l.expect.lines = {"###Show Consent",
                      "#GDPR_Consent: ###GDPRConsent: Start waiting for internet connection",
                      "#GDPR_Consent: ###GDPRConsent: Check internet connection...",
                      "#GDPR_Consent: ###GDPRConsent: Internet connection wait - OK!",
                      "#GDPR_Consent: Request data (1)...",
                      kRequestData};
    // The wait must start once and last through the whole offline time, not start anew at each
    // check.
    l.expect.counts = {{"#GDPR_Consent: ###GDPRConsent: Start waiting for internet connection", 1}};
    cases.push_back({"offline at launch: the request follows the network", {l}});
  }
  // The numbering counts attempts, not retries: the first retry announces itself as 2, so three
  // attempts give two retry lines. After the third failure the launch stays undecided, with
  // nothing stored for the next one to reuse.
  cases.push_back({"404 three times: three attempts, two retries, no panel",
                   {{WithAnswers({RouteAnswer::Status(404)}),
                     {},
                     false,
                     0,
                     Undecided(3,
                               {"#GDPR_Consent: Request data (1)...", "#GDPR_Consent: ERR: Not Found",
                                "#GDPR_Consent: Retry 2 in 0.5 sec...", "#GDPR_Consent: Request data (2)...",
                                "#GDPR_Consent: ERR: Not Found", "#GDPR_Consent: Retry 3 in 0.5 sec...",
                                "#GDPR_Consent: Request data (3)...", "#GDPR_Consent: ERR: Not Found"},
                               {{"#GDPR_Consent: Request data (", 3},
                                {"#GDPR_Consent: Retry ", 2},
                                {"#GDPR_Consent: ERR: ", 3},
                                {"#GDPR_Consent: Can't get data", 0}})}}});
  // A refused connection has no HTTP status, so it must log the network error line and never the
  // status line; the 404 case checks the reverse.
  cases.push_back({"refused three times: the network error, no status line",
                   {{WithAnswers({RouteAnswer::Refused()}),
                     {},
                     false,
                     0,
                     Undecided(3,
                               {"#GDPR_Consent: Request data (1)...",
                                "#GDPR_Consent: Can't get data: ", "#GDPR_Consent: Retry 2 in 0.5 sec..."},
                               {{"#GDPR_Consent: Can't get data: ", 3},
                                {"#GDPR_Consent: ERR: ", 0},
                                {"#GDPR_Consent: Retry ", 2}})}}});
  {
    const std::string document = MakersServers::DefaultConsentDocument(sim::MakersServersSettings{});
    Launch l{WithAnswers({RouteAnswer::Status(500), RouteAnswer::Ok(document)}), {}, true, 0, Asked(true, true)};
    // Asked expects one download; here the failed attempt counts as well.
    l.expect.dataRequests = 2;
    l.expect.lines = {"#GDPR_Consent: ERR: Internal Server Error", "#GDPR_Consent: Retry 2 in 0.5 sec...",
                      "#GDPR_Consent: Request data (2)...", "#GDPR_Consent: Data retrieved OK: "};
    cases.push_back({"500 then the document: the second attempt shows the panel", {l}});
    Launch gz{
        WithAnswers({RouteAnswer::Ok(document).Encoded(sim::ContentCoding::Gzip)}), {}, true, 0, Asked(true, true)};
    // After the request line, before the decisions.
    gz.expect.lines.insert(gz.expect.lines.begin() + 5, "gzip application/json; charset=utf-8 {\"data\":");
    cases.push_back({"gzip-encoded document: decoded, its encoding logged", {gz}});
  }
  // These names must all lead to the fallback address: the match ignores case and may fall in the
  // middle of the name or run on into the next word.
  for (const char* company : {"HALVOST Games", "The hAlVoSt Company", "halvostgames"}) {
    Launch l{WithCompany(company), {}, true, 0, Asked(true, true, true)};
    cases.push_back({company, {l}});
  }
  // The near miss: a space inside the matched word breaks the match, so the ordinary address is
  // used.
  cases.push_back(
      {"Halvo St Games: the consent-data server", {{WithCompany("Halvo St Games"), {}, true, 0, Asked(true, true)}}});
  {
    // Two early calls give six announcements: one pair from the submit, then a pair for each
    // waiting call. The submit announces analytics first, the repeats ads first, and the differing
    // values make that order visible.
    Launch l{WithToggles(true, false), {}, true, 2, Asked(true, false)};
    // The submit's own announcement, then one of each per GetConsent call, none before.
    l.expect.announced = {"analytics:false", "ads:true", "ads:true", "analytics:false", "ads:true", "analytics:false"};
    cases.push_back({"GetConsent before any decision", {l}});
  }
  return cases;
}

// `expected` appears in `texts` in order; lines ending in a space or a colon, or a JSON prefix, match
// as prefixes.
void ExpectInOrder(const std::vector<std::string>& texts, const std::vector<std::string>& expected) {
  // Index of the first line not yet used up. Each search starts here, so an expected line listed
  // three times, as in the 404 case, needs three separate log lines.
  size_t at = 0;
  for (const std::string& want : expected) {
    // The last character of the expected string decides the kind of match. "Request data (1)..."
    // must equal the whole line, while "Data retrieved OK: " with its trailing space accepts
    // whatever follows.
    const bool prefix = !want.empty() && (want.back() == ' ' || want.back() == ':' || want.back() == '"');
    auto matches = [&](const std::string& t) { return prefix ? t.rfind(want, 0) == 0 : t == want; };
    const auto it = std::find_if(texts.begin() + static_cast<long>(at), texts.end(), matches);
    if (it == texts.end()) {
      ADD_FAILURE() << "missing, or out of order: \"" << want << "\"";
      // Stops at the first miss, since later lines would have no sound starting point and would
      // only add noise.
      return;
    }
    at = static_cast<size_t>(it - texts.begin()) + 1;
  }
}

class ConsentFlowTest : public ::testing::TestWithParam<FlowCase> {};

// Plays each launch of the case and compares everything it left behind: decisions, switches,
// mediation calls, announcements, stored keys, requests, panel and log.
TEST_P(ConsentFlowTest, Runs) {
  // Lives outside the loop so that the preference file outlasts each rig; the rig is rebuilt for
  // every launch and destroyed before the next.
  Install install;
  int launchNumber = 0;
  for (const Launch& launch : GetParam().launches) {
    SCOPED_TRACE("launch " + std::to_string(++launchNumber));
    ConsentRig rig(launch.setup, install.prefsPath());
    // Made before any frame is stepped, so no decision can exist yet and the calls have to wait.
    for (int i = 0; i < launch.earlyGetConsentCalls; ++i) rig.consent->GetConsent();
    bool shown = false;
    int linesWhenShown = 0;
    double onlineSeenAt = -1;
    // Fifteen seconds leave room for the service's start, the three attempts and the panel. With a
    // delayed network they are counted from the moment it returns.
    rig.Run(launch.onlineAt.value_or(0) + 15, [&] {
      if (launch.onlineAt && onlineSeenAt < 0 && rig.world.time() >= *launch.onlineAt) {
        rig.world.application().internetReachability = engine::NetworkReachability::ReachableViaCarrierDataNetwork;
        // Stores the frame's own time, which can be slightly later than onlineAt, so the limits
        // below count from the real switch. A value no longer negative also keeps this branch from
        // running twice.
        onlineSeenAt = rig.world.time();
      }
      if (!shown && rig.panelActive()) {
        // Remembers that the panel appeared, because confirming hides it again, and makes sure the
        // button is tapped only once.
        shown = true;
        linesWhenShown = static_cast<int>(rig.panel->linkLines().size());
        if (launch.confirm) rig.Confirm();
      }
    });
    const Expect& e = launch.expect;

    EXPECT_EQ(rig.consent->IsConsentAdsSet(), e.ads.has_value());
    EXPECT_EQ(rig.consent->IsConsentAnalyticsSet(), e.analytics.has_value());
    if (e.ads) {
      EXPECT_EQ(rig.consent->IsConsentAds(), *e.ads);
    }
    if (e.analytics) {
      EXPECT_EQ(rig.consent->IsConsentAnalytics(), *e.analytics);
      // The engine's two analytics switches must follow the analytics decision, whatever was
      // chosen for ads.
      const EngineAnalyticsSwitches& switches = EngineAnalyticsSwitches::Of(rig.world);
      EXPECT_EQ(switches.deviceStatisticsEnabled, *e.analytics);
      EXPECT_EQ(switches.collectionEnabled, *e.analytics);
    }
    const std::vector<bool> consentCalls = rig.device.mediation().consentCalls();
    if (e.ads) {
      ASSERT_FALSE(consentCalls.empty());
      // Only the last call is compared, so the service may be told more than once as long as it
      // ends with the right value. Without a decision it must not be told at all.
      EXPECT_EQ(consentCalls.back(), *e.ads);
    } else {
      EXPECT_TRUE(consentCalls.empty());
    }
    // An exact comparison, so repeated or reordered events fail as well as missing ones.
    EXPECT_EQ(rig.announced, e.announced);
    for (const auto& [key, value] : e.stored) EXPECT_EQ(rig.Stored(key), value) << key;

    const auto dataRequests = rig.device.makersServers().RequestsTo(MakersServers::kConsentData);
    EXPECT_EQ(static_cast<int>(dataRequests.size()), e.dataRequests);
    EXPECT_EQ(static_cast<int>(rig.device.makersServers().RequestsTo(MakersServers::kConsentFallback).size()),
              e.fallbackRequests);
    EXPECT_EQ(shown, e.panelShown);
    EXPECT_EQ(linesWhenShown, e.linkLines);
    if (e.panelShown && launch.confirm) {
      EXPECT_FALSE(rig.panelActive());
    }

    if (launch.onlineAt) {
      // Nothing while offline; the first request within 5 s (and the download's one frame) of
      // the network coming back.
      ASSERT_FALSE(dataRequests.empty());
      EXPECT_GE(dataRequests.front().time, onlineSeenAt);
      // The upper limit is 5 seconds after the switch plus two default frames of slack.
      EXPECT_LE(dataRequests.front().time, onlineSeenAt + 5.0 + 2 * engine::World::kDefaultFrame);
    }

    const std::vector<std::string> texts = rig.log.texts();
    ExpectInOrder(texts, e.lines);
    // Catches what the ordered check lets through, such as extra retries or lines that must not
    // appear, since that check skips unexpected lines.
    for (const auto& [fragment, count] : e.counts)
      EXPECT_EQ(rig.log.Count(fragment), static_cast<size_t>(count)) << fragment;
  }
}

INSTANTIATE_TEST_SUITE_P(Flows, ConsentFlowTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FlowCase>& param) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so "state 2: both" becomes "state_2__both". Case names must
                           // still differ after this replacement.
                           std::string name;
                           for (char c : std::string(param.param.name))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace consent_test
