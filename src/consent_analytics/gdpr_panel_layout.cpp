/*
 * Assembles the consent panel in code, from the link-line template to the confirm button, and
 * wires the parts into one GDPRPanel. The parts are created first and the panel component last,
 * because its settings point at them. The panel object stays inactive until ShowPanel activates
 * it.
 */
#include "consent_analytics/gdpr_panel_layout.h"

#include <string>

#include "engine/world.h"

namespace {

// Each child gets its RectTransform here, so callers must not add another one; the link container
// below fetches the one made here.
engine::GameObject* Child(engine::World& world, engine::GameObject& parent, const char* name) {
  engine::GameObject* go = world.CreateGameObject(name);
  go->SetParent(&parent);
  go->AddComponent<engine::RectTransform>();
  return go;
}

engine::Text* AddText(engine::GameObject& go, std::string text) {
  return go.AddComponent<engine::Text>([&](engine::Text& t) { t.text = std::move(text); });
}

}  // namespace

GDPRPanel* BuildGdprPanel(engine::GameObject& consentObject, const GdprPanelLayout& layout) {
  engine::World& world = consentObject.world();

  // The text and the button share the object with GdprLinkButton because that component searches
  // only its own object for them. Each clone repeats the search for itself.
  engine::GameObject* line = world.CreateTemplate("GdprLinkButton");
  line->AddComponent<engine::RectTransform>();
  AddText(*line, "");
  line->AddComponent<engine::Button>();
  GdprLinkButton* lineTemplate = line->AddComponent<GdprLinkButton>();

  engine::GameObject* panelObject = Child(world, consentObject, "GDPRPanel");
  panelObject->SetActive(false);
  panelObject->AddComponent<engine::CanvasGroup>();
  // The wording given here is what shows if the consent texts have no entry for that control;
  // otherwise SetTexts overwrites it.
  engine::Text* textMain = AddText(*Child(world, *panelObject, "TextMain"), "We care about your privacy.");
  engine::Text* textAnalytics = AddText(*Child(world, *panelObject, "TextAnalytics"), "Analytics partners");
  engine::Toggle* toggleAnalytics =
      Child(world, *panelObject, "ToggleAnalytics")->AddComponent<engine::Toggle>([&](engine::Toggle& t) {
        t.isOn = layout.analyticsToggleOn;
      });
  engine::Text* textAds = AddText(*Child(world, *panelObject, "TextAds"), "Advertising partners");
  engine::Toggle* toggleAds =
      Child(world, *panelObject, "ToggleAds")->AddComponent<engine::Toggle>([&](engine::Toggle& t) {
        t.isOn = layout.adsToggleOn;
      });
  engine::Text* textLinks = AddText(*Child(world, *panelObject, "TextLinks"), "");
  auto* links = Child(world, *panelObject, "Links")->GetComponent<engine::RectTransform>();
  engine::GameObject* accept = Child(world, *panelObject, "ButtonAccept");
  AddText(*accept, "Accept");
  engine::Button* acceptButton = accept->AddComponent<engine::Button>();

  // The references are set in the initializer because Awake subscribes to `_buttonAccept`: a
  // button assigned after Awake would never be bound to Accept.
  return panelObject->AddComponent<GDPRPanel>([&](GDPRPanel& p) {
    p._toggleAnalytics = toggleAnalytics;
    p._toggleAds = toggleAds;
    p._textMain = textMain;
    p._textAnalytics = textAnalytics;
    p._textAds = textAds;
    p._textLinks = textLinks;
    p._rectTransformParent = links;
    p._buttonClickableTextPrefab = lineTemplate;
    p._buttonAccept = acceptButton;
  });
}
