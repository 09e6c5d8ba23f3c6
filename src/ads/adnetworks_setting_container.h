#pragma once
// A settings asset holding one set of ad settings; the app-dependent initializer chooses
// between such assets.

#include "ads/ads_settings.h"
#include "engine/resources.h"

class AdnetworksSettingContainer : public engine::Asset {
 public:
  AdNetworks::AdsSettings settings;
};
