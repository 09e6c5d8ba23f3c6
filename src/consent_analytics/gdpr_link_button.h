#pragma once
// One line of the consent panel's partner links: a text, and a button whose click opens the line
// as a web address when `isLink` is set. Nothing sets `isLink`, so the lines are text only; with
// it set, only a line that is an http or https address is opened.
//
// The panel clones a template of this line once per line. The text control is the one on the same
// object, found when the line wakes (or when it is first given a text); the button on the same
// object, if any, is bound to OnClick when the line wakes.

#include <string>

#include "engine/component.h"
#include "engine/event.h"
#include "engine/object.h"
#include "engine/ui.h"

class GdprLinkButton : public engine::Component {
 public:
  GdprLinkButton() = default;
  // A clone finds its own text and binds its own button.
  GdprLinkButton(const GdprLinkButton& other) : Component(other), isLink(other.isLink) {}

  bool isLink = false;
  engine::Ref<engine::Text> t;

  void Initilize(const std::string& text);
  void OnClick();

  void Awake() override;

 private:
  void FindText();

  engine::Connection _click;
};
