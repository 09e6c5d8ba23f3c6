#pragma once
// Base of a link of the initializer chain: a scene singleton of its concrete class T that passes
// start requests to the next link (managerToUse, found by class name when the scene leaves it
// empty).

#include "ads/ad_network_selector_link.h"
#include "ads/i_adnetworks_manager.h"

namespace AdNetworks {

template <class T>
class AdNetworkSelectorInitializerBase : public AdNetworkSelectorLink<T, IAdnetworksInitializer> {
 protected:
  AdNetworkSelectorInitializerBase() = default;
  AdNetworkSelectorInitializerBase(const AdNetworkSelectorInitializerBase&) = default;
};

}  // namespace AdNetworks
