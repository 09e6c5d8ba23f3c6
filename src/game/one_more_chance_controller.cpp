#include "game/one_more_chance_controller.h"

#include "ads/ad_networks_manager.h"
#include "ads/ad_networks_manager_conts.h"
#include "foundation/qz_logger.h"
#include "platform/platform.h"

void OneMoreChanceController::AwakeSingleton() {
  platform::Platform& p = world().platform();
  if (!p.hasGameTemplate()) return;
  _continue = p.gameTemplate().onPreFailedContinue.Subscribe(
      [this](platform::PreFailedContinue button, const platform::ContinueAnswer& answer) {
        OnContinue(button, answer);
      });
}

void OneMoreChanceController::OnContinue(platform::PreFailedContinue button, const platform::ContinueAnswer& answer) {
  if (button == platform::PreFailedContinue::Gems) {
    platform::GameTemplate& game = world().platform().gameTemplate();
    const int price = game.reviveGemCost();
    if (game.SpendGems(price, "revive")) {
      answer(true);
      return;
    }
    Log("too few gems for a continue (" + std::to_string(game.gems()) + " of " + std::to_string(price) + ")");
    answer(false);
    return;
  }
  // Looked up, not made: a scene without the rewarded entry point asks the manager directly.
  if (AdNetworksManagerConts* conts = world().FindObjectOfType<AdNetworksManagerConts>()) {
    conts->ShowRewardedVideo(answer);
  } else if (AdNetworks::IAdnetworksManager* manager = AdNetworksManager::Current()) {
    manager->ShowRewardedVideo(answer, "", false, "", {});
  }
}

void OneMoreChanceController::Log(const std::string& msg) const {
  if (isLog) QzKit::QzLogger::Log("### [1MoreChance]: " + msg);
}
