#pragma once
// Base of a wrapper manager: a scene singleton of its concrete class T that sits in front of the
// manager it wraps (managerToUse, found by class name when the scene leaves it empty).

#include "ads/ad_network_selector_link.h"
#include "ads/i_adnetworks_manager.h"

namespace AdNetworks {

template <class T>
class AdNetworkSelectorExtensionBase : public AdNetworkSelectorLink<T, IAdnetworksManager> {
 protected:
  AdNetworkSelectorExtensionBase() = default;
  AdNetworkSelectorExtensionBase(const AdNetworkSelectorExtensionBase&) = default;
};

}  // namespace AdNetworks
