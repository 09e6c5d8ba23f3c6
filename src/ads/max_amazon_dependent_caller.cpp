#include "ads/max_amazon_dependent_caller.h"

#include <cstdio>
#include <functional>
#include <utility>

#include "ads/ad_networks_manager.h"
#include "ads/amazon_intergator.h"
#include "engine/world.h"
#include "foundation/coroutines.h"
#include "platform/platform.h"

namespace {

using Proceed = std::function<void()>;

platform::Platform& PlatformOf() { return engine::World::Current()->platform(); }

// `proceed`, doing nothing once the unit that asked no longer wants it: a bid answered, or an
// allow-check passed, after the unit was disposed reaches nothing at the service.
Proceed WhileWanted(Proceed proceed, MaxAmazonDependentCaller::StillWanted wanted) {
  if (!wanted) return proceed;
  return [proceed = std::move(proceed), wanted = std::move(wanted)] {
    if (wanted()) proceed();
  };
}

float BidWaitSeconds() {
  AmazonIntergator* amazon = AmazonIntergator::instance();
  return amazon ? amazon->bidWaitSeconds : 3.0f;
}

// The service is reached only while the allow-checks let adverts through (the VPN test may have
// failed again while the bid was out): until then the creation or load waits, checked every 2 s
// of real time.
void ProceedWhenAllowed(Proceed proceed, std::string kind) {
  AdNetworksManager* manager = AdNetworksManager::instance();
  if (!manager || manager->IsAdsAllowed()) {
    proceed();
    return;
  }
  AdNetworksManager::Log("Amazon " + kind + " load waits: ads not allowed");
  manager->helper().ActionDelayed([proceed = std::move(proceed),
                                   kind = std::move(kind)] { ProceedWhenAllowed(proceed, kind); },
                                  2.0f);
}

// One bid in flight: the first of its answer and its deadline settles it; whatever comes later
// is ignored. `proceed` creates the banner or loads the ad.
struct PendingBid {
  std::string identifier;
  std::string kind;
  Proceed proceed;
  std::shared_ptr<bool> settled = std::make_shared<bool>(false);

  void Answer(const char* key, const std::string& value) {
    if (*settled) {
      AdNetworksManager::Log("Amazon " + kind + " answer after the wait ended - ignored");
      return;
    }
    *settled = true;
    PlatformOf().mediation().SetLocalExtraParameter(identifier, key, value);
    ProceedWhenAllowed(proceed, kind);
  }
  void Expire(float seconds) {
    if (*settled) return;
    *settled = true;
    char text[32];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(seconds));
    AdNetworksManager::Log("Amazon " + kind + " bid not answered in " + text + "s - loading without it");
    ProceedWhenAllowed(proceed, kind);
  }
};

// Starts the deadline in real time on the manager (or, without one, in game time on the helper
// host). The deadline holds the bid: a service that drops a request's callbacks without
// answering still lets the load go ahead.
void StartDeadline(const std::shared_ptr<PendingBid>& bid) {
  const float seconds = BidWaitSeconds();
  auto expire = [bid, seconds] { bid->Expire(seconds); };
  if (AdNetworksManager* manager = AdNetworksManager::instance()) {
    manager->helper().ActionDelayed(expire, seconds);
  } else {
    Coroutines::ActionDelayed(expire, seconds);
  }
}

platform::BidCallbacks CallbacksFor(const std::shared_ptr<PendingBid>& bid) {
  // The callbacks keep the bid alive until the service has answered or dropped them.
  return platform::BidCallbacks{[bid](const platform::BidResponse& response) {
                                  AdNetworksManager::Log("Amazon " + bid->kind + " bid OK");
                                  bid->Answer(MaxAmazonDependentCaller::KEY_AMAZON_RESPONSE, response.rawResponse);
                                },
                                [bid](const platform::BidError& error) {
                                  AdNetworksManager::Log("Amazon " + bid->kind + " bid failed: " +
                                                         std::to_string(error.code) + " " + error.message);
                                  bid->Answer(MaxAmazonDependentCaller::KEY_AMAZON_ERROR, error.rawError);
                                }};
}

