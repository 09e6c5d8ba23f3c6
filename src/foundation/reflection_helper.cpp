/*
 * Resolves type and member names by linear search through the World's modules, keeping no cache.
 * Static lookups look at one type, except for methods; instance lookups and GetStaticMethod climb
 * the base chain through BaseOf. An instance lookup yields two results that belong together: the
 * member entry and, through self, the object pointer moved to the declaring type, which the
 * entry's accessors expect. The entries returned live inside shared TypeInfo objects, so adding
 * further modules does not move them.
 */
#include "foundation/reflection_helper.h"

#include <algorithm>
#include <string>

namespace {

// Since it never returns, lookups that return a reference can end with this call.
[[noreturn]] void Missing(const std::string& what, std::string_view name, const TypeInfo* type) {
  throw MissingMemberError(what + " '" + std::string(name) + "' not found on " + (type ? type->fullName : "null type"));
}

// A failed FindClass result passed straight on stops here, before it is dereferenced.
const TypeInfo& Require(ReflectionHelper::Type t) {
  if (!t) throw std::invalid_argument("ReflectionHelper: the type is null");
  return *t;
}

}  // namespace

TypeRegistry& TypeRegistry::Current() {
  engine::World* world = engine::World::Current();
  if (!world) throw std::logic_error("TypeRegistry: no current World");
  return Of(*world);
}

bool TypeRegistry::HasModule(std::string_view name) const {
  return std::any_of(modules_.begin(), modules_.end(), [name](const TypeModule& m) { return m.name == name; });
}

const TypeInfo* TypeRegistry::FindByName(std::string_view name) const {
  for (const TypeModule& module : modules_) {
    for (const auto& type : module.types) {
      if (type->name == name) return type.get();
    }
  }
  return nullptr;
}

// Matches the exact C++ type: an unregistered class derived from a registered one gives null.
const TypeInfo* TypeRegistry::Find(std::type_index type) const {
  for (const TypeModule& module : modules_) {
    for (const auto& t : module.types) {
      if (t->type == type) return t.get();
    }
  }
  return nullptr;
}

ReflectionHelper::Type ReflectionHelper::FindClass(std::string_view classname) {
  return TypeRegistry::Current().FindByName(classname);
}

engine::Component* ReflectionHelper::FindClassObject(std::string_view classname) {
  const std::vector<engine::Component*> all = FindClassObjects(classname);
  return all.empty() ? nullptr : all.front();
}

std::vector<engine::Component*> ReflectionHelper::FindClassObjects(std::string_view classname) {
  Type t = FindClass(classname);
  // A type that is not a component has an empty findObjects, and calling it would raise
  // std::bad_function_call.
  if (!t || !t->findObjects) return {};
  // The World is not null here, because FindClass has already raised std::logic_error if none is
  // current.
  return t->findObjects(*engine::World::Current());
}

const FieldInfo* ReflectionHelper::FindStaticField(Type t, std::string_view name) {
  for (const FieldInfo& f : Require(t).fields) {
    if (f.isStatic && f.access == MemberAccess::Public && f.name == name) return &f;
  }
  return nullptr;
}

const PropertyInfo* ReflectionHelper::FindStaticProperty(Type t, std::string_view name) {
  for (const PropertyInfo& p : Require(t).properties) {
    if (p.isStatic && p.isPublic() && p.name == name) return &p;
  }
  return nullptr;
}

const FieldInfo& ReflectionHelper::StaticField(Type t, std::string_view name) {
  if (const FieldInfo* f = FindStaticField(t, name)) return *f;
  Missing("static field", name, t);
}

const PropertyInfo& ReflectionHelper::StaticProperty(Type t, std::string_view name) {
  if (const PropertyInfo* p = FindStaticProperty(t, name)) return *p;
  Missing("static property", name, t);
}

const FieldInfo& ReflectionHelper::InstanceField(const TypeInfo& type, std::string_view name, bool nonPublic,
                                                 void*& self) {
  const TypeRegistry& registry = TypeRegistry::Current();
  void* at = self;
  bool declared = true;  // the type itself; its bases' private fields are not visible
  for (const TypeInfo* t = &type; t; t = registry.BaseOf(*t)) {
    for (const FieldInfo& f : t->fields) {
      if (f.isStatic || f.name != name) continue;
      const bool visible =
          f.access == MemberAccess::Public || (nonPublic && (declared || f.access == MemberAccess::Protected));
      // A hidden field does not end the search, so a visible one of the same name further up the
      // chain can still be found.
      if (!visible) continue;
      // Written only on success; when the lookup raises, the caller's pointer is unchanged.
      self = at;
      return f;
    }
    // Pointer and type must climb together, as a base may sit at an offset: if it lies 8 bytes in,
    // 0x1000 becomes 0x1008. Without toBase, BaseOf gives null and the loop ends.
    if (t->toBase) at = t->toBase(at);
    declared = false;
  }
  Missing("field", name, &type);
}

const PropertyInfo& ReflectionHelper::InstanceProperty(const TypeInfo& type, std::string_view name, void*& self) {
  const TypeRegistry& registry = TypeRegistry::Current();
  void* at = self;
  for (const TypeInfo* t = &type; t; t = registry.BaseOf(*t)) {
    for (const PropertyInfo& p : t->properties) {
      // One public accessor is enough to be found; Read and Write then check only that theirs
      // exists.
      if (p.isStatic || p.name != name || !p.isPublic()) continue;
      self = at;
      return p;
    }
    if (t->toBase) at = t->toBase(at);
  }
  Missing("property", name, &type);
}

std::any ReflectionHelper::Read(const PropertyInfo& property, const void* self) {
  if (!property.get) throw MissingMemberError("property '" + property.name + "' has no getter");
  return property.get(self);
}

void ReflectionHelper::Write(const PropertyInfo& property, void* self, const std::any& value) {
  if (!property.set) throw MissingMemberError("property '" + property.name + "' has no setter");
  property.set(self, value);
}

const TypeInfo& ReflectionHelper::TypeOf(std::type_index type) {
  if (const TypeInfo* t = TypeRegistry::Current().Find(type)) return *t;
  throw MissingMemberError(std::string("type not registered: ") + type.name());
}

const MethodInfo* ReflectionHelperExtension::GetStaticMethod(ReflectionHelper::Type t, std::string_view methodName) {
  const TypeRegistry& registry = TypeRegistry::Current();
  bool declared = true;
  for (const TypeInfo* type = &Require(t); type; type = registry.BaseOf(*type)) {
    for (const MethodInfo& m : type->methods) {
      // The nearest declaration wins. A private method counts on the starting type only, since
      // declared is false from the first base on.
      if (m.isStatic && m.name == methodName && (declared || m.access != MemberAccess::Private)) return &m;
    }
    declared = false;
  }
  return nullptr;
}
