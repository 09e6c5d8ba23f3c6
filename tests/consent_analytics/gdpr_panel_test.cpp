// The consent panel's link lines: one line object per piece of the links text, empty pieces kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "consent_analytics/consent_rig.h"
#include "consent_analytics/gdpr_default_texts.h"

namespace consent_test {
namespace {

std::vector<std::string> LineTexts(const GDPRPanel& panel) {
  std::vector<std::string> out;
  for (const GdprLinkButton* line : panel.linkLines()) out.push_back(line->t->text);
  return out;
}

TEST(GdprPanel, DefaultLinksTextGives25LinesEmptyOnesIncluded) {
  Install install;
  ConsentRig rig(LaunchSetup{}, install.prefsPath());
  ASSERT_TRUE(rig.RunUntil([&] { return rig.panelActive(); }, 10));

  const std::vector<std::string> lines = LineTexts(*rig.panel);
  ASSERT_EQ(lines.size(), 25u);
  // A piece keeps the carriage return before its line feed; the empty lines are just that.
  EXPECT_EQ(lines.front(), "Here are links to our partners' privacy policies:\r");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "\r"), 11);
  for (size_t i = 2; i < 23; i += 2) EXPECT_EQ(lines[i], "\r") << i;
  EXPECT_EQ(lines[23], "How your data makes this game better!\r");
  EXPECT_EQ(lines.back(), "Thanks for coming in here!");
  // Every line is an active clone under the layout container.
  for (const GdprLinkButton* line : rig.panel->linkLines()) {
    EXPECT_TRUE(line->gameObject()->activeInHierarchy());
    EXPECT_EQ(line->gameObject()->parent(), rig.panel->_rectTransformParent->gameObject());
  }
}

TEST(GdprPanel, SplitsAtLineFeedsKeepingEmptyPieces) {
  EXPECT_EQ(GDPRPanel::SplitLines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(GDPRPanel::SplitLines("a\r\n\r\n"), (std::vector<std::string>{"a\r", "\r", ""}));
  EXPECT_EQ(GDPRPanel::SplitLines(""), (std::vector<std::string>{""}));
  EXPECT_EQ(GDPRPanel::SplitLines("no line feed\r"), (std::vector<std::string>{"no line feed\r"}));
}

TEST(GdprPanel, ShowingAgainReplacesTheLinesAndALinkLineOpensOnlyWebAddresses) {
  Install install;
  ConsentRig rig(LaunchSetup{}, install.prefsPath());
  ASSERT_TRUE(rig.RunUntil([&] { return rig.panelActive(); }, 10));
  rig.panel->ShowPanel({});
  rig.world.Step();  // the replaced lines go at the end of the frame
  const std::vector<GdprLinkButton*> lines = rig.panel->linkLines();
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(rig.world.FindObjectsOfType<GdprLinkButton>().size(), 25u);

  // Text only: nothing opens until the switch is set, and then only an address.
  engine::Button* address = lines[1]->GetComponent<engine::Button>();
  address->Click();
  EXPECT_TRUE(rig.world.application().openedUrls.empty());
  for (GdprLinkButton* line : lines) line->isLink = true;
  lines[0]->GetComponent<engine::Button>()->Click();  // the heading
  lines[2]->GetComponent<engine::Button>()->Click();  // an empty line
  address->Click();
  EXPECT_EQ(rig.world.application().openedUrls,
            (std::vector<std::string>{"https://privacy.example.com/privacy-policy"}));
}

}  // namespace
}  // namespace consent_test
