/*
 * Overrides both Initialize forms of the base so that each request goes straight to _Init, without
 * the base's test for an earlier start. _Init picks an asset by the installed apps, hands its
 * settings to ad() and schedules Check. _inUse and _isInUseDefault record that choice, and Check
 * later compares them with what the manager reports. LoadAssets or Restore has to fill the assets
 * before a request arrives, or the default settings are used.
 */
#include "ads/adnetworks_appdependent_initializer.h"

#include "ads/ad_networks_manager.h"
#include "engine/log.h"
#include "foundation/coroutines.h"
#include "remote_identity/app_install_checker.h"

// Copies the assets and their names but not _inUse or the base's progress flags, so a copy starts
// as not yet initialised.
AdnetworksAppdependentInitializer::AdnetworksAppdependentInitializer(const AdnetworksAppdependentInitializer& other)
    : AdNetworks::AdnetworksInitializerBase<AdnetworksAppdependentInitializer>(other),
      _settingsNone(other._settingsNone),
      _settingsDravenly(other._settingsDravenly),
      _settingsFennory(other._settingsFennory),
      _settingsBoth(other._settingsBoth),
      _assetNames(other._assetNames) {}

AdnetworksAppdependentInitializer::~AdnetworksAppdependentInitializer() = default;

void AdnetworksAppdependentInitializer::AwakeSingleton() {
  // ConditionsMet may call Initialize at once, which already uses ad(), so the manager check has
  // to come first.
  _CheckManagerToUse();
  ConditionsMet();
}

void AdnetworksAppdependentInitializer::LoadAssets(const engine::Resources& resources, const std::string& none,
                                                   const std::string& dravenly, const std::string& fennory,
                                                   const std::string& both) {
  auto load = [&](const std::string& name) {
    std::shared_ptr<AdnetworksSettingContainer> asset =
        name.empty() ? nullptr : resources.Load<AdnetworksSettingContainer>(name);
    // Keyed by address: an asset loaded for two slots under different names keeps the later name.
    if (asset) _assetNames[asset.get()] = name;
    return asset;
  };
  _settingsNone = load(none);
  _settingsDravenly = load(dravenly);
  _settingsFennory = load(fennory);
  _settingsBoth = load(both);
}

std::string AdnetworksAppdependentInitializer::AssetName(const AdnetworksSettingContainer* asset) const {
  const auto it = _assetNames.find(asset);
  return it == _assetNames.end() ? std::string() : it->second;
}

bool AdnetworksAppdependentInitializer::IsNoSettings() const {
  return !_settingsNone && !_settingsDravenly && !_settingsFennory && !_settingsBoth;
}

void AdnetworksAppdependentInitializer::Restore(std::shared_ptr<AdnetworksSettingContainer> c) {
  // Copied here and moved only on the next line; the other way round would leave the Fennory slot
  // null.
  _settingsFennory = c;
  _settingsBoth = std::move(c);
}

// Asks for both apps on each call, so the result can change between two initialisations. With only
// the Dravenly app installed it returns _settingsDravenly, even if that is null; it does not fall
// back to _settingsNone.
std::shared_ptr<AdnetworksSettingContainer> AdnetworksAppdependentInitializer::SettingsToInit() const {
  const bool dravenly = AppInstallChecker::CheckAppInstallation(PACKAGE_DRAVENLY);
  const bool fennory = AppInstallChecker::CheckAppInstallation(PACKAGE_FENNORY);
  if (dravenly && fennory) return _settingsBoth;
  if (dravenly) return _settingsDravenly;
  if (fennory) return _settingsFennory;
  return _settingsNone;
}

void AdnetworksAppdependentInitializer::Initialize(bool GDPRConsent) {
  _isInitializeReady = true;
  _Init(GDPRConsent);
}

void AdnetworksAppdependentInitializer::Initialize(AdNetworks::AdsSettings* settings, bool GDPRConsent) {
  _isInitializeReady = true;
  // Only stored: _Init takes its settings from the chosen asset or the manager's defaults, not
  // from here.
  _settings = settings;
  _Init(GDPRConsent);
}

void AdnetworksAppdependentInitializer::_Init(bool GDPRConsent) {
  _isInitializedAlready = true;
  std::shared_ptr<AdnetworksSettingContainer> asset = SettingsToInit();
  if (!asset) {
    LogLine("Init with default settings");
    _inUse.reset();
    _isInUseDefault = true;
    ad()->Initialize(GDPRConsent);
  } else {
    const std::string name = AssetName(asset.get());
    LogLine("Init with " + (name.empty() ? std::string("AdnetworksSettingContainer") : name));
    // Held before the call below, because the manager receives only a raw pointer into this asset.
    _inUse = asset;
    _isInUseDefault = false;
    ad()->Initialize(&asset->settings, GDPRConsent);
  }
  engine::Ref<AdnetworksAppdependentInitializer> self(this);
  Coroutines::ActionDelayed(
      [self]() {
        if (self) self->Check();
      },
      CHECK_DELAY_SECONDS);
}

void AdnetworksAppdependentInitializer::Check() {
  AdNetworksManager* manager = AdNetworksManager::instance();
  // Without a manager the checking ends here and is not scheduled again.
  if (!manager) return;
  if (!manager->IsInitialized()) {
    engine::Ref<AdnetworksAppdependentInitializer> self(this);
    Coroutines::ActionDelayed(
        [self]() {
          if (self) self->Check();
        },
        CHECK_DELAY_SECONDS);
    return;
  }
  // Compares addresses, not contents: equal settings in another object count as wrong. _inUse is
  // non-null whenever _isInUseDefault is false, since _Init sets the two together.
  const AdNetworks::AdsSettings* expected = _isInUseDefault ? &manager->settingsDefault : &_inUse->settings;
  if (manager->adUnitsCurrent() == expected) {
    LogLine("check OK");
  } else {
    engine::Debug::LogError(std::string(LOG_PREFIX) + "ADNETWORKS INITED WITH WRONG SETTINGS");
  }
}

void AdnetworksAppdependentInitializer::LogLine(const std::string& msg) { engine::Debug::Log(LOG_PREFIX + msg); }