void CreateBannerAtService(const std::string& identifier, platform::BannerPosition pos) {
  platform::MediationService& service = PlatformOf().mediation();
  service.CreateBanner(identifier, pos);
  service.SetBannerWidth(identifier, MaxAmazonDependentCaller::BANNER_WIDTH);
}

}  // namespace

MaxAmazonDependentCaller::State& MaxAmazonDependentCaller::state() {
  return engine::World::Current()->Statics<State>();
}

void MaxAmazonDependentCaller::CreateBanner(const std::string& identifier, platform::BannerPosition pos,
                                            StillWanted wanted) {
  State& s = state();
  if (s.bannerAdRequest) {
    s.bannerAdRequest->DestroyFetchManager();
    s.bannerAdRequest.reset();
  }
  // The earlier creation lost its bid: it goes ahead without one, unless this creation is for
  // the same banner and replaces it anyway.
  if (auto supersede = std::exchange(s.supersedeBannerBid, {})) supersede(identifier);
  platform::Platform& p = PlatformOf();
  AmazonIntergator* amazon = AmazonIntergator::instance();
  if (!p.hasHeaderBidding() || !amazon) {
    CreateBannerAtService(identifier, pos);
    return;
  }
  auto bid = std::make_shared<PendingBid>();
  bid->identifier = identifier;
  bid->kind = "banner";
  bid->proceed = WhileWanted([identifier, pos] { CreateBannerAtService(identifier, pos); }, std::move(wanted));
  s.supersedeBannerBid = [bid](const std::string& newIdentifier) {
    if (*bid->settled) return;
    *bid->settled = true;
    if (newIdentifier == bid->identifier) return;
    AdNetworksManager::Log("Amazon banner bid superseded - creating " + bid->identifier + " without it");
    bid->proceed();
  };
  s.bannerAdRequest = p.headerBidding().CreateBannerRequest(s.RemoteBannerWidth.Value(), s.RemoteBannerHeight.Value(),
                                                            amazon->AmazonBannerSlotId(), CallbacksFor(bid));
  s.bannerAdRequest->Load();
  StartDeadline(bid);
}

void MaxAmazonDependentCaller::LoadInterstitial(const std::string& identifier, StillWanted wanted) {
  State& s = state();
  platform::Platform& p = PlatformOf();
  if (!s.isFirstLoadInter) {
    p.mediation().LoadInterstitial(identifier);
    return;
  }
  s.isFirstLoadInter = false;
  AmazonIntergator* amazon = AmazonIntergator::instance();
  if (!p.hasHeaderBidding() || !amazon) {
    p.mediation().LoadInterstitial(identifier);
    return;
  }
  auto bid = std::make_shared<PendingBid>();
  bid->identifier = identifier;
  bid->kind = "interstitial";
  bid->proceed =
      WhileWanted([identifier] { PlatformOf().mediation().LoadInterstitial(identifier); }, std::move(wanted));
  s.interstitialVideoAdRequest =
      p.headerBidding().CreateVideoRequest(s.RemoteInterWidth.Value(), s.RemoteInterHeight.Value(),
                                           amazon->AmazonInterstitialSlotId(), CallbacksFor(bid));
  s.interstitialVideoAdRequest->Load();
  StartDeadline(bid);
}

void MaxAmazonDependentCaller::LoadRewardedAd(const std::string& identifier, StillWanted wanted) {
  State& s = state();
  platform::Platform& p = PlatformOf();
  if (!s.isFirstLoadRewarded) {
    p.mediation().LoadRewardedAd(identifier);
    return;
  }
  s.isFirstLoadRewarded = false;
  AmazonIntergator* amazon = AmazonIntergator::instance();
  if (!p.hasHeaderBidding() || !amazon) {
    p.mediation().LoadRewardedAd(identifier);
    return;
  }
  auto bid = std::make_shared<PendingBid>();
  bid->identifier = identifier;
  bid->kind = "rewarded";
  bid->proceed = WhileWanted([identifier] { PlatformOf().mediation().LoadRewardedAd(identifier); }, std::move(wanted));
  s.rewardedVideoAdRequest =
      p.headerBidding().CreateVideoRequest(s.RemoteRewWidth.Value(), s.RemoteRewHeight.Value(),
                                           amazon->AmazonRewardedVideoSlotId(), CallbacksFor(bid));
  s.rewardedVideoAdRequest->Load();
  StartDeadline(bid);
}
