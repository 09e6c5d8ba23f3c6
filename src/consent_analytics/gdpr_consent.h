#pragma once
// The player's data-protection consent: two decisions (ads and analytics) held for the run,
// stored in the preference store when the player took them, passed on (ads to the mediation
// service, analytics to the engine's built-in analytics switches) and announced to listeners.
//
// Flow. Creation registers the component (a second one destroys its own object) and runs the
// old-version fix. Start subscribes to the mediation service's initialised notification and asks
// the ad networks manager to start the service. When the service reports that consent does not
// apply (or does not know), both decisions are true and nothing is stored; when it applies, the
// stored decision is used, or else, once the network is reachable (tested every 5 s of game time),
// the consent texts are downloaded (at most `maxTryCounter` attempts per run, 0.5 s apart) and
// the panel (`_panel`, else the first GDPRPanel among the children, inactive ones included) is
// shown; its confirm submits and stores both decisions. Decisions are always submitted analytics
// first, then ads. A run in which every download failed, or without a panel, ends undecided.
//
// Threads: everything runs on the main thread. The initialised notification may be raised on the
// service's own thread; it is then handed to the World's main-thread queue. The download is polled
// once per frame. Listeners are called synchronously from the submit operations.
//
// Log lines: the internet wait and the download go through Log ("#GDPR_Consent: ", when `isLog`
// is set on the registered component); the start, the service's answer and the submits are
// written as they stand when `isLog` is set; the old-version fix line, the response's encoding
// line and the error line of a document that cannot be read are always written.

#include <functional>
#include <string>

#include "consent_analytics/gdpr_consent_settings.h"
#include "consent_analytics/gdpr_data.h"
#include "consent_analytics/gdpr_panel.h"
#include "engine/component.h"
#include "engine/event.h"
#include "engine/object.h"
#include "engine/task.h"
#include "platform/mediation_service.h"

class GDPRConsent final : public engine::Component {
 public:
  using Action = std::function<void()>;

  // Preference keys (raw keys; integers, 1 = true, anything else false).
  static constexpr const char* KEY_CONSENT_SAVED = "_isConsentSaved";
  static constexpr const char* KEY_ADS_ENABLED_LAST_TIME = "_isAdsEnabledLastTime";
  static constexpr const char* KEY_ANALYTICS_ENABLED_LAST_TIME = "_isAnalyticsEnabledLastTime";
  // Marker: the old-version fix has run on this install.
  static constexpr const char* KEY_FIX_OLD_VER = "Z2Rwcl9maXhfYW5sdA";
  // Paths of the consent file on the consent-data server and of the fallback file on the storage
  // host; the hosts are settings.
  static constexpr const char* PATH_VYX = "/gdpr_consent_games_2/gdpr_game_data_vyx.json";
  static constexpr const char* PATH_HALVOST = "/public-quorvel/docs/gdpr_consent.json";
  // A company name that contains this (in any letter case) selects the fallback file.
  static constexpr const char* COMPANY_HALVOST = "halvost";
  static constexpr double INTERNET_CHECK_SECONDS = 5.0;
  static constexpr double RETRY_SECONDS = 0.5;
  static constexpr float GET_CONSENT_RETRY_SECONDS = 0.3f;

  GDPRConsent() = default;
  ~GDPRConsent() override;

  // --- Settings (from the scene) ----------------------------------------------------------------
  bool isLog = true;
  // The consent panel; when empty it is looked up among the object's children, inactive included.
  engine::Ref<GDPRPanel> _panel;
  // The addresses and the built-in texts' contact and partner addresses.
  GdprConsentSettings settings;
  int maxTryCounter = 3;

  // --- State ------------------------------------------------------------------------------------
  // Downloads started in this run; never reset.
  int tryCounter = 0;

  // The registered component, or null.
  static GDPRConsent* instance();

  // --- Decisions (only this class writes them; all false at every launch) ------------------------
  bool IsConsentAdsSet() const { return _isConsentAdsSet; }
  bool IsConsentAds() const { return _isConsentAds; }
  bool IsConsentAnalyticsSet() const { return _isConsentAnalyticsSet; }
  bool IsConsentAnalytics() const { return _isConsentAnalytics; }

  // Raised with the decision each time it is submitted or re-announced.
  engine::OwnedEvent<GDPRConsent, bool> OnAdsConsent;
  engine::OwnedEvent<GDPRConsent, bool> OnAnalyticsConsent;
  // Raised with the number of attempts when the consent-data download gives up for the run (the
  // last of maxTryCounter attempts failed): no panel is shown and no decision is asked for.
  engine::OwnedEvent<GDPRConsent, int> onDownloadGivenUp;
  // Raised each time consent texts have been applied.
  static engine::Event<>& OnDataLoaded();

  // Re-announces the decisions: while either is missing it tries again after 0.3 s of game time;
  // once both exist it raises OnAdsConsent, then OnAnalyticsConsent. Every call starts its own
  // chain of tries.
  void GetConsent();

  // The stored decisions.
  bool isAdsEnabledLastTime() const;
  void SetIsAdsEnabledLastTime(bool value);
  bool isAnalyticsEnabledLastTime() const;
  void SetIsAnalyticsEnabledLastTime(bool value);

  // The engine reports the network as reachable by any means.
  bool isInternetConnectionAvailable() const;
  // Runs `a` once the network is reachable, testing at once and every 5 s of game time.
  void WaitInternetConnection(Action a);

  // The text named `name` in the consent texts in use; empty when there is none or no texts are
  // loaded. HasString tells the two apart.
  static std::string GetString(const std::string& name);
  static bool HasString(const std::string& name);
  // The built-in consent texts.
  static GdprData GetDefaultJsonData(const GdprConsentSettings& settings);

  // The consent file's addresses, and the one this app uses (by its company name).
  std::string URL_VYX() const;
  std::string URL_HALVOST() const;
  std::string GetUrl() const;

  // Submit a decision: set it, store it when `isSave`, pass it on and announce it.
  void submitUserConsentAnalytics(bool value, bool isSave);
  void submitUserConsentAds(bool value, bool isSave);

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

 private:
  struct Shared;
  static Shared* SharedOf();
  // "#GDPR_Consent: " + msg when the registered component logs.
  static void Log(const std::string& msg);
  bool IsRegistered() const;

  void FixOldVer();
  void _GetConsent();
  void _OnMaxInitialized(const platform::MediationConfiguration& config);
  void ShowUserConsentCheck();
  void GetConsentTry();
  engine::Task WaitInternetConnectionTask(Action a);
  engine::Task RequestData();
  void ApplyData(const std::string& body);
  void OnRecieveConsentFromPanel(bool isAds, bool isAnalytics);

  bool _isConsentAdsSet = false;
  bool _isConsentAds = false;
  bool _isConsentAnalyticsSet = false;
  bool _isConsentAnalytics = false;

  engine::Ref<GDPRConsent> _self;
  // The mediation service's initialised notification.
  engine::Connection _maxInitialized;
};
