#pragma once
// The ad-mediation service: start-up with an SDK key, the user's consent, banners, interstitials
// and rewarded ads addressed by the service's ad-unit id, local extra parameters of a unit, the
// mediation debugger, and the events the service raises about all of them.
//
// Calls are made on the main thread and return at once; their outcome comes back later as an
// event. Nothing is answered from inside a call: a load, a show or a banner creation always
// finishes with one of its events at a later frame. A request the service cannot honour is
// answered the way every other failure is (a full-screen show of an ad that is not ready gives
// `onAdDisplayFailed`, a load of an invalid ad-unit id gives `onAdLoadFailed`); showing, hiding
// or destroying a banner that was never created does nothing.
//
// Threads: the service raises its events on the main thread, one at a time, during the frame.
// A host may be configured to raise them from a background thread instead (the simulated
// service has that switch), and a real service may raise them on its own threads at any time.
// Handlers therefore touch no scene object themselves: they hand the work to the World's
// main-thread queue (engine::OnMainThread), and must not assume a current World.
//
// Only the implementation raises the events (Raise, from engine::EventOwner); everybody else
// subscribes and keeps the connection.
//
// Every event passes the ad-unit id as the service knows it. All units of one format receive
// every event of that format and pick theirs out by the id.

#include <string>

#include "engine/event.h"

namespace platform {

// Whether the data-protection consent dialog applies to this user, as the service reports it
// at start-up.
enum class ConsentDialogState : int {
  Unknown = 0,
  Applies = 1,
  DoesNotApply = 2,
};

// What the service reports when it has started.
struct MediationConfiguration {
  ConsentDialogState consentDialogState = ConsentDialogState::Unknown;
};

// The service's error codes. Loads and shows fail with one of these (or a network's own code).
struct AdErrorCode {
  static constexpr int kUnspecified = -1;
  static constexpr int kNoFill = 204;
  static constexpr int kNetworkError = -1000;
  static constexpr int kNetworkTimeout = -1001;
  static constexpr int kNoNetwork = -1009;
  static constexpr int kFullscreenAdAlreadyShowing = -23;
  static constexpr int kFullscreenAdNotReady = -24;
  static constexpr int kSdkNotInitialized = -5000;
  static constexpr int kInvalidAdUnitId = -5603;
};

struct AdError {
  int code = AdErrorCode::kUnspecified;
  std::string message;
};

// What a rewarded ad grants when it has been watched.
struct AdReward {
  std::string label;
  int amount = 0;
};

// One paid impression, as the service reports it with a revenue-paid event.
struct AdImpression {
  std::string networkName;  // the network that served the ad
  std::string adUnitIdentifier;
  std::string adFormat;          // "BANNER", "MREC", "INTER" or "REWARDED"
  double revenue = 0;            // in US dollars
  std::string revenuePrecision;  // "publisher_defined", "exact", "estimated" or "undefined"
  std::string networkPlacement;  // the network's own placement id
  std::string placement;         // the placement passed with the show (or set on the banner)
  std::string creativeIdentifier;
};

// Where a banner is anchored on the screen.
enum class BannerPosition : int {
  TopCenter = 0,
  BottomCenter = 1,
};

class MediationService;
// An event of the service: raised by its implementation (MediationService::Raise), subscribed to
// by everyone else.
template <class... Args>
using MediationEvent = engine::OwnedEvent<MediationService, Args...>;

// Events of a full-screen format (interstitial, rewarded). For one shown ad the order is:
// displayed, revenue paid, then clicked (any number of times) and hidden; a show that cannot
// start gives failed-to-display instead, and nothing else.
struct FullscreenAdEvents {
  MediationEvent<const std::string& /*adUnitId*/> onAdLoaded;
  MediationEvent<const std::string& /*adUnitId*/, const AdError&> onAdLoadFailed;
  MediationEvent<const std::string& /*adUnitId*/> onAdDisplayed;
  MediationEvent<const std::string& /*adUnitId*/, const AdError&> onAdDisplayFailed;
  MediationEvent<const std::string& /*adUnitId*/> onAdClicked;
  MediationEvent<const std::string& /*adUnitId*/> onAdHidden;
  MediationEvent<const std::string& /*adUnitId*/, const AdImpression&> onAdRevenuePaid;
};

// A rewarded ad adds the reward, raised after displayed and before hidden when the viewer has
// earned it (not at all when the ad is closed early).
struct RewardedAdEvents : FullscreenAdEvents {
  MediationEvent<const std::string& /*adUnitId*/, const AdReward&> onAdReceivedReward;
};

// Events of banners (and the revenue of MRECs, which have no operations here). A banner loads
// on creation and, while it is shown, the service refreshes it by itself: every refresh raises
// loaded (or load failed) again, and each ad that appears on screen raises revenue paid once.
struct BannerAdEvents {
  MediationEvent<const std::string& /*adUnitId*/> onAdLoaded;
  MediationEvent<const std::string& /*adUnitId*/, const AdError&> onAdLoadFailed;
  MediationEvent<const std::string& /*adUnitId*/> onAdClicked;
  MediationEvent<const std::string& /*adUnitId*/> onAdExpanded;   // a full-screen view opened from the banner
  MediationEvent<const std::string& /*adUnitId*/> onAdCollapsed;  // ... and closed again
  MediationEvent<const std::string& /*adUnitId*/, const AdImpression&> onAdRevenuePaid;
};

struct MrecAdEvents {
  MediationEvent<const std::string& /*adUnitId*/, const AdImpression&> onAdRevenuePaid;
};

class MediationService : public engine::EventOwner<MediationService> {
 public:
  virtual ~MediationService() = default;

