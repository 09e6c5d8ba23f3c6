#pragma once
// The consent panel: a main text, the analytics and the ads partners each with a toggle, the
// partners' policy links as one line object per line, and a confirm button. ShowPanel activates
// the panel object and fills it from the consent texts in use (GDPRConsent::GetString); Accept,
// bound to the confirm button, hands the toggles' states to the callback and deactivates the
// panel object.
//
// The controls are scene settings; the initial states of the toggles come from the scene. A text
// key the consent texts lack leaves its control's scene text. The links text is split at every
// line feed, empty pieces kept and a carriage return left at the end of its piece; each piece
// gets a clone of the line template under the layout container, in order. A second ShowPanel
// replaces the lines of the first. Main thread only.

#include <functional>
#include <string>
#include <vector>

#include "consent_analytics/gdpr_link_button.h"
#include "engine/component.h"
#include "engine/event.h"
#include "engine/object.h"
#include "engine/ui.h"

class GDPRPanel : public engine::Component {
 public:
  using ConsentCallback = std::function<void(bool isAds, bool isAnalytics)>;

  GDPRPanel() = default;
  // Copies the settings; the copy binds its own confirm button and has no callback or lines.
  GDPRPanel(const GDPRPanel& other);

  // --- Settings (from the scene) ----------------------------------------------------------------
  engine::Ref<engine::Toggle> _toggleAnalytics;
  engine::Ref<engine::Toggle> _toggleAds;
  engine::Ref<engine::Text> _textMain;
  engine::Ref<engine::Text> _textAnalytics;
  engine::Ref<engine::Text> _textAds;
  // An input field in the scene, never written here; the runtime has no input-field record, so a
  // text stands in for it.
  engine::Ref<engine::Text> _textLinks;
  // Parent of the link lines; the panel's own object when empty.
  engine::Ref<engine::RectTransform> _rectTransformParent;
  engine::Ref<GdprLinkButton> _buttonClickableTextPrefab;
  // The confirm button: its click runs Accept.
  engine::Ref<engine::Button> _buttonAccept;

  void ShowPanel(ConsentCallback onConsent);
  // Calls the stored callback with (ads toggle state, analytics toggle state), then deactivates
  // the panel object. A missing toggle reads as off.
  void Accept();

  // The line objects of the last ShowPanel, in order.
  std::vector<GdprLinkButton*> linkLines() const;

  void Awake() override;

  // "links_to_partners" split into its lines: at every line feed, empty pieces kept, a carriage
  // return left at the end of its piece.
  static std::vector<std::string> SplitLines(const std::string& text);

 private:
  void SetTexts();
  void ClearLines();

  ConsentCallback _onConsent;
  std::vector<engine::Ref<GdprLinkButton>> _lines;
  engine::Connection _accept;
};
