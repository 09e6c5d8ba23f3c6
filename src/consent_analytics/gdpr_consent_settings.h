#pragma once
// Where the consent texts are fetched from and what the built-in texts name. The hosts, the
// data-protection contact and the policy addresses are the maker's and are set per game; the
// values here are neutral examples (they match the simulated maker's servers).

#include <string>
#include <vector>

struct GdprConsentSettings {
  // Scheme and host, optionally with a path prefix, of the consent-data server and of the public
  // storage host that keeps the fallback file.
  std::string consentDataBase = "https://consent.example.com";
  std::string consentFallbackBase = "https://storage.example.net";
  // The data-protection e-mail address that ends the default main text.
  std::string privacyEmail = "privacy@example.com";
  // The engine maker's ad network, fourth in the default list of advertising partners.
  std::string engineAdNetwork = "Example Engine Ads";
  // The privacy-policy addresses of the default links text, in order: the maker's own policy,
  // then AppLovin, Google, the engine maker, Fyber, Facebook's data use policy, the Firebase
  // Analytics terms, AdColony, Inmobi, Vungle and ironSource. Eleven of them give the 25 lines of
  // the default text; the text is built from whatever the list holds.
  std::vector<std::string> privacyLinks = {
      "https://privacy.example.com/privacy-policy",
      "https://privacy.example.com/partners/applovin",
      "https://privacy.example.com/partners/google",
      "https://privacy.example.com/partners/engine",
      "https://privacy.example.com/partners/fyber",
      "https://privacy.example.com/partners/facebook-data-use",
      "https://privacy.example.com/partners/firebase-analytics-terms",
      "https://privacy.example.com/partners/adcolony",
      "https://privacy.example.com/partners/inmobi",
      "https://privacy.example.com/partners/vungle",
      "https://privacy.example.com/partners/ironsource",
  };
};
