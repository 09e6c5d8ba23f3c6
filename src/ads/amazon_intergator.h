#pragma once
// Starts the header-bidding service on its first frame and holds its app and slot ids. Its log
// lines ("###AmazonInit: " + message) are always written. A scene singleton.

#include <string>

#include "foundation/singleton_mono.h"

class AmazonIntergator final : public SingletonMono<AmazonIntergator> {
 public:
  // --- Settings ---
  std::string amazonAppId;
  std::string amazonBannerSlotId;
  std::string amzonInterstitialSlotId;
  std::string amazonRewardedVideoSlotId;
  bool isTestingEnable = false;
  bool isLog = true;  // not consulted
  // Seconds of real time a load waits for a bid before it goes ahead without one.
  float bidWaitSeconds = 3.0f;

  const std::string& AmazonBannerSlotId() const { return amazonBannerSlotId; }
  const std::string& AmazonInterstitialSlotId() const { return amzonInterstitialSlotId; }
  const std::string& AmazonRewardedVideoSlotId() const { return amazonRewardedVideoSlotId; }

  // Starts the service with the app id and declares the mediation network; with
  // isTestingEnable, switches on test mode and logging.
  void Initialize();
  // Consent is not passed to the header-bidding service: both do nothing.
  void SetConsent(bool isConsent);
  void SetConsent();

  void Start() override;

 private:
  static void Log(const std::string& msg);
};
