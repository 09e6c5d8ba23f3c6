#pragma once
// What a chain link and a wrapper manager share: the scene object of the next link (or of the
// wrapped manager), found by the class name of its component when the scene leaves it empty, and
// the interface `I` taken from it on first use. When there is no such object, or it carries no
// `I`, the ad networks manager singleton stands in, so a chain with links left out still ends
// at the manager. Main thread only.

#include <string>
#include <type_traits>

#include "ads/ad_networks_manager.h"
#include "ads/ad_networks_type_registry.h"
#include "engine/log.h"
#include "foundation/singleton_mono.h"

namespace AdNetworks {

template <class T, class I>
class AdNetworkSelectorLink : public SingletonMono<T> {
 public:
  // Setting: the scene object of the next link or of the wrapped manager.
  engine::Ref<engine::GameObject> managerToUse;

  // The next link (resp. the wrapped manager); the manager singleton when there is none.
  I* ad() {
    if (_managerToUse) return _managerToUse.interface;
    if (!managerToUse) _FindManagerToUse();
    if (engine::GameObject* go = managerToUse.get()) {
      for (engine::Component* c : go->GetComponents<engine::Component>()) {
        if (I* found = dynamic_cast<I*>(c)) {
          _managerToUse = {engine::Ref<engine::Component>(c), found};
          return found;
        }
      }
      if (!_isWrongReported) {
        _isWrongReported = true;
        engine::Debug::LogError(std::string("### YOU ASSIGNED WRONG ") + InterfaceName() + " to " + go->name() +
                                " !!!");
      }
    }
    return AdNetworksManager::instance();
  }

 protected:
  AdNetworkSelectorLink() = default;
  AdNetworkSelectorLink(const AdNetworkSelectorLink&) = default;

  // The class name of the next link's (resp. the wrapped manager's) component.
  virtual std::string _typeTargetManager() const = 0;

  // Looks the next link up on the registered instance of T when its scene left it empty, and
  // enables that instance.
  static void _CheckManagerToUse() {
    T* self = SingletonMono<T>::instance();
    if (!self) return;
    if (!self->managerToUse) self->_FindManagerToUse();
    self->set_enabled(true);
  }

  // Sets managerToUse, when empty, to the scene object carrying a component of the class named
  // _typeTargetManager(), and enables that component.
  void _FindManagerToUse() {
    if (managerToUse) return;
    const std::string type = _typeTargetManager();
    managerToUse = AdNetworksTypeRegistry::FindGameObjectOfType(type);
    if (engine::Component* c = AdNetworksTypeRegistry::FindComponentOfType(type)) c->set_enabled(true);
  }

 private:
  struct Cached {
    engine::Ref<engine::Component> component;
    I* interface = nullptr;
    explicit operator bool() const { return component && interface; }
  };
  static const char* InterfaceName();

  Cached _managerToUse;
  bool _isWrongReported = false;
};

template <class T, class I>
const char* AdNetworkSelectorLink<T, I>::InterfaceName() {
  if constexpr (std::is_same_v<I, IAdnetworksInitializer>) {
    return "IAdnetworksInitializer";
  } else {
    return "IAdnetworksManager";
  }
}

}  // namespace AdNetworks
