/*
 * Each change of visibility goes through set_State, which switches the whole object of the Button
 * that bt() finds, not the Button component alone. The login count is read from and written to the
 * World's preference store, with no copy held here.
 */
#include "social/dr_facebook_login_button.h"

#include "consent_analytics/network_stats_sender.h"
#include "engine/world.h"

int DRFacebookLoginButton::successfullLoginsCount() const { return world().prefs().GetInt(KEY_LOGINS_COUNT, 0); }

void DRFacebookLoginButton::set_successfullLoginsCount(int value) { world().prefs().SetInt(KEY_LOGINS_COUNT, value); }

void DRFacebookLoginButton::Start() {
  isStarted = true;
  set_State(false);
}

void DRFacebookLoginButton::OnEnable() {
  // An enable that comes before Start is left alone, since Start hides the button itself.
  if (isStarted) set_State(false);
}

void DRFacebookLoginButton::CheckEnable() { set_State(false); }

void DRFacebookLoginButton::Show() { set_State(true); }

engine::Button* DRFacebookLoginButton::bt() {
  // While no button is found, _bt stays empty and the next call searches again.
  if (!_bt) _bt = gameObject()->GetComponentInChildren<engine::Button>(true);
  return _bt.get();
}

bool DRFacebookLoginButton::State() {
  engine::Button* button = bt();
  return button && button->gameObject()->activeInHierarchy();
}

void DRFacebookLoginButton::set_State(bool value) {
  if (engine::Button* button = bt()) button->gameObject()->SetActive(value);
}

void DRFacebookLoginButton::SubmitLogin() {
  if (NetworkStatsSender* sender = NetworkStatsSender::instance())
    sender->SubmitCustomStats({{"type", "fb_login"}}, true);
}
