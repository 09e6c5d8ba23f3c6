/*
 * Shows the consent texts and reports the player's choice once the confirm button is clicked.
 * ShowPanel stores the callback and refills the panel, and Accept later reads the toggles and runs
 * that callback. The link lines are objects the panel creates itself, so it tracks them in
 * `_lines` and destroys them before building new ones.
 */
#include "consent_analytics/gdpr_panel.h"

#include "consent_analytics/gdpr_consent.h"
#include "consent_analytics/gdpr_data.h"
#include "engine/world.h"

GDPRPanel::GDPRPanel(const GDPRPanel& other)
    : Component(other),
      _toggleAnalytics(other._toggleAnalytics),
      _toggleAds(other._toggleAds),
      _textMain(other._textMain),
      _textAnalytics(other._textAnalytics),
      _textAds(other._textAds),
      _textLinks(other._textLinks),
      _rectTransformParent(other._rectTransformParent),
      _buttonClickableTextPrefab(other._buttonClickableTextPrefab),
      _buttonAccept(other._buttonAccept) {}

void GDPRPanel::Awake() {
  if (engine::Button* button = _buttonAccept.get()) {
    _accept = button->onClick.Subscribe([self = engine::Ref<GDPRPanel>(this)] {
      if (GDPRPanel* panel = self.get()) panel->Accept();
    });
  }
}

void GDPRPanel::ShowPanel(ConsentCallback onConsent) {
  _onConsent = std::move(onConsent);
  gameObject()->SetActive(true);
  SetTexts();
}

void GDPRPanel::Accept() {
  const bool isAds = _toggleAds && _toggleAds->isOn;
  const bool isAnalytics = _toggleAnalytics && _toggleAnalytics->isOn;
  // Kept until the call returns: the callback may show the panel again and store a new one.
  const ConsentCallback callback = _onConsent;
  // Ads comes first here. Both arguments are bool, so swapping them would still compile and would
  // exchange the two decisions.
  if (callback) callback(isAds, isAnalytics);
  gameObject()->SetActive(false);
}

// "a\r\n\r\nb" gives "a\r", "\r" and "b". There is one piece more than there are line feeds, so an
// empty text still gives one empty piece.
std::vector<std::string> GDPRPanel::SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

void GDPRPanel::ClearLines() {
  for (const engine::Ref<GdprLinkButton>& line : _lines) {
    // The whole line object goes, not just its component; a reference that no longer resolves is
    // skipped.
    if (GdprLinkButton* l = line.get()) world().Destroy(l->gameObject());
  }
  _lines.clear();
}

std::vector<GdprLinkButton*> GDPRPanel::linkLines() const {
  std::vector<GdprLinkButton*> out;
  for (const engine::Ref<GdprLinkButton>& line : _lines) {
    // A line marked for destruction may still resolve, so it is left out here.
    if (GdprLinkButton* l = line.get(); l && !l->isDestroyPending()) out.push_back(l);
  }
  return out;
}

void GDPRPanel::SetTexts() {
  const std::pair<const char*, engine::Text*> texts[] = {
      {GdprData::KEY_MAIN_TEXT, _textMain.get()},
      {GdprData::KEY_ANALYTICS_TEXT, _textAnalytics.get()},
      {GdprData::KEY_ADS_TEXT, _textAds.get()},
  };
  for (const auto& [key, control] : texts) {
    if (control && GDPRConsent::HasString(key)) control->text = GDPRConsent::GetString(key);
  }

  // Clearing comes before the early returns, so texts without a links entry do not leave the
  // previous lines on display.
  ClearLines();
  if (!GDPRConsent::HasString(GdprData::KEY_LINKS_TO_PARTNERS)) return;
  const GdprLinkButton* prefab = _buttonClickableTextPrefab.get();
  if (!prefab) {
    world().log().Error("#GDPR_Consent ERROR: the consent panel has no link line template; no links shown");
    return;
  }
  engine::GameObject* parent = _rectTransformParent ? _rectTransformParent->gameObject() : gameObject();
  for (const std::string& piece : SplitLines(GDPRConsent::GetString(GdprData::KEY_LINKS_TO_PARTNERS))) {
    engine::GameObject* clone = world().Instantiate(*prefab->gameObject(), parent);
    GdprLinkButton* line = clone->GetComponent<GdprLinkButton>();
    // Initilize looks up the text control itself, so this works whether or not the clone has woken
    // yet.
    line->Initilize(piece);
    clone->SetActive(true);
    _lines.emplace_back(line);
  }
}
