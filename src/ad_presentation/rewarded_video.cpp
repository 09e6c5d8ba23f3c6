/*
 * Turns a press on an offer button into a rewarded video and the video's result into a reward.
 * Each Show operation passes its offer to Request, which hands the ad side a callback; when the
 * result arrives, that callback runs Grant and then raises onVideoResult. Grant is static and
 * takes all it needs as arguments, so it does not depend on the button. GetCoins, GetLifes and
 * ContinuePlay act on the game template directly, with no video.
 */
#include "ad_presentation/rewarded_video.h"

#include "ads/ad_networks_manager.h"
#include "ads/ad_networks_manager_conts.h"
#include "engine/world.h"
#include "foundation/qz_logger.h"
#include "platform/game_template.h"
#include "platform/platform.h"

namespace {

const char* BoolText(bool value) { return value ? "True" : "False"; }

constexpr const char* kRewardPurpose = "rewarded_video";

// The reward popup with the gems icon, the gems, and the currency shop closed.
void GiveCoins(platform::GameTemplate& game, int coins) {
  game.ShowRewardPopup(platform::GameTemplate::kRewardIconGems);
  game.AddGems(coins, kRewardPurpose);
  game.CloseCurrencyShop();
}

}  // namespace

const char* RewardedVideo::OfferName(Offer offer) {
  switch (offer) {
    case Offer::Gems: return "gems";
    case Offer::Life: return "life";
    case Offer::Continue: return "continue";
  }
  return "?";
}

// Without a manager in the scene the answer is false, which hides the button. While the manager is
// not initialised, asking may also start its forced initialisation.
bool RewardedVideo::GetRewardedAdsReady() {
  AdNetworksManager* manager = world().FindObjectOfType<AdNetworksManager>();
  if (!manager) {
    QzKit::QzDebug::Log("AdNetworksManager in NULL");
    return false;
  }
  return manager->RewardedVideoLoaded("");
}

// The check is made at this moment only: a button that hid itself stays hidden until something
// else activates its object again.
void RewardedVideo::OnEnable() { gameObject()->SetActive(GetRewardedAdsReady()); }

void RewardedVideo::ShowRewardedAds() { Request(Offer::Gems); }
void RewardedVideo::ShowRewardedAdsContinue() { Request(Offer::Continue); }
void RewardedVideo::ShowRewardedAdsHealth() { Request(Offer::Life); }

void RewardedVideo::Request(Offer offer) {
  // Fetched now, because world() is reached through this component, which may be gone when the
  // video ends.
  platform::GameTemplate* game = &world().platform().gameTemplate();
  AdNetworksManagerConts::instance()->ShowRewardedVideo(
      [self = engine::Ref<RewardedVideo>(this), game, offer](bool isReward) {
        RewardedVideo* button = self.get();
        Grant(*game, offer, isReward, button ? button->_parentPanel.get() : nullptr);
        // The reference is tested again after Grant, so a button that went away meanwhile raises
        // no event.
        if (self) self->onVideoResult.Invoke(offer, isReward);
      });
}

void RewardedVideo::Grant(platform::GameTemplate& game, Offer offer, bool isReward, engine::GameObject* panel) {
  using QzKit::QzDebug;
  switch (offer) {
    case Offer::Gems:
      if (isReward) GiveCoins(game, game.rewardedGems());
      return;
    case Offer::Continue:
      QzDebug::Log(std::string("Rewarded video showed. Reward: ") + BoolText(isReward));
      QzDebug::Log("CONTINUE GAME NOW");
      if (!isReward) return;
      QzDebug::Log("Add LimitAmount balls");
      // Added to the current limit, not put in its place: a limit of 20 with 5 extra moves becomes
      // 25.
      game.SetMovesLimit(game.movesLimit() + game.rewardedExtraMoves());
      QzDebug::Log("Set gameStatus");
      game.SetGameStatus(platform::GameStatus::WaitingAfterPopupClosed);
      QzDebug::Log("Hide panel");
      // The panel is null when the button has gone or the scene set none; the reward has been
      // given by then either way.
      if (panel) panel->SetActive(false);
      return;
    case Offer::Life:
      QzDebug::Log(std::string("Rewarded video showed. Reward: ") + BoolText(isReward));
      if (!isReward) return;
      QzDebug::Log("Add life from ads");
      game.AddLife();
      QzDebug::Log("Set game status");
      game.SetGameStatus(platform::GameStatus::WaitingAfterPopupClosed);
      QzDebug::Log("Hide panel");
      if (panel) panel->SetActive(false);
      return;
  }
}

void RewardedVideo::GetCoins(int addCoins) { GiveCoins(world().platform().gameTemplate(), addCoins); }

// Refills all lives, whereas the Life offer's video adds a single one through AddLife.
void RewardedVideo::GetLifes() {
  platform::GameTemplate& game = world().platform().gameTemplate();
  game.ShowRewardPopup(platform::GameTemplate::kRewardIconLife);
  game.RefillAllLives();
  game.CloseLifeShop();
}

void RewardedVideo::ContinuePlay() { world().platform().gameTemplate().PreFailedGoOn(); }
