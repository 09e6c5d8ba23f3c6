#pragma once
// The power-up hint: the first time the player taps a power-up's lamp, the panel opens with that
// power-up's header and message; never again on this installation (a flag per power-up in the
// preference store, "_isHintShowed_" + the power-up's name through PlayerPrefsManager). The
// template's lamp calls Show; the panel's own close control hides it. Main thread only.

#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/ui.h"
#include "game/item_kind.h"

class LampDialogPanel : public engine::Component {
 public:
  struct PowerupPopupInfo {
    Powerups type = Powerups::NONE;
    std::string header;
    std::string message;
  };

  engine::Text* _textHeader = nullptr;
  engine::Text* _textInfo = nullptr;
  std::vector<PowerupPopupInfo> powerupDescriptions;

  // Opens the hint for `type` unless it was shown before; records it as shown (also when no
  // description matches, in which case the texts stay as they are).
  void Show(Powerups type);

 private:
  static std::string GetKey(Powerups type);
  static bool IsHintShowed(Powerups type);
  static void SetPowerupShowed(Powerups type, bool value);
};
