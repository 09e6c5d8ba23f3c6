/*
 * Opens a power-up's hint at most once, with a stored flag per power-up as the memory between
 * runs.
 */
#include "game/lamp_dialog_panel.h"

#include <algorithm>

#include "engine/game_object.h"
#include "foundation/player_prefs_manager.h"

// FIRE gives "_isHintShowed_FIRE". The stored flags hang on these names, so changing a name in
// PowerupName would make its hint appear again.
std::string LampDialogPanel::GetKey(Powerups type) { return "_isHintShowed_" + PowerupName(type); }

bool LampDialogPanel::IsHintShowed(Powerups type) { return PlayerPrefsManager::GetBool(GetKey(type), false); }

void LampDialogPanel::SetPowerupShowed(Powerups type, bool value) { PlayerPrefsManager::SetBool(GetKey(type), value); }

void LampDialogPanel::Show(Powerups type) {
  if (IsHintShowed(type)) return;
  gameObject()->SetActive(true);
  const auto info = std::find_if(powerupDescriptions.begin(), powerupDescriptions.end(),
                                 [type](const PowerupPopupInfo& i) { return i.type == type; });
  if (info != powerupDescriptions.end()) {
    if (_textHeader) _textHeader->text = info->header;
    if (_textInfo) _textInfo->text = info->message;
  }
  SetPowerupShowed(type, true);
}
