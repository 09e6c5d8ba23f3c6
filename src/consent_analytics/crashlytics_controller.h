#pragma once
// Tags crash reports with the device's advertising identifier as user identifier. When it starts
// it asks the engine's advertising-identifier facility once; the answer is logged (the identifier
// masked unless sensitive lines are allowed) and the tag is set once per launch.
//
// Consent. The identifier leaves the device only under both consents: the tag waits until both
// consent decisions exist (GDPRConsent) and is the identifier when both are positive, else empty.
// Without a consent component no tag is set.
//
// Threads. The answer may arrive on any thread; it is handed to the main thread and reaches the
// component only while it exists.

#include <string>

#include "engine/component.h"
#include "engine/event.h"
#include "platform/crash_reporting.h"

class CrashlyticsController final : public engine::Component {
 public:
  void Start() override;

  bool isTagSet() const { return _isTagSet; }

 private:
  void OnAnswer(const platform::AdvertisingIdAnswer& answer);
  void TrySetTag();

  bool _isAnswered = false;
  bool _isTagSet = false;
  std::string _advertisingId;
  engine::Connection _adsConsent;
  engine::Connection _analyticsConsent;
};

// Notes when the analytics platform is ready; nothing reads it.
class FirebaseCrashlytics final : public engine::Component {
 public:
  void Start() override;
  bool isFirebaseReady() const { return _isFirebaseReady; }

 private:
  bool _isFirebaseReady = false;
  engine::Connection _firebaseInitialized;
};
