/*
 * Builds the fallback consent texts from fixed wording and a few settings, and gathers them into
 * one set of keyed entries. Data calls the other builders and files each result under its key;
 * nothing is cached, so each call reflects the settings passed to it.
 */
#include "consent_analytics/gdpr_default_texts.h"

std::string GdprDefaultTexts::MainText(const GdprConsentSettings& settings) {
  return "Hey! We hope you're excited to try out our game. Before you get started though, our team wanted to let "
         "you know, upon getting your consent we're going to continue improving our app with your device data. "
         "Specifically, we will be using your device data to optimize the app's mechanics, application stability, "
         "and showing more relevant ads. If you ever change your mind on sharing your data, feel free to go contact "
         "us at " +
         settings.privacyEmail + ".";
}

std::string GdprDefaultTexts::AnalyticsText() { return "Facebook, Google, Brindlecove"; }

std::string GdprDefaultTexts::AdsText(const GdprConsentSettings& settings) {
  return "AppLovin, Google, Fyber, " + settings.engineAdNetwork + ", ironSource, Vungle, Inmobi, AdColony and Facebook";
}

std::string GdprDefaultTexts::LinksToPartners(const GdprConsentSettings& settings) {
  std::string links = "Here are links to our partners' privacy policies:";
  // The break on both sides of an address, plus the one that opens the closing lines, is what
  // leaves an empty line after each address. One address gives five lines: heading, address, empty
  // line and the two closing lines.
  for (const std::string& address : settings.privacyLinks) links += "\r\n" + address + "\r\n";
  links += "\r\nHow your data makes this game better!\r\nThanks for coming in here!";
  return links;
}

GdprData GdprDefaultTexts::Data(const GdprConsentSettings& settings) {
  GdprData data;
  data.data = {
      {GdprData::KEY_MAIN_TEXT, MainText(settings)},
      {GdprData::KEY_ANALYTICS_TEXT, AnalyticsText()},
      {GdprData::KEY_ADS_TEXT, AdsText(settings)},
      {GdprData::KEY_LINKS_TO_PARTNERS, LinksToPartners(settings)},
  };
  return data;
}
