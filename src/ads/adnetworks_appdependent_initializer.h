#pragma once
// Last link of the initializer chain before the manager: it chooses the settings asset by which
// of the maker's sibling apps are installed and initialises the next link (the ad networks
// manager) with it and the consent it was given; without that asset, with the manager's default
// settings. Five seconds later, and every 5 s until the manager is initialised, it checks that
// the manager runs the expected settings. It has no condition of its own and passes on every
// request it receives.
//
// Log lines: "###AdnetwInitializer: " + message.

#include <map>
#include <memory>
#include <string>

#include "ads/adnetworks_initializer_base.h"
#include "ads/adnetworks_setting_container.h"

class AdnetworksAppdependentInitializer final
    : public AdNetworks::AdnetworksInitializerBase<AdnetworksAppdependentInitializer> {
 public:
  static constexpr const char* NEXT_LINK = "AdNetworksManager";
  static constexpr const char* PACKAGE_FENNORY = "com.fennory.app";
  static constexpr const char* PACKAGE_DRAVENLY = "com.velmora.tassvane";
  static constexpr float CHECK_DELAY_SECONDS = 5.0f;
  static constexpr const char* LOG_PREFIX = "###AdnetwInitializer: ";

  AdnetworksAppdependentInitializer() = default;
  AdnetworksAppdependentInitializer(const AdnetworksAppdependentInitializer& other);
  ~AdnetworksAppdependentInitializer() override;

  // Settings assets (from the scene): no sibling app installed, only the Dravenly app, only the
  // Fennory app, both.
  std::shared_ptr<AdnetworksSettingContainer> _settingsNone;
  std::shared_ptr<AdnetworksSettingContainer> _settingsDravenly;
  std::shared_ptr<AdnetworksSettingContainer> _settingsFennory;
  std::shared_ptr<AdnetworksSettingContainer> _settingsBoth;

  // Fills the four assets from the settings assets named so (a missing name leaves its asset
  // empty) and remembers their names for the log.
  void LoadAssets(const engine::Resources& resources, const std::string& none, const std::string& dravenly,
                  const std::string& fennory, const std::string& both);
  // The name an asset was loaded under; empty when it was not loaded by LoadAssets.
  std::string AssetName(const AdnetworksSettingContainer* asset) const;

  bool IsNoSettings() const;
  // Sets the Fennory and both-apps assets to `c`.
  void Restore(std::shared_ptr<AdnetworksSettingContainer> c);
  // The asset for the sibling apps installed now; null when that asset is missing.
  std::shared_ptr<AdnetworksSettingContainer> SettingsToInit() const;

  void Initialize(bool GDPRConsent) override;
  void Initialize(AdNetworks::AdsSettings* settings, bool GDPRConsent) override;

 protected:
  void AwakeSingleton() override;
  std::string _typeTargetManager() const override { return NEXT_LINK; }

 private:
  void _Init(bool GDPRConsent);
  void Check();
  static void LogLine(const std::string& msg);

  // The asset of the last initialisation, kept alive for the manager, which uses its settings.
  std::shared_ptr<AdnetworksSettingContainer> _inUse;
  bool _isInUseDefault = true;
  std::map<const AdnetworksSettingContainer*, std::string> _assetNames;
};
