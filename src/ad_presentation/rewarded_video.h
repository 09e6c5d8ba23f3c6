#pragma once
// The component on the game template's reward-offer buttons: a button hides itself when it is
// enabled while no rewarded video is ready, starts the video when pressed (the scene binds the
// button to one of the Show operations) and grants the reward through the game template when the
// video reports success: gems (the currency shop's offer), a life (the life shop's), or the
// configured extra moves to continue a failed level. A video that was not watched to the end
// grants nothing and leaves the offer's panel open.
//
// Main thread only. Rewards are granted through the template even when the button has gone by
// the time the video ends; only the panel is then left alone.

#include <string>

#include "engine/component.h"
#include "engine/event.h"
#include "engine/object.h"

namespace platform {
class GameTemplate;
}

class RewardedVideo final : public engine::Component {
 public:
  enum class Offer { Gems, Life, Continue };

  RewardedVideo() = default;
  RewardedVideo(const RewardedVideo& other) : Component(other), _parentPanel(other._parentPanel) {}

  // The offer panel closed after a continue or life reward; optional.
  engine::Ref<engine::GameObject> _parentPanel;
  // The scene's binding of the offer button's press to one of the Show operations; it ends with
  // this component.
  engine::Connection pressBinding;

  bool GetRewardedAdsReady();
  void OnEnable() override;

  void ShowRewardedAds();
  void ShowRewardedAdsContinue();
  void ShowRewardedAdsHealth();
  void GetCoins(int addCoins);
  void GetLifes();
  void ContinuePlay();

  // Raised when the video of one of this button's offers has ended, with whether it was
  // rewarded, after the reward (if any) was granted.
  engine::OwnedEvent<RewardedVideo, Offer, bool> onVideoResult;

  static const char* OfferName(Offer offer);

 private:
  // Asks for the video; its result goes to Grant whether this button still exists or not.
  void Request(Offer offer);
  static void Grant(platform::GameTemplate& game, Offer offer, bool isReward, engine::GameObject* panel);
};
