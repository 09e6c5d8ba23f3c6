#pragma once
// The Facebook login button, which keeps itself hidden: it hides the button when it starts and
// whenever it is enabled again after that, and nothing shows it. The login itself is not built
// (social_contracts.h), so nothing reports one to the statistics sender either.
//
// Sits on the button's parent. The button is the first Button among the object and its children,
// inactive ones included, looked up on first use and kept once found. Main thread only.

#include "engine/component.h"
#include "engine/object.h"
#include "engine/ui.h"

class DRFacebookLoginButton : public engine::Component {
 public:
  // Whether remote configuration may switch the button on; neither is read.
  static constexpr const char* KEY_REMOTE_STATE = "facebook_login_button_enable";
  bool remoteStateDefault = false;

  bool isStarted = false;

  // Kept in the preference store under "facebook_logins_count" (0 when missing); nothing reads or
  // writes it.
  int successfullLoginsCount() const;
  void set_successfullLoginsCount(int value);

  // Hides the button.
  void CheckEnable();
  // Shows the button; nothing calls it.
  void Show();
  // Does nothing: there is no login service.
  void Login() {}
  // Reports a login to the statistics server: the custom statistics "type" = "fb_login" with a
  // new record. Nothing in the game calls it (there is no login to report).
  void SubmitLogin();

  void OnEnable() override;
  void Start() override;

 private:
  static constexpr const char* KEY_LOGINS_COUNT = "facebook_logins_count";

  engine::Button* bt();
  // Whether the button's object is active in the scene; set shows or hides it, when there is one.
  bool State();
  void set_State(bool value);

  engine::Ref<engine::Button> _bt;
};
