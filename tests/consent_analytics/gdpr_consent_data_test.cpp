// What a downloaded body turns into on the panel: a consent document gives its texts, anything
// else the built-in texts and the error line.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "consent_analytics/consent_rig.h"
#include "consent_analytics/gdpr_default_texts.h"

namespace consent_test {
namespace {

// isDocument picks the branch of expectations: true for a body whose texts must be used, false for
// one that must bring the built-in texts and one error line.
struct BodyCase {
  const char* name;
  std::string body;
  bool isDocument;
};

// The rejected bodies go wrong at different depths: text that does not parse or is not UTF-8, a
// root of the wrong type, then a wrong type for data, for an item or for its text. A new kind of
// malformed body belongs here as a row.
std::vector<BodyCase> Bodies() {
  return {
      {"html_error_page", "<html><body>Service Unavailable</body></html>", false},
      {"empty_body", "", false},
      {"truncated_json", "{\"data\":[{\"name\":\"main_text\",\"text\":\"Hi", false},
      {"array_document", "[{\"name\":\"main_text\",\"text\":\"Hi\"}]", false},
      {"string_document", "\"main_text\"", false},
      {"data_not_an_array", "{\"data\":{\"name\":\"main_text\"}}", false},
      {"item_not_an_object", "{\"data\":[\"main_text\"]}", false},
      {"text_not_a_string", "{\"data\":[{\"name\":\"main_text\",\"text\":42}]}", false},
      {"not_utf8", "{\"data\":[{\"name\":\"main_text\",\"text\":\"\xff\xfe\"}]}", false},
      // A document lacking keys keeps the scene's texts and shows no links.
      {"only_main_text", "{\"data\":[{\"name\":\"main_text\",\"text\":\"Hi\",\"extra\":1}],\"version\":2}", true},
  };
}

// GoogleTest finds this overload by name and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class ConsentBodyTest : public ::testing::TestWithParam<BodyCase> {};

// Serves the body as a successful answer, waits for the panel, then compares errors, texts and
// link lines. The same panel must appear for good and bad bodies, so a bad download never leaves
// the player without a choice.
TEST_P(ConsentBodyTest, FillsThePanel) {
  Install install;
  LaunchSetup setup;
  setup.dataAnswers = {sim::RouteAnswer::Ok(GetParam().body)};
  ConsentRig rig(setup, install.prefsPath());
  ASSERT_TRUE(rig.RunUntil([&] { return rig.panelActive(); }, 10));

  const GdprConsentSettings& settings = rig.consent->settings;
  std::vector<std::string> errors;
  for (const engine::LogLine& line : rig.log.lines()) {
    // rfind with position 0 matches only at the start of the line, so it works as a prefix test.
    if (line.text.rfind("#GDPR_Consent ERROR: ", 0) == 0) {
      EXPECT_EQ(line.level, engine::LogLevel::Error);
      errors.push_back(line.text);
    }
  }
  if (GetParam().isDocument) {
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(rig.panel->_textMain->text, "Hi");
    EXPECT_EQ(rig.panel->_textAds->text, "Advertising partners");
    EXPECT_EQ(rig.panel->_textAnalytics->text, "Analytics partners");
    EXPECT_TRUE(rig.panel->linkLines().empty());
  } else {
    ASSERT_EQ(errors.size(), 1u);
    // The line must be longer than its prefix, that is, it must carry a reason.
    EXPECT_GT(errors[0].size(), std::string("#GDPR_Consent ERROR: ").size());
    EXPECT_EQ(rig.panel->_textMain->text, GdprDefaultTexts::MainText(settings));
    EXPECT_EQ(rig.panel->_textAnalytics->text, "Facebook, Google, Brindlecove");
    EXPECT_EQ(rig.panel->_textAds->text, GdprDefaultTexts::AdsText(settings));
    EXPECT_EQ(rig.panel->linkLines().size(), 25u);
  }
  // Either way the player can still decide.
  rig.Confirm();
  // Checked with no frame stepped in between: confirming sets both decisions at once.
  EXPECT_TRUE(rig.consent->IsConsentAdsSet());
  EXPECT_TRUE(rig.consent->IsConsentAnalyticsSet());
}

INSTANTIATE_TEST_SUITE_P(Bodies, ConsentBodyTest, ::testing::ValuesIn(Bodies()),
                         [](const ::testing::TestParamInfo<BodyCase>& param) { return std::string(param.param.name); });

TEST(GdprDefaultTexts, NameTheSettingsContactAndPartners) {
  GdprConsentSettings settings;
  settings.privacyEmail = "dpo@studio.example.org";
  settings.engineAdNetwork = "Acme Ads";
  const std::string main = GdprDefaultTexts::MainText(settings);
  // Compares only the tail, cut to the length of the expected ending, so the rest of the text may
  // change freely.
  EXPECT_EQ(main.substr(main.size() - std::string("contact us at dpo@studio.example.org.").size()),
            "contact us at dpo@studio.example.org.");
  EXPECT_EQ(GdprDefaultTexts::AdsText(settings),
            "AppLovin, Google, Fyber, Acme Ads, ironSource, Vungle, Inmobi, AdColony and Facebook");
  // The simulated servers' default document carries the same texts.
  sim::MakersServersSettings servers;
  // Both settings must be copied over, since the served texts contain them and the comparison
  // below is exact.
  servers.privacyEmail = settings.privacyEmail;
  servers.engineAdNetwork = settings.engineAdNetwork;
  const GdprData served = GdprData::FromJson(sim::MakersServers::DefaultConsentDocument(servers));
  EXPECT_EQ(served.data, GdprDefaultTexts::Data(settings).data);
}

}  // namespace
}  // namespace consent_test
