#pragma once
// A wrapper manager that limits how often each mediation ad unit is shown per day. It sits in
// front of the ad networks manager, counts shows (banners: loads and refreshes) from the
// mediation service's display events, keeps the counters in the preference store, and refuses
// interstitial and rewarded shows once a unit's counter reaches its remote daily cap
// ("adShowCap_" + unit id). Banners are hidden when a load goes past the cap; a banner show is
// refused only from the fixed counter 999 on. The counters are wiped at the first check after the
// UTC calendar day changes (on the first frame, every 120 s, and before every gated interstitial
// or rewarded operation).
//
// Counter keys are compressed from the unit id ("cnt_" + 1st, 2nd, last and second-to-last
// character), so ids that agree in those four characters share one counter.
//
// With isForceWipeKeyEnabled (on by default in development builds only, engine::kDevelopmentBuild),
// releasing the space key (hardware keyboard) moves the last wipe back by a day, so that the next
// check wipes the counters: a testers' shortcut that players must not have.
//
// Log lines: "###ADSCOUNTER " + message, while isLog is set. Main thread only; service events
// raised on another thread are handed to the main thread through the World's queue.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ads/adnetworks_manager_expansion_base.h"
#include "engine/application.h"
#include "engine/date_time.h"
#include "engine/event.h"
#include "remote_identity/remote_read.h"

namespace AdNetworks {

class AdNetworksManagerCap final : public AdnetworksManagerExpansionBase<AdNetworksManagerCap> {
 public:
  static constexpr int CAP_DEFAULT = 999999;
  static constexpr float TIME_CHECK_RESET = 120.0f;
  static constexpr const char* KEY_KEYSCACHELIST = "adnmc_keys";
  static constexpr const char* KEY_LAST_RESET = "adnmc_time";
  static constexpr const char* KEY_CAP_PREFIX = "adShowCap_";
  static constexpr const char* KEY_COUNTER_PREFIX = "cnt_";
  static constexpr const char* KEY_COUNTER_UNKNOWN = "cnt_unknown";
  // A banner show is refused from this counter on, whatever the remote cap.
  static constexpr int BANNER_SHOW_LIMIT = 999;
  // Seconds of game time between retries of a banner show while the manager is not initialised.
  static constexpr float BANNER_RETRY_DELAY = 3.0f;
  // The key whose release moves the last wipe back by a day.
  static constexpr const char* KEY_FORCE_WIPE = "space";

  AdNetworksManagerCap() = default;
  // Copies the settings; the copy starts with no counters cached and no subscriptions.
  AdNetworksManagerCap(const AdNetworksManagerCap& other);
  ~AdNetworksManagerCap() override;

  // Setting: releasing KEY_FORCE_WIPE wipes the counters at the next check.
  bool isForceWipeKeyEnabled = engine::kDevelopmentBuild;
  // Seconds since the last day-change check.
  float timer = 0;

  // --- Gated operations -------------------------------------------------------------------------
  void ShowBanner(const std::string& identifier, const std::string& placement, bool isForced) override;
  void ShowInterstitial(const std::string& identifier) override;
  void ShowInterstitial(std::function<void()> onAdClosed, const std::string& identifier) override;
  // Forwards without isForced, placement and onShowingError.
  void ShowRewardedVideo(std::function<void(bool)> onRewardVideoWatched, const std::string& identifier, bool isForced,
                         const std::string& placement, std::function<void()> onShowingError) override;
  bool IsInterstitialLoaded(const std::string& identifier) override;
  bool IsRewardedVideoReady(const std::string& identifier) override;
  bool RewardedVideoLoaded(const std::string& name) override;

  // The unit's daily cap with where it came from: the remote count (or a registered default),
  // else CAP_DEFAULT as the caller's default, also when the value is not a non-negative integer
  // (which is logged as an error). What a report reads to say where a cap came from.
  static RemoteRead<int> ReadCapCount(const std::string& id);

  // Runs the wrapper's manager lookup and makes the scene's cap manager the main controller.
  static void _OnReload();

  // The counter key of a unit id: "cnt_" + 1st, 2nd, last and second-to-last character;
  // "cnt_unknown" for ids shorter than 2 characters.
  static std::string GetSaveIdentifier(const std::string& id);

  // --- Component ---------------------------------------------------------------------------------
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  // ReadCapCount's value.
  int GetCapCount(const std::string& id) { return ReadCapCount(id).value; }
  int GetAdShowCounter(const std::string& id);
  int IncrementShowCounter(const std::string& id);
  void AddKeyCache(const std::string& key);
  void LoadKeyCache();

  // The moment of the last wipe; empty when the stored value is unreadable.
  std::optional<engine::DateTime> LastReset() const;
  void SetLastReset(engine::DateTime dt);
  void CheckReset();
  void Wipe();
  engine::DateTime UtcNow() const;

  void Log(const std::string& msg) const;
  bool IsManagerInitialized() const;

  void OnBannerLoaded(const std::string& id);
  void OnInterShowed(const std::string& id);
  void OnRewardedShowed(const std::string& id);
  void Subscribe();

  engine::Task ShowBannerLater(std::string identifier, std::string placement, bool isForced);

  std::vector<std::string> _keysCache;
  bool _isKeysCacheLoaded = false;
  bool _isForceWipeKeyHeld = false;

  // Service subscriptions; their handlers run on the main thread.
  std::vector<engine::Connection> _serviceConnections;
};

}  // namespace AdNetworks
