#pragma once
// The consent texts used when a downloaded document cannot be read. The contact address, the
// engine maker's ad network and the policy addresses come from the settings.

#include <string>

#include "consent_analytics/gdpr_consent_settings.h"
#include "consent_analytics/gdpr_data.h"

class GdprDefaultTexts {
 public:
  static std::string MainText(const GdprConsentSettings& settings);
  static std::string AnalyticsText();
  static std::string AdsText(const GdprConsentSettings& settings);
  // The heading, each policy address followed by an empty line, then two closing lines, joined by
  // carriage return and line feed: 25 lines for eleven addresses.
  static std::string LinksToPartners(const GdprConsentSettings& settings);
  // The four texts as consent data, in the order above.
  static GdprData Data(const GdprConsentSettings& settings);
};
