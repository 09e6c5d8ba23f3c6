#pragma once
// The system's own component types by fully qualified class name ("AdNetworksManager",
// "AdNetworks::AdNetworksManagerVpnInitializer"), each with a finder of its first active
// component in the current World. Chain links and wrapper managers find their next link through
// it. The chain's links, the ad networks manager and AdNetworksManagerConts are registered from
// the start; other types register themselves with RegisterType. Main thread only.

#include <functional>
#include <string>

#include "engine/type_name.h"
#include "engine/world.h"

namespace AdNetworks {

class AdNetworksTypeRegistry {
 public:
  using Finder = std::function<engine::Component*(engine::World&)>;

  // Adds or replaces the finder of `typeName`, for the current World only (the built-in types
  // are the same for every World).
  static void Register(const std::string& typeName, Finder finder);
  template <class T>
  static void RegisterType() {
    Register(engine::QualifiedTypeName(typeid(T)),
             [](engine::World& w) -> engine::Component* { return w.FindObjectOfType<T>(); });
  }
  static bool IsRegistered(const std::string& typeName);

  // The first active component of the registered type of that name; null when the name is not
  // registered, there is no current World, or no such component exists.
  static engine::Component* FindComponentOfType(const std::string& typeName);
  // The scene object named like that component's object; null as above.
  static engine::GameObject* FindGameObjectOfType(const std::string& typeName);
};

}  // namespace AdNetworks