  // --- Start-up and consent -----------------------------------------------------------------
  // Starts the service with the app's SDK key. `onInitialized` follows once the service is up
  // (after its start-up time); a later call, once it is up, raises `onInitialized` again at the
  // next frame. With an empty or malformed key the service never comes up.
  virtual void InitializeSdk(const std::string& sdkKey) = 0;
  virtual bool IsInitialized() const = 0;
  // Whether the user consented to personalised advertising; may be set before or after start.
  virtual void SetHasUserConsent(bool hasConsent) = 0;
  virtual bool HasUserConsent() const = 0;
  // Opens the service's own diagnostic screen.
  virtual void ShowMediationDebugger() = 0;

  // --- Local extra parameters ---------------------------------------------------------------
  // Attaches `value` under `key` to the ad unit; the next load (or banner creation and its
  // refreshes) of that unit carries it. Setting a key again replaces its value. The header-bidding
  // result is passed this way ("amazon_ad_response", "amazon_ad_error").
  virtual void SetLocalExtraParameter(const std::string& adUnitId, const std::string& key,
                                      const std::string& value) = 0;

  // --- Banners ------------------------------------------------------------------------------
  // Creates a banner view for the ad unit at `position`, hidden, and starts loading it. Creating
  // a banner that exists replaces it (its events stop).
  virtual void CreateBanner(const std::string& adUnitId, BannerPosition position) = 0;
  // The placement reported with the banner's impressions, and the banner's width. Both are kept
  // by ad-unit id: a value set before the banner is created applies to it once it is.
  virtual void SetBannerPlacement(const std::string& adUnitId, const std::string& placement) = 0;
  virtual void SetBannerWidth(const std::string& adUnitId, double width) = 0;
  virtual void ShowBanner(const std::string& adUnitId) = 0;
  // A hidden banner keeps its ad and is not refreshed.
  virtual void HideBanner(const std::string& adUnitId) = 0;
  // Removes the view; no event of it is raised after this call.
  virtual void DestroyBanner(const std::string& adUnitId) = 0;

  // --- Interstitials ------------------------------------------------------------------------
  // A load of a unit that is loading is answered by that load; of a loaded unit, by another
  // loaded event.
  virtual void LoadInterstitial(const std::string& adUnitId) = 0;
  virtual bool IsInterstitialReady(const std::string& adUnitId) const = 0;
  // Shows the loaded ad; the ad is used up by the show, whatever its outcome.
  virtual void ShowInterstitial(const std::string& adUnitId, const std::string& placement) = 0;

  // --- Rewarded ads -------------------------------------------------------------------------
  virtual void LoadRewardedAd(const std::string& adUnitId) = 0;
  virtual bool IsRewardedAdReady(const std::string& adUnitId) const = 0;
  virtual void ShowRewardedAd(const std::string& adUnitId, const std::string& placement) = 0;

  // --- Events (see the thread note at the top) ----------------------------------------------
  MediationEvent<const MediationConfiguration&> onInitialized;
  BannerAdEvents bannerEvents;
  MrecAdEvents mrecEvents;
  FullscreenAdEvents interstitialEvents;
  RewardedAdEvents rewardedEvents;

 protected:
  MediationService() = default;
  MediationService(const MediationService&) = delete;
  MediationService& operator=(const MediationService&) = delete;
};

}  // namespace platform
