#pragma once
// Asks for an interstitial when the player comes back to the game from the background: two
// frames after the resume, through the current ads manager with its usual rules (intervals,
// caps, load state), one request however many resumes come meanwhile. The resume that ends a
// pause taken by a full-screen advert of the game's own is not a return and asks for nothing.
// The remote switch
// "app_resume_interstitial" turns it off; its registered default is isAdsEnabled, and before
// any default reaches the remote configuration it reads true.
//
// Main thread only. The pending wait is a task of this component.

#include <string>

#include "foundation/singleton_mono.h"

class AdsOnResumeController final : public SingletonMono<AdsOnResumeController> {
 public:
  static constexpr const char* KEY = "app_resume_interstitial";

  AdsOnResumeController() = default;
  // Copies the settings; the copy has no wait pending.
  AdsOnResumeController(const AdsOnResumeController& other)
      : SingletonMono(other), isAdsEnabled(other.isAdsEnabled), _interName(other._interName) {}

  // Settings.
  bool isAdsEnabled = true;
  std::string _interName;

  static bool IsAdsOnResumeAllowed();
  // Raised when the wait ends and the interstitial is asked for, with the unit name.
  engine::OwnedEvent<AdsOnResumeController, const std::string&> onInterstitialAsked;

  bool isWaiting() const { return _waiting; }

  void Start() override;
  void OnApplicationPause(bool paused) override;

 private:
  engine::Task WaitAndShow();

  bool _waiting = false;
  // The last pause came while a full-screen advert was up.
  bool _pausedByAdvert = false;
};
