// The request notes of the ad code: every request the manager takes is noted as asked, and each
// refusal with its reason, whatever the log switches say. Session reports count them.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ads/ads_diagnostics.h"
#include "ads/ads_rig.h"

namespace {

using AdNetworks::AdRequestNote;

// Turns a note into one line that can be compared. An asked note gives its entry point and whether
// timers were skipped, a refused one its reason, for example "refused interstitial interval".
std::string Text(const AdRequestNote& n) {
  const std::string format = AdNetworks::AdRequestFormatName(n.format);
  if (n.stage == AdRequestNote::Stage::asked) {
    return "asked " + format + " " + n.entry + (n.skipTimers ? " skipped" : "");
  }
  return "refused " + format + " " + n.reason;
}

struct Case {
  const char* name;
  // Before the request: true once the units are started and loaded.
  bool started;
  // May be left empty; the test looks before calling it.
  std::function<void(AdNetworksManager&)> configure;
  std::function<void(ads_test::AdsRig&)> request;
  // Compared as a whole and in order, so a missing, extra or swapped note fails the case.
  std::vector<std::string> notes;
};

class AdsDiagnosticsNotes : public testing::TestWithParam<Case> {};

TEST_P(AdsDiagnosticsNotes, NameTheRequestAndWhyItWasRefused) {
  const Case& c = GetParam();
  ads_test::AdsRig rig;
  rig.AddManager([&](AdNetworksManager& m) {
    m._isLog = false;  // the notes do not depend on the log switch
    if (c.configure) c.configure(m);
  });
  if (c.started) {
    ASSERT_TRUE(rig.StartAndLoad());
  }
  std::vector<std::string> notes;
  // Subscribed after the units have started, so that only notes of the request itself are
  // collected. The handler writes into notes by reference, and notes is declared first so that it
  // outlives the connection.
  const engine::Connection noting =
      AdNetworks::AdsDiagnostics::onNote().Subscribe([&](const AdRequestNote& n) { notes.push_back(Text(n)); });
  c.request(rig);
  // Also catches a note that comes only after the request has returned.
  rig.world.StepSeconds(1);
  EXPECT_EQ(notes, c.notes);
}

// Both delays are set far beyond the length of the test, so an interval refusal is certain whether
// or not an advert was shown before. The same settings serve the case that skips the timers, which
// must then get no refusal.
void Delays(AdNetworksManager& m) {
  m.settingsDefault._interstitialUnits._adUnit.intervals.intervals.delayBetweenAds = 600;
  m.settingsDefault._interstitialUnits._adUnit.intervals.intervals.delayFirst = 600;
}

const Case kCases[] = {
    {"IntervalNotYetPassed",
     true,
     Delays,
     [](ads_test::AdsRig& r) { r.manager->ShowInterstitial(); },
     {"asked interstitial ShowInterstitial", "refused interstitial interval"}},
    {"TimersSkipped",
     true,
     Delays,
     [](ads_test::AdsRig& r) { r.manager->ShowInterstitialNoTimers(""); },
     {"asked interstitial ShowInterstitialNoTimers skipped"}},
    {"NotInitialized",
     false,
     {},
     [](ads_test::AdsRig& r) { r.manager->ShowInterstitial(); },
     {"asked interstitial ShowInterstitial", "refused interstitial not_initialized"}},
    {"AdsSwitchedOff",
     true,
     {},
     [](ads_test::AdsRig& r) {
       // Switched off only after loading, so the refusal cannot come from a missing advert. An
       // interstitial and a banner are both asked for, to show that the switch covers the two
       // formats.
       r.manager->SetAdsEnabled(false);
       r.manager->ShowInterstitial();
       r.manager->ShowBanner("", "", false);
     },
     {"asked interstitial ShowInterstitial", "refused interstitial ads_disabled", "asked banner ShowBanner",
      "refused banner ads_disabled"}},
    {"AllowCheckSaysNo",
     true,
     {},
     [](ads_test::AdsRig& r) {
       r.manager->AddAdsAllowChecker([] { return false; });
       r.manager->ShowInterstitial();
     },
     {"asked interstitial ShowInterstitial", "refused interstitial not_allowed"}},
    {"InterstitialWhileRewardedShows",
     true,
     {},
     [](ads_test::AdsRig& r) {
       r.manager->ShowRewardedVideo([](bool) {}, "", false, "", {});
       // Half a second brings the rewarded video on screen. It has no refusal of its own in the
       // expected notes, so the interstitial is turned down because of a video that was accepted.
       r.world.StepSeconds(0.5);
       r.manager->ShowInterstitial();
     },
     {"asked rewarded ShowRewardedVideo", "asked interstitial ShowInterstitial",
      "refused interstitial rewarded_showing"}},
    {"RewardedNotLoadedYet",
     false,
     {},
     [](ads_test::AdsRig& r) {
       r.manager->InitializeMaxSdk();
       // The request comes as soon as the manager is initialised, before a video has had time to
       // load; this keeps not_loaded apart from not_initialized. A failed assertion here only
       // leaves the lambda, and the notes are still compared afterwards.
       ASSERT_TRUE(r.RunUntil([&] { return r.manager->IsInitialized(); }, 5));
       r.manager->ShowRewardedVideo([](bool) {}, "", false, "", {});
     },
     {"asked rewarded ShowRewardedVideo", "refused rewarded not_loaded"}},
};

INSTANTIATE_TEST_SUITE_P(Table, AdsDiagnosticsNotes, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
