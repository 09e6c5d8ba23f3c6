#pragma once
// The game's start-up scene: which of the system's components exist, in which order, and with
// which settings. It is the one place where a component joins the game: one entry in the table of
// startup_scene.cpp. A host builds it with BuildStartupScene; a host that varies the scene (the
// simulator's scenarios) passes which entries it keeps and the settings as data, and learns the
// entries' names from StartupSceneEntries().
//
// Main thread: BuildStartupScene runs inside a scene load, objects in table order, each object's
// components woken as it is made.

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "consent_analytics/gdpr_consent_settings.h"
#include "platform/http_client.h"

namespace engine {
class World;
}

namespace scene {

// The ad-unit ids of one ad settings asset, one unit per format.
struct AdUnitIds {
  std::string banner;
  std::string interstitial;
  std::string rewarded;
};

// The reward-offer buttons of the template's menus (the entry "RewardedOffers"): the currency
// shop's gems, the life shop's life and the pre-failure screen's extra moves, each the child of
// its closed menu panel.
inline constexpr const char* kRewardedOfferGems = "RewardedOfferGems";
inline constexpr const char* kRewardedOfferLife = "RewardedOfferLife";
inline constexpr const char* kRewardedOfferContinue = "RewardedOfferContinue";

// The early interstitial's server and scene values.
struct EarlyInterstitialSettings {
  std::string serverBase = "https://ads.example.com";
  // The build's credentials for the server.
  platform::HttpCredentials credentials{"quorvel", "Rk7pWm2ZtqnLv9"};
  // Shown by itself when the timer runs out.
  bool showByTimer = true;
  // Seconds of the timer when the remote configuration has no "early_interstitial_delay".
  int timeDefault = 60;
  // The interstitial unit; empty: the default one.
  std::string interName;
};

struct StartupSceneSettings {
  // Entries switched on (true) or off (false) by name, over each entry's default. Names that are
  // not switchable entries are ignored.
  std::map<std::string, bool, std::less<>> components;

  // The services' diagnostic switches.
  bool verbose = true;
  // The rewarded entry point puts the banner up at the first remote update (or after 10 s).
  bool showBannerOnStart = true;
  // The interstitial interval rule of every ad settings asset: seconds between adverts and before
  // the first one of the run (negative: as between).
  float interstitialDelayBetween = 0;
  float interstitialDelayFirst = -1;
  // Interstitials announce themselves with the loading screen's ad-break countdown.
  bool interstitialAdBreak = false;

  // The manager's default ad settings, and the assets the app-dependent link chooses between by
  // the sibling apps installed (none of them, the first, the second, both).
  AdUnitIds defaultUnits;
  AdUnitIds siblingNone;
  AdUnitIds siblingDravenly;
  AdUnitIds siblingFennory;
  AdUnitIds siblingBoth;

  // The header-bidding app and slots.
  std::string amazonAppId;
  std::string amazonBannerSlotId;
  std::string amazonInterstitialSlotId;
  std::string amazonRewardedVideoSlotId;

  // The consent flow's servers and texts.
  GdprConsentSettings consent;
  // The statistics forwarding server the VPN check validates against and the statistics sender
  // reports to.
  std::string statsServerBase;
  EarlyInterstitialSettings earlyInterstitial;

  // The analytics channels: whether they ignore the consent decision, and whether the analytics
  // platform's events wait for its start-up.
  bool analyticsIgnoreConsent = true;
  bool firebaseDependencyResolve = true;
  // The statistics sender: the score cool-down (game time; scores arriving during it are dropped
  // instead of added up with statsIgnoreOnCooldown) and the throttle between requests until the
  // remote value is known.
  float statsCooldown = 10;
  bool statsIgnoreOnCooldown = false;
  float statsThrottleTime = 1;
  // A preference key of an older version of the app: when present, the launch is not a first one.
  std::string firstLaunchKeyToCheck;

  // Whether the entry `name` is in the scene with these settings.
  bool Has(std::string_view name) const;
};

// One entry of the scene, in scene order: the objects it makes and their components. An entry
// that is not switchable is always there.
struct StartupSceneEntry {
  const char* name;
  bool switchable;
  bool byDefault;
  void (*build)(engine::World& world, const StartupSceneSettings& settings);
};

std::span<const StartupSceneEntry> StartupSceneEntries();

// Makes the scene's objects in table order, the entries that `settings` keeps.
void BuildStartupScene(engine::World& world, const StartupSceneSettings& settings);

}  // namespace scene
