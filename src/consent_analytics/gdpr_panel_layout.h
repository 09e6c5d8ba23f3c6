#pragma once
// The game's consent panel as a scene builds it: an inactive "GDPRPanel" object under the consent
// object, with the main text, the analytics and ads texts and toggles, a container for the link
// lines, a confirm button, and a link-line template (a held template object outside the scene,
// with a text, a button and a GdprLinkButton). The toggles' initial states are the scene's.

#include "consent_analytics/gdpr_panel.h"
#include "engine/game_object.h"

struct GdprPanelLayout {
  bool adsToggleOn = true;
  bool analyticsToggleOn = true;
};

// Builds the panel under `consentObject` and returns its component. Main thread.
GDPRPanel* BuildGdprPanel(engine::GameObject& consentObject, const GdprPanelLayout& layout = {});
