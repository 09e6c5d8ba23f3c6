#include "social/dr_facebook_login_button.h"

#include <gtest/gtest.h>

#include <string>

#include "consent_analytics/analytics_rig.h"
#include "consent_analytics/network_stats_sender.h"
#include "engine/world.h"

namespace {

// The login button's parent with the component, and the button as its child, visible at first.
class LoginButton : public ::testing::Test {
 protected:
  LoginButton() {
    button->SetParent(parent);
    button->AddComponent<engine::Button>();
  }

  DRFacebookLoginButton* Add() { return parent->AddComponent<DRFacebookLoginButton>(); }

  engine::World world;
  engine::GameObject* parent = world.CreateGameObject("FacebookLogin");
  engine::GameObject* button = world.CreateGameObject("Button");
};

TEST_F(LoginButton, IsHiddenOnTheFirstFrameAndAfterEveryReEnable) {
  DRFacebookLoginButton* login = Add();
  EXPECT_TRUE(button->activeSelf()) << "nothing is hidden before the first frame";
  world.RunFrames(1);
  EXPECT_TRUE(login->isStarted);
  EXPECT_FALSE(button->activeSelf());

  // Whatever shows the button again, the next enable hides it: the component re-enabled, or its
  // object activated again.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    button->SetActive(true);
    login->set_enabled(false);
    login->set_enabled(true);
    EXPECT_FALSE(button->activeSelf());

    button->SetActive(true);
    parent->SetActive(false);
    parent->SetActive(true);
    EXPECT_FALSE(button->activeSelf());
    world.RunFrames(2);
    EXPECT_FALSE(button->activeSelf());
  }
  login->CheckEnable();
  EXPECT_FALSE(button->activeSelf());
}

TEST_F(LoginButton, AnEnableBeforeStartLeavesTheHidingToStartAndAHiddenButtonIsFound) {
  parent->SetActive(false);
  DRFacebookLoginButton* login = Add();
  parent->SetActive(true);  // Awake and OnEnable, not started yet
  EXPECT_TRUE(button->activeSelf());
  world.RunFrames(1);
  EXPECT_FALSE(button->activeSelf());

  // Found among the children while hidden: Show, which nothing in the game calls, shows it.
  login->Show();
  EXPECT_TRUE(button->activeSelf());
}

TEST_F(LoginButton, WithoutAButtonNothingHappensAndTheLoginCountIsStoredRaw) {
  engine::GameObject* lone = world.CreateGameObject("NoButton");
  DRFacebookLoginButton* login = lone->AddComponent<DRFacebookLoginButton>();
  world.RunFrames(1);
  login->CheckEnable();
  login->Show();
  login->Login();
  EXPECT_TRUE(lone->activeSelf());

  EXPECT_EQ(login->successfullLoginsCount(), 0);
  login->set_successfullLoginsCount(3);
  EXPECT_EQ(world.prefs().GetInt("facebook_logins_count"), 3);
  EXPECT_EQ(login->successfullLoginsCount(), 3);
}

}  // namespace

// The login report goes through the statistics sender as custom statistics.
TEST(LoginButtonReport, SubmitLoginSendsTheFacebookLoginStatistics) {
  AnalyticsRig rig;
  rig.world.CreateGameObject("NetworkStatsSender")->AddComponent<NetworkStatsSender>();
  auto* button = rig.world.CreateGameObject("LoginButton")->AddComponent<DRFacebookLoginButton>();
  rig.ReleaseIdentifier();
  button->SubmitLogin();
  const auto requests = rig.StatsRequests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& url = requests[0].url;
  EXPECT_EQ(url.substr(url.find("&type=")), "&type=fb_login&is_new_record=True");
}
