// An interstitial asked for on the return from the background: one request for resumes that come
// within two frames, the remote switch with the default registered from the scene value, and no
// request for the resume that ends an advert's own pause.

#include "ad_presentation/ads_on_resume_controller.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "ads/ads_rig.h"
#include "remote_identity/firebase_initializer.h"
#include "remote_identity/firebase_remote_config_controller.h"

namespace {

using ads_test::kInter;

// Adds the two Firebase components, then the manager, then the controller, and counts the
// controller's requests from the moment it exists.
struct ResumeRig : ads_test::AdsRig {
  explicit ResumeRig(std::map<std::string, std::string> remote = {}, bool isAdsEnabled = true)
      : AdsRig(DeviceWith(std::move(remote))) {
    world.CreateGameObject("FirebaseInitializer")->AddComponent<FirebaseInitializer>();
    world.CreateGameObject("FirebaseRemoteConfigController")->AddComponent<FirebaseRemoteConfigController>();
    AddManager();
    controller =
        world.CreateGameObject("AdsOnResumeController")
            ->AddComponent<AdsOnResumeController>([&](AdsOnResumeController& c) { c.isAdsEnabled = isAdsEnabled; });
    asked = controller->onInterstitialAsked.Subscribe([this](const std::string&) { ++requests; });
  }
  // An empty map leaves the device without remote values, which is how the tests get the scene
  // value to decide.
  static sim::DeviceOptions DeviceWith(std::map<std::string, std::string> remote) {
    sim::DeviceOptions o = ads_test::FastOptions();
    o.analytics.remoteValues = std::move(remote);
    return o;
  }
  // No frame runs between the pause and its end, so the frames a test counts start at the return.
  void Resume() {
    world.SetPaused(true);
    world.SetPaused(false);
  }

  AdsOnResumeController* controller = nullptr;
  int requests = 0;
  // Declared after requests, so it is destroyed before the counter that its handler increments.
  engine::Connection asked;
};

TEST(AdsOnResumeController, TwoResumesWithinTwoFramesGiveOneRequest) {
  ResumeRig rig;
  ASSERT_TRUE(rig.StartAndLoad());
  rig.Resume();
  // One frame puts the second resume inside the first one's two-frame wait.
  rig.world.Step();
  rig.Resume();
  EXPECT_EQ(rig.requests, 0) << "the request waits two frames";
  rig.world.RunFrames(2);
  EXPECT_EQ(rig.requests, 1);
  EXPECT_FALSE(rig.controller->isWaiting());
  // Ten further frames would bring out a second request that was merely late.
  rig.world.RunFrames(10);
  EXPECT_EQ(rig.requests, 1);
  EXPECT_EQ(rig.ShowsAtService(kInter), 1);
  // A later return asks again.
  ASSERT_TRUE(
      rig.RunUntil([&] { return !rig.service().fullscreenShowing() && rig.manager->IsInterstitialLoaded(""); }));
  rig.Resume();
  rig.world.RunFrames(3);
  EXPECT_EQ(rig.requests, 2);
}

TEST(AdsOnResumeController, RemoteSwitchAndTheDefaultRegisteredFromTheSceneValue) {
  struct Case {
    const char* name;
    std::optional<std::string> remote;
    bool isAdsEnabled;
    bool asks;
  };
  // A remote value wins over the scene value in either direction; the scene value decides only
  // when the remote one is absent.
  const Case cases[] = {
      {"remote off", "false", true, false},
      {"remote on over a scene value off", "true", false, true},
      {"no remote value, scene value off", std::nullopt, false, false},
      {"no remote value, scene value on", std::nullopt, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> remote;
    // No remote value means that the key is missing from the map, not that it holds an empty text.
    if (c.remote) remote[AdsOnResumeController::KEY] = *c.remote;
    ResumeRig rig(remote, c.isAdsEnabled);
    ASSERT_TRUE(rig.StartAndLoad());
    EXPECT_EQ(AdsOnResumeController::IsAdsOnResumeAllowed(), c.asks);
    rig.Resume();
    rig.world.RunFrames(5);
    EXPECT_EQ(rig.requests, c.asks ? 1 : 0);
  }
}

// A plain AdsRig has no controller, so no scene value has been registered as the default.
TEST(AdsOnResumeController, BeforeAnyDefaultIsRegisteredTheSwitchReadsTrue) {
  ads_test::AdsRig rig;
  rig.world.CreateGameObject("FirebaseRemoteConfigController")->AddComponent<FirebaseRemoteConfigController>();
  EXPECT_TRUE(AdsOnResumeController::IsAdsOnResumeAllowed());
}

TEST(AdsOnResumeController, TheEndOfAnAdvertsOwnPauseAsksNothing) {
  ResumeRig rig;
  ASSERT_TRUE(rig.StartAndLoad());
  rig.manager->ShowInterstitial();
  // The advert must be seen up first, or the wait for its end below would succeed at once.
  ASSERT_TRUE(rig.RunUntil([&] { return rig.service().fullscreenShowing(); }, 5));
  // The advert pauses the app while it is up and resumes it when it closes.
  ASSERT_TRUE(rig.RunUntil([&] { return !rig.service().fullscreenShowing(); }, 30));
  // Five frames outlast the two-frame wait, so a request caused by the closing would be counted by
  // now.
  rig.world.RunFrames(5);
  EXPECT_EQ(rig.requests, 0);
  rig.Resume();  // a real return afterwards
  rig.world.RunFrames(5);
  EXPECT_EQ(rig.requests, 1);
}

}  // namespace
