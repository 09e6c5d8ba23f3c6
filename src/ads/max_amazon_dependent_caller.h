#pragma once
// Header-bidding prefetch in front of the mediation service: every banner creation, and the
// first interstitial and the first rewarded load of the app run, first ask the bidder for a bid
// and pass its result to the mediation unit as a local extra parameter ("amazon_ad_response" or
// "amazon_ad_error"); the banner is then created, or the ad loaded, at the mediation service.
// The bid never blocks a load: a failure is passed on like a response, and a bid that has not
// answered within AmazonIntergator::bidWaitSeconds of real time is given up, the load going
// ahead without one (a later answer is then ignored). Only one banner bid is in flight: a new
// creation destroys the previous request's fetch manager, and a creation of another banner whose
// bid was still pending then goes ahead without it. Without a header-bidding service, loads go
// to the mediation service directly. Process-wide state, kept in the current World. Main thread.

#include <functional>
#include <memory>
#include <string>

#include "platform/header_bidding.h"
#include "platform/mediation_service.h"
#include "remote_identity/firebase_remote_cached_value.h"

class MaxAmazonDependentCaller {
 public:
  static constexpr const char* KEY_AMAZON_RESPONSE = "amazon_ad_response";
  static constexpr const char* KEY_AMAZON_ERROR = "amazon_ad_error";
  static constexpr double BANNER_WIDTH = 320.0;

  // Whether the unit that asked still wants its creation or load once its bid is settled (false
  // once it has been disposed); empty: always.
  using StillWanted = std::function<bool()>;

  // Destroys the previous banner request's fetch manager, asks for a banner bid, then creates
  // the banner at `pos` and sets its width.
  static void CreateBanner(const std::string& identifier, platform::BannerPosition pos, StillWanted wanted = {});
  static void LoadInterstitial(const std::string& identifier, StillWanted wanted = {});
  static void LoadRewardedAd(const std::string& identifier, StillWanted wanted = {});

  struct State {
    FirebaseRemoteCachedValue<int> RemoteBannerWidth{"amazon_banner_width", 320};
    FirebaseRemoteCachedValue<int> RemoteBannerHeight{"amazon_banner_height", 50};
    FirebaseRemoteCachedValue<int> RemoteInterWidth{"amazon_inter_width", 320};
    FirebaseRemoteCachedValue<int> RemoteInterHeight{"amazon_inter_height", 480};
    FirebaseRemoteCachedValue<int> RemoteRewWidth{"amazon_rewarded_width", 320};
    FirebaseRemoteCachedValue<int> RemoteRewHeight{"amazon_rewarded_height", 480};
    std::shared_ptr<platform::BidRequest> bannerAdRequest;
    // Settles the banner creation still waiting for its bid when a newer creation starts.
    std::function<void(const std::string& newIdentifier)> supersedeBannerBid;
    bool isFirstLoadInter = true;
    std::shared_ptr<platform::BidRequest> interstitialVideoAdRequest;
    bool isFirstLoadRewarded = true;
    std::shared_ptr<platform::BidRequest> rewardedVideoAdRequest;
  };
  static State& state();
};
