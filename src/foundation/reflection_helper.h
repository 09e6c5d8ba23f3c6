#pragma once
// Finding types and their scene objects by class name, and reading and writing fields and
// properties by name, over the World's TypeRegistry (foundation/type_registry.h).
//
// Lookup rules:
//   - a type is found by its simple name (no namespaces), exactly; the first registered wins;
//   - static members are those the type declares itself, public only (GetStaticMethod: any
//     access, and the non-private static methods of its bases too);
//   - GetFieldValue finds instance fields of any access that the type declares and the public or
//     protected ones of its bases; SetFieldValue only public ones; properties are found when
//     public (one accessor public), on the type or its bases;
//   - a read gives the stored value as T: an empty value gives T{}, a value of another type
//     raises std::bad_any_cast; a missing member raises MissingMemberError, except on the static
//     setters of ReflectionHelperExtension, which ignore it.
// Errors are the runtime's: nothing here catches them. Main thread, with a current World.

#include <any>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "foundation/type_registry.h"

class ReflectionHelper {
 public:
  using Type = const TypeInfo*;

  // The first registered type whose simple name is `classname`, or null.
  static Type FindClass(std::string_view classname);
  // The first active scene object of that type, or null.
  static engine::Component* FindClassObject(std::string_view classname);
  // Every active scene object of that type; empty when there is no such type.
  static std::vector<engine::Component*> FindClassObjects(std::string_view classname);

  template <class T>
  static T GetStaticFieldValue(Type t, std::string_view prop) {
    return As<T>(StaticField(t, prop).get(nullptr));
  }
  template <class T>
  static T GetStaticPropValue(Type t, std::string_view prop) {
    return As<T>(Read(StaticProperty(t, prop), nullptr));
  }

  // `value` as T: empty gives T{}; another type raises std::bad_any_cast.
  template <class T>
  static T As(const std::any& value) {
    if (!value.has_value()) return T{};
    return std::any_cast<T>(value);
  }

  // The lookups behind the operations (see the rules above). They raise MissingMemberError.
  static const FieldInfo& StaticField(Type t, std::string_view name);
  static const PropertyInfo& StaticProperty(Type t, std::string_view name);
  static const FieldInfo* FindStaticField(Type t, std::string_view name);
  static const PropertyInfo* FindStaticProperty(Type t, std::string_view name);
  // Instance members of `type` and its bases; `self` (pointing to a `type`) is moved to the
  // declaring type.
  static const FieldInfo& InstanceField(const TypeInfo& type, std::string_view name, bool nonPublic, void*& self);
  static const PropertyInfo& InstanceProperty(const TypeInfo& type, std::string_view name, void*& self);
  static std::any Read(const PropertyInfo& property, const void* self);
  static void Write(const PropertyInfo& property, void* self, const std::any& value);
  // The registered type of an object's run-time type; raises MissingMemberError when it is not
  // registered.
  static const TypeInfo& TypeOf(std::type_index type);
};

class ReflectionHelperExtension {
 public:
  // The static method of `t` named `methodName` (any access, non-private ones of its bases
  // included), or null.
  static const MethodInfo* GetStaticMethod(ReflectionHelper::Type t, std::string_view methodName);

  template <class T, class O>
  static T GetFieldValue(const O& o, std::string_view name) {
    void* self = Self(o);
    const FieldInfo& f = ReflectionHelper::InstanceField(TypeOf(o), name, true, self);
    return ReflectionHelper::As<T>(f.get(self));
  }
  template <class T, class O>
  static T GetPropertyValue(const O& o, std::string_view name) {
    void* self = Self(o);
    const PropertyInfo& p = ReflectionHelper::InstanceProperty(TypeOf(o), name, self);
    return ReflectionHelper::As<T>(ReflectionHelper::Read(p, self));
  }
  template <class T, class O>
  static T GetStaticFieldValue(const O& o, std::string_view name) {
    return ReflectionHelper::GetStaticFieldValue<T>(&TypeOf(o), name);
  }
  template <class T, class O>
  static T GetStaticPropertyValue(const O& o, std::string_view name) {
    return ReflectionHelper::GetStaticPropValue<T>(&TypeOf(o), name);
  }

  template <class T, class O>
  static void SetFieldValue(O& o, std::string_view name, T value) {
    void* self = Self(o);
    const FieldInfo& f = ReflectionHelper::InstanceField(TypeOf(o), name, false, self);
    f.set(self, std::any(std::move(value)));
  }
  template <class T, class O>
  static void SetPropertyValue(O& o, std::string_view name, T value) {
    void* self = Self(o);
    const PropertyInfo& p = ReflectionHelper::InstanceProperty(TypeOf(o), name, self);
    ReflectionHelper::Write(p, self, std::any(std::move(value)));
  }
  template <class T, class O>
  static void SetStaticFieldValue(const O& o, std::string_view name, T value) {
    if (const FieldInfo* f = ReflectionHelper::FindStaticField(&TypeOf(o), name))
      f->set(nullptr, std::any(std::move(value)));
  }
  template <class T, class O>
  static void SetStaticPropertyValue(const O& o, std::string_view name, T value) {
    if (const PropertyInfo* p = ReflectionHelper::FindStaticProperty(&TypeOf(o), name)) {
      ReflectionHelper::Write(*p, nullptr, std::any(std::move(value)));
    }
  }

 private:
  // The object as its run-time type, and that type.
  template <class O>
  static void* Self(const O& o) {
    if constexpr (std::is_polymorphic_v<O>) {
      return const_cast<void*>(dynamic_cast<const void*>(&o));
    } else {
      return const_cast<void*>(static_cast<const void*>(&o));
    }
  }
  template <class O>
  static const TypeInfo& TypeOf(const O& o) {
    return ReflectionHelper::TypeOf(std::type_index(typeid(o)));
  }
};
