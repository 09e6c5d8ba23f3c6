/*
 * Forwards a request for a rewarded video to the ads manager once that manager is found in the
 * world and reports the video loaded; the result callback ignores its argument.
 */
#include "ad_presentation/ads_controller.h"

#include "ads/ad_networks_manager.h"
#include "ads/ad_networks_manager_conts.h"
#include "engine/world.h"

namespace {

struct AdsControllerStatics {
  engine::Ref<AdsController> self;
};

}  // namespace

engine::Ref<AdsController>& AdsController::THIS() {
  return engine::World::Current()->Statics<AdsControllerStatics>().self;
}

void AdsController::ShowRewardedAds() {
  AdNetworksManager* manager = world().FindObjectOfType<AdNetworksManager>();
  if (!manager || !manager->RewardedVideoLoaded("")) return;
  AdNetworksManagerConts::instance()->ShowRewardedVideo([](bool) {});
}
