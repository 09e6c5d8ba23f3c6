#pragma once
// The simple name of a C++ type, without its namespaces:
// `AdNetworks::AdNetworksManager` gives "AdNetworksManager". Objects that the engine makes for a
// type are named with it.

#include <string>
#include <typeinfo>

namespace engine {

// Demangles a type's mangled name and drops its leading namespaces.
std::string SimpleTypeName(const std::type_info& type);
// Demangles a type's mangled name, namespaces included.
std::string QualifiedTypeName(const std::type_info& type);

template <class T>
std::string TypeName() {
  return SimpleTypeName(typeid(T));
}

}  // namespace engine
