/*
 * Asks the platform for the advertising identifier, then sets the crash-report user once both
 * consent decisions are known. Start only sends the request; OnAnswer keeps the identifier and
 * subscribes to both decisions, and TrySetTag runs after either one until the tag is set. A second
 * component separately records when Firebase is initialized.
 */
#include "consent_analytics/crashlytics_controller.h"

#include "consent_analytics/gdpr_consent.h"
#include "engine/main_thread.h"
#include "engine/world.h"
#include "foundation/qz_logger.h"
#include "platform/platform.h"
#include "remote_identity/firebase_initializer.h"

void CrashlyticsController::Start() {
  if (!world().platform().hasCrashReporting()) return;
  world().platform().crashReporting().RequestAdvertisingIdentifierAsync(
      engine::OnMainThread(world().mainThread(), engine::Ref<CrashlyticsController>(this),
                           &CrashlyticsController::OnAnswer));
}

void CrashlyticsController::OnAnswer(const platform::AdvertisingIdAnswer& answer) {
  // A repeated answer would replace the stored identifier and subscribe again.
  if (_isAnswered) return;
  _isAnswered = true;
  _advertisingId = answer.advertisingId;
  const bool sensitive = QzKit::QzLoggerSettings::IsLogSensitiveData();
  // An empty identifier is logged as empty rather than masked, so the log still shows that none
  // came.
  const std::string shown = sensitive || answer.advertisingId.empty() ? answer.advertisingId : "***";
  world().log().Info("Crashlytics set gaid " + shown + " " + answer.error);
  GDPRConsent* consent = GDPRConsent::instance();
  if (!consent) return;
  _adsConsent = consent->OnAdsConsent.Subscribe([this](bool) { TrySetTag(); });
  _analyticsConsent = consent->OnAnalyticsConsent.Subscribe([this](bool) { TrySetTag(); });
  // Tried at once too, since both decisions may already have been made.
  TrySetTag();
}

void CrashlyticsController::TrySetTag() {
  GDPRConsent* consent = GDPRConsent::instance();
  if (_isTagSet || !consent || !consent->IsConsentAdsSet() || !consent->IsConsentAnalyticsSet()) return;
  _isTagSet = true;
  _adsConsent = {};
  _analyticsConsent = {};
  // Ads accepted but analytics refused gives an empty user id.
  const bool allowed = consent->IsConsentAds() && consent->IsConsentAnalytics();
  world().platform().crashReporting().SetUserId(allowed ? _advertisingId : std::string());
}

void FirebaseCrashlytics::Start() {
  world().log().Info("Crashlytics Init");
  if (FirebaseInitializer* initializer = world().FindObjectOfType<FirebaseInitializer>()) {
    _firebaseInitialized = initializer->onFirebaseInitialized.Subscribe([this] { _isFirebaseReady = true; });
  }
}
