#pragma once
// The game's entry point for rewarded videos (also of the game template's rewarded-ads buttons,
// which it listens to from its set-up on), and the first banner: with isShowBannerOnStart the
// banner goes up at the first remote-configuration update, or 10 s after start when no update
// came before. Every remote update also stores "continue_per_round" (nothing reads it yet).
// Adverts go through AdNetworksManager::Current(), so wrapper managers apply. Main thread only.

#include <functional>
#include <string>

#include "engine/event.h"
#include "engine/object.h"
#include "foundation/singleton_mono.h"
#include "platform/game_template.h"

class FirebaseRemoteConfigController;

class AdNetworksManagerConts final : public SingletonMono<AdNetworksManagerConts> {
 public:
  static constexpr const char* KEY_CONTINUE_PER_ROUND = "continue_per_round";
  static constexpr float BANNER_DELAY_SECONDS = 10.0f;
  static constexpr const char* MESSAGE_NO_INTERNET = "Please check your internet connection and retry";

  AdNetworksManagerConts() = default;
  AdNetworksManagerConts(const AdNetworksManagerConts& other);
  ~AdNetworksManagerConts() override;

  // Settings.
  bool isShowBannerOnStart = false;

  // State.
  int _currentContsPerRound = 0;
  std::string _placementCurrentConts = "invalid";
  bool isBannerAutoShowed = false;

  // Shows the default rewarded video when it is loaded; otherwise logs "### Ads Not ready" and
  // shows the no-internet message, and `onRew` is not called.
  void ShowRewardedVideo(std::function<void(bool)> onRew);

  void Start() override;
  void OnDestroy() override;

 protected:
  void AwakeSingleton() override;

 private:
  void ShowBannerDelayed();
  void UpdateFirebase();

  engine::Connection _remoteUpdated;
  engine::Connection _rewardedButton;
};
