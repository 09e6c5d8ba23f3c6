/*
 * Maps type names to functions that look up a component in a World. Lookup serves both the
 * registration query and the find methods: it searches the current World's own table first and the
 * built-in one second, so a run-time registration can override a built-in type in its World alone.
 * The built-in finders keep no component and search the scene afresh at each call.
 */
#include "ads/ad_networks_type_registry.h"

#include <map>

#include "ads/ad_networks_gdpr_initializer.h"
#include "ads/ad_networks_manager.h"
#include "ads/ad_networks_manager_conts.h"
#include "ads/ad_networks_manager_vpn_initializer.h"
#include "ads/adnetworks_appdependent_initializer.h"

namespace AdNetworks {

namespace {

using Table = std::map<std::string, AdNetworksTypeRegistry::Finder>;

// The system's own types: a constant table, the same for every World.
const Table& BuiltIn() {
  static const Table registry = [] {
    std::map<std::string, AdNetworksTypeRegistry::Finder> r;
    // The null pointers passed below only let the compiler deduce T; none is dereferenced.
    auto add = [&r]<class T>(T*) {
      r[engine::QualifiedTypeName(typeid(T))] = [](engine::World& w) -> engine::Component* {
        return w.FindObjectOfType<T>();
      };
    };
    add(static_cast<AdNetworksManager*>(nullptr));
    add(static_cast<AdNetworksManagerVpnInitializer*>(nullptr));
    add(static_cast<AdNetworksGDPRInitializer*>(nullptr));
    add(static_cast<AdnetworksAppdependentInitializer*>(nullptr));
    add(static_cast<AdNetworksManagerConts*>(nullptr));
    return r;
  }();
  return registry;
}

// Types registered at run time belong to the World that registered them.
struct Registered {
  Table types;
};

// The result points into a std::map entry, which stays in place when other names are added.
const AdNetworksTypeRegistry::Finder* Lookup(const std::string& typeName) {
  if (engine::World* w = engine::World::Current()) {
    const Table& extra = w->Statics<Registered>().types;
    if (auto it = extra.find(typeName); it != extra.end()) return &it->second;
  }
  const auto it = BuiltIn().find(typeName);
  return it == BuiltIn().end() ? nullptr : &it->second;
}

}  // namespace

void AdNetworksTypeRegistry::Register(const std::string& typeName, Finder finder) {
  engine::World* w = engine::World::Current();
  // An empty finder is turned away because calling it in FindComponentOfType would throw
  // std::bad_function_call.
  if (typeName.empty() || !finder || !w) return;
  w->Statics<Registered>().types[typeName] = std::move(finder);
}

bool AdNetworksTypeRegistry::IsRegistered(const std::string& typeName) { return Lookup(typeName) != nullptr; }

engine::Component* AdNetworksTypeRegistry::FindComponentOfType(const std::string& typeName) {
  engine::World* w = engine::World::Current();
  // Lookup finds built-in names even without a World, so IsRegistered can be true for a name where
  // this returns null.
  if (!w) return nullptr;
  const Finder* finder = Lookup(typeName);
  return finder ? (*finder)(*w) : nullptr;
}

engine::GameObject* AdNetworksTypeRegistry::FindGameObjectOfType(const std::string& typeName) {
  engine::Component* c = FindComponentOfType(typeName);
  if (!c || !c->gameObject()) return nullptr;
  return c->world().Find(c->gameObject()->name());
}

}  // namespace AdNetworks
