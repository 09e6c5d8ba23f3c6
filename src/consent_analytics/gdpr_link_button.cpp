/*
 * Shows one line of text and, when its button is clicked, opens that text if links are enabled and
 * it passes as a web address.
 */
#include "consent_analytics/gdpr_link_button.h"

#include <string_view>

#include "engine/world.h"

namespace {

// The line without the white space around it (a line of a CRLF text keeps its carriage return).
std::string_view Trimmed(std::string_view s) {
  const char* const space = " \t\r\n";
  const size_t first = s.find_first_not_of(space);
  // A line of nothing but white space ends here; going on would call substr with npos, which
  // throws.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

bool IsWebAddress(std::string_view s) {
  return (s.rfind("https://", 0) == 0 && s.size() > 8) || (s.rfind("http://", 0) == 0 && s.size() > 7);
}

}  // namespace

void GdprLinkButton::FindText() {
  if (!t) t = GetComponent<engine::Text>();
}

void GdprLinkButton::Awake() {
  FindText();
  if (engine::Button* button = GetComponent<engine::Button>()) {
    _click = button->onClick.Subscribe([self = engine::Ref<GdprLinkButton>(this)] {
      if (GdprLinkButton* line = self.get()) line->OnClick();
    });
  }
}

void GdprLinkButton::Initilize(const std::string& text) {
  FindText();
  if (engine::Text* control = t.get()) control->text = text;
}

void GdprLinkButton::OnClick() {
  if (!isLink) return;
  const engine::Text* control = t.get();
  if (!control) return;
  const std::string_view address = Trimmed(control->text);
  if (IsWebAddress(address)) world().application().OpenURL(std::string(address));
}
