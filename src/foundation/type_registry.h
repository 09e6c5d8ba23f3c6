#pragma once
// Lookup of the system's own types by name, with their named fields, properties and methods: the
// run-time type information that ReflectionHelper reads. C++ keeps none, so a type is known here
// only once a module lists it (TypeBuilder). Modules are searched in the order they were added
// and each module's types in the order it lists them, so that the first type of a name wins.
//
// One registry per World (TypeRegistry::Of). Main thread only.

#include <any>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "engine/type_name.h"
#include "engine/world.h"

enum class MemberAccess { Public, Protected, Private };

// A member that the lookup rules do not find (or a read of a property without a getter, a write
// of one without a setter).
class MissingMemberError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A field: `get` and `set` take the object (of the declaring type; null for a static field).
// `set` raises std::bad_any_cast for a value of another type.
struct FieldInfo {
  std::string name;
  MemberAccess access = MemberAccess::Public;
  bool isStatic = false;
  std::function<std::any(const void* self)> get;
  std::function<void(void* self, const std::any& value)> set;
};

// A property: its accessors may differ in access, and either may be missing (empty function). It
// counts as public when one of its accessors is.
struct PropertyInfo {
  std::string name;
  MemberAccess getterAccess = MemberAccess::Public;
  MemberAccess setterAccess = MemberAccess::Public;
  bool isStatic = false;
  std::function<std::any(const void* self)> get;
  std::function<void(void* self, const std::any& value)> set;
  bool isPublic() const {
    return (get && getterAccess == MemberAccess::Public) || (set && setterAccess == MemberAccess::Public);
  }
};

struct MethodInfo {
  std::string name;
  MemberAccess access = MemberAccess::Public;
  bool isStatic = true;
  std::function<std::any(std::vector<std::any> arguments)> invoke;
};

struct TypeInfo {
  std::type_index type = typeid(void);
  std::string name;  // simple name, without namespaces
  std::string fullName;
  // The base type, when it is registered too, and the conversion of a pointer to this type into
  // a pointer to the base.
  std::type_index baseType = typeid(void);
  void* (*toBase)(void*) = nullptr;
  std::vector<FieldInfo> fields;
  std::vector<PropertyInfo> properties;
  std::vector<MethodInfo> methods;
  // The active scene objects of this type, for component types; empty otherwise.
  std::function<std::vector<engine::Component*>(const engine::World&)> findObjects;
};

// A named list of types, in declaration order.
struct TypeModule {
  std::string name;
  std::vector<std::shared_ptr<const TypeInfo>> types;
};

class TypeRegistry {
 public:
  // The World's registry.
  static TypeRegistry& Of(engine::World& world) { return world.Statics<TypeRegistry>(); }
  // The current World's registry; raises std::logic_error when no World is current.
  static TypeRegistry& Current();

  void AddModule(TypeModule module) { modules_.push_back(std::move(module)); }
  const std::vector<TypeModule>& modules() const { return modules_; }
  bool HasModule(std::string_view name) const;

  // The first type whose simple name is `name`, or null.
  const TypeInfo* FindByName(std::string_view name) const;
  const TypeInfo* Find(std::type_index type) const;
  // The registered base of `type`, or null.
  const TypeInfo* BaseOf(const TypeInfo& type) const { return type.toBase ? Find(type.baseType) : nullptr; }

 private:
  std::vector<TypeModule> modules_;
};

// Lists one type's members: TypeBuilder<T>(module).Field("x", &T::x).Property(...)...; the type
// joins the module when the builder goes.
template <class T>
class TypeBuilder {
 public:
  explicit TypeBuilder(TypeModule& module) : module_(module), info_(std::make_shared<TypeInfo>()) {
    info_->type = typeid(T);
    info_->name = engine::TypeName<T>();
    info_->fullName = engine::QualifiedTypeName(typeid(T));
    if constexpr (std::is_base_of_v<engine::Component, T>) {
      info_->findObjects = [](const engine::World& world) {
        std::vector<engine::Component*> found;
        for (T* t : world.FindObjectsOfType<T>()) found.push_back(t);
        return found;
      };
    }
  }
  ~TypeBuilder() { module_.types.push_back(std::move(info_)); }
  TypeBuilder(const TypeBuilder&) = delete;
  TypeBuilder& operator=(const TypeBuilder&) = delete;

  template <class B>
  TypeBuilder& Base() {
    static_assert(std::is_base_of_v<B, T>);
    info_->baseType = typeid(B);
    info_->toBase = [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); };
    return *this;
  }

  template <class V>
  TypeBuilder& Field(std::string name, V T::*member, MemberAccess access = MemberAccess::Public) {
    info_->fields.push_back(
        {std::move(name), access, false,
         [member](const void* self) { return std::any(static_cast<const T*>(self)->*member); },
         [member](void* self, const std::any& value) { static_cast<T*>(self)->*member = std::any_cast<V>(value); }});
    return *this;
  }
  // A static field, kept where `storage` says (process-wide state lives in the World).
  template <class V>
  TypeBuilder& StaticField(std::string name, V& (*storage)(), MemberAccess access = MemberAccess::Public) {
    info_->fields.push_back({std::move(name), access, true, [storage](const void*) { return std::any(storage()); },
                             [storage](void*, const std::any& value) { storage() = std::any_cast<V>(value); }});
    return *this;
  }

  // An instance property; `get` or `set` may be empty.
  template <class V>
  TypeBuilder& Property(std::string name, std::function<V(const T&)> get, std::function<void(T&, V)> set,
                        MemberAccess getterAccess = MemberAccess::Public,
                        MemberAccess setterAccess = MemberAccess::Public) {
    PropertyInfo p{std::move(name), getterAccess, setterAccess, false, {}, {}};
    if (get) p.get = [get](const void* self) { return std::any(get(*static_cast<const T*>(self))); };
    if (set) p.set = [set](void* self, const std::any& value) { set(*static_cast<T*>(self), std::any_cast<V>(value)); };
    info_->properties.push_back(std::move(p));
    return *this;
  }
  template <class V>
  TypeBuilder& StaticProperty(std::string name, std::function<V()> get, std::function<void(V)> set,
                              MemberAccess getterAccess = MemberAccess::Public,
                              MemberAccess setterAccess = MemberAccess::Public) {
    PropertyInfo p{std::move(name), getterAccess, setterAccess, true, {}, {}};
    if (get) p.get = [get](const void*) { return std::any(get()); };
    if (set) p.set = [set](void*, const std::any& value) { set(std::any_cast<V>(value)); };
    info_->properties.push_back(std::move(p));
    return *this;
  }

  TypeBuilder& StaticMethod(std::string name, std::function<std::any(std::vector<std::any>)> invoke,
                            MemberAccess access = MemberAccess::Public) {
    info_->methods.push_back({std::move(name), access, true, std::move(invoke)});
    return *this;
  }

 private:
  TypeModule& module_;
  std::shared_ptr<TypeInfo> info_;
};
