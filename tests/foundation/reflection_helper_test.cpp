// Reflection by name over the World's type registry: the first registered type of a simple name
// wins, fields and properties are found by the lookup rules, missing members raise on a get and an
// instance set and are ignored on a static set.

#include "foundation/reflection_helper.h"

#include <gtest/gtest.h>

#include <any>
#include <string>

#include "engine/world.h"

namespace first {
// Shares its simple name with second::Widget but is no engine component, so a test can tell which
// of the two a lookup picked.
struct Widget {
  int id = 1;
};
}  // namespace first
namespace second {
class Widget : public engine::Component {
 public:
  int id = 2;
};
}  // namespace second

namespace {

// Static members for the reflection tests, held by the World instead of being C++ statics. Each
// test has its own World and so starts again from 7 and "static".
struct Counters {
  int shown = 7;
  std::string label = "static";
};
// Returns a reference into the current World, so a World must exist when it is called, and writing
// through it changes what reflection reads.
int& Shown() { return engine::World::Current()->Statics<Counters>().shown; }
std::string& Label() { return engine::World::Current()->Statics<Counters>().label; }

// The C++ members are all public so that Register can take their addresses. The access the lookups
// obey is the one passed at registration.
class Base {
 public:
  virtual ~Base() = default;
  int baseProtected = 10;
  int basePrivate = 11;
  int basePublic = 12;
};

class Derived : public Base {
 public:
  int hidden = 20;  // registered as private
  int open = 21;
  // Left without a value, to test reading a field that holds nothing.
  std::any empty;
  int readOnly() const { return 30; }
  int level = 1;  // behind a property with a private setter
};

// Registers, in this order: a module with first::Widget, then one with second::Widget, Base and
// Derived.
void Register(engine::World& world) {
  TypeRegistry& registry = TypeRegistry::Of(world);
  TypeModule one{"one", {}};
  TypeBuilder<first::Widget>(one).Field("id", &first::Widget::id);
  registry.AddModule(std::move(one));

  TypeModule two{"two", {}};
  TypeBuilder<second::Widget>(two).Field("id", &second::Widget::id);
  // Each access level appears once among the fields and once among the static methods, so the
  // inheritance rules can be checked for both.
  TypeBuilder<Base>(two)
      .Field("baseProtected", &Base::baseProtected, MemberAccess::Protected)
      .Field("basePrivate", &Base::basePrivate, MemberAccess::Private)
      .Field("basePublic", &Base::basePublic)
      .StaticMethod("Make", [](std::vector<std::any>) { return std::any(std::string("base public")); })
      .StaticMethod(
          "Secret", [](std::vector<std::any>) { return std::any(); }, MemberAccess::Private)
      .StaticMethod(
          "Helper", [](std::vector<std::any>) { return std::any(); }, MemberAccess::Protected);
  // Base<Base>() links the two types, which lets a lookup on Derived go on to Base. The private
  // static field "label" and the public static property "Label" share one string, so the property
  // shows whether a write to the field got through. ReadOnly has an empty setter, and Level pairs
  // a public getter with a private setter.
  TypeBuilder<Derived>(two)
      .Base<Base>()
      .Field("hidden", &Derived::hidden, MemberAccess::Private)
      .Field("open", &Derived::open)
      .Field("empty", &Derived::empty)
      .StaticField<int>("shown", &Shown)
      .StaticField<std::string>("label", &Label, MemberAccess::Private)
      .StaticProperty<std::string>(
          "Label", [] { return Label(); }, [](std::string v) { Label() = std::move(v); })
      .Property<int>("ReadOnly", [](const Derived& d) { return d.readOnly(); }, {})
      .Property<int>(
          "Level", [](const Derived& d) { return d.level; }, [](Derived& d, int v) { d.level = v; },
          MemberAccess::Public, MemberAccess::Private)
      .StaticMethod(
          "Own", [](std::vector<std::any>) { return std::any(); }, MemberAccess::Private);
  registry.AddModule(std::move(two));
}

class Reflection : public ::testing::Test {
 protected:
  // Members are constructed before the constructor body runs, so the world exists by the time the
  // types are registered.
  Reflection() { Register(world); }
  engine::World world;
};

TEST_F(Reflection, TheFirstTypeOfASimpleNameWinsAcrossModules) {
  ReflectionHelper::Type t = ReflectionHelper::FindClass("Widget");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->fullName, "first::Widget");
  EXPECT_EQ(ReflectionHelper::FindClass("widget"), nullptr);  // exact match only
  // The registry is searched by simple name, so the qualified name finds nothing.
  EXPECT_EQ(ReflectionHelper::FindClass("first::Widget"), nullptr);
  // first::Widget is no scene component: no objects, whatever the scene holds.
  world.CreateGameObject("W")->AddComponent<second::Widget>();
  // The name resolves to first::Widget before the scene is searched, so the second::Widget just
  // added is not returned.
  EXPECT_EQ(ReflectionHelper::FindClassObject("Widget"), nullptr);
  EXPECT_TRUE(ReflectionHelper::FindClassObjects("Missing").empty());
}

// Registers second::Widget alone, so that here the simple name leads to the component type.
TEST(ReflectionObjects, FindsTheActiveSceneObjectsOfAComponentType) {
  TypeModule only{"only", {}};
  { TypeBuilder<second::Widget> widget(only); }
  engine::World w;
  // The builder's block has ended before its module is moved into the registry.
  TypeRegistry::Of(w).AddModule(std::move(only));
  auto* a = w.CreateGameObject("A")->AddComponent<second::Widget>();
  engine::GameObject* off = w.CreateGameObject("Off");
  off->AddComponent<second::Widget>();
  off->SetActive(false);
  auto* c = w.CreateGameObject("C")->AddComponent<second::Widget>();
  EXPECT_EQ(ReflectionHelper::FindClassObject("Widget"), a);
  // The component on the inactive object is left out, and the others come in the order they were
  // created.
  EXPECT_EQ(ReflectionHelper::FindClassObjects("Widget"), (std::vector<engine::Component*>{a, c}));
}

TEST_F(Reflection, GettersFindNonPublicFieldsAndSettersOnlyPublicOnes) {
  Derived d;
  // The static type is Base, which has no "hidden", so the read succeeds only if the lookup starts
  // from Derived.
  const Base& asBase = d;  // looked up on the run-time type
  EXPECT_EQ(ReflectionHelperExtension::GetFieldValue<int>(asBase, "hidden"), 20);
  EXPECT_EQ(ReflectionHelperExtension::GetFieldValue<int>(d, "baseProtected"), 10);
  EXPECT_EQ(ReflectionHelperExtension::GetFieldValue<int>(d, "basePublic"), 12);
  // A private field is found on the type that declares it, as "hidden" is, but not through a
  // derived type.
  EXPECT_THROW(ReflectionHelperExtension::GetFieldValue<int>(d, "basePrivate"), MissingMemberError);

  ReflectionHelperExtension::SetFieldValue(d, "open", 5);
  ReflectionHelperExtension::SetFieldValue(d, "basePublic", 6);
  EXPECT_EQ(d.open, 5);
  EXPECT_EQ(d.basePublic, 6);
  EXPECT_THROW(ReflectionHelperExtension::SetFieldValue(d, "hidden", 1), MissingMemberError);
  EXPECT_THROW(ReflectionHelperExtension::SetFieldValue(d, "nothing", 1), MissingMemberError);
  // The refused write must not have changed the field before raising.
  EXPECT_EQ(d.hidden, 20);
}

TEST_F(Reflection, ValuesConvertOrRaiseACastError) {
  Derived d;
  // The requested type must match the stored one. An int is not widened to float, nor is 2.5 cut
  // down to an int on the write below.
  EXPECT_THROW(ReflectionHelperExtension::GetFieldValue<float>(d, "open"), std::bad_any_cast);
  EXPECT_THROW(ReflectionHelperExtension::SetFieldValue(d, "open", 2.5), std::bad_any_cast);
  EXPECT_EQ(ReflectionHelperExtension::GetFieldValue<std::any>(d, "empty").has_value(), false);
  // An empty value converts to the default of the requested type instead of raising.
  EXPECT_EQ(ReflectionHelper::As<std::string>(std::any()), "");
  EXPECT_EQ(ReflectionHelper::As<int>(std::any()), 0);
}

TEST_F(Reflection, PropertiesByTheirAccessors) {
  Derived d;
  EXPECT_EQ(ReflectionHelperExtension::GetPropertyValue<int>(d, "ReadOnly"), 30);
  // Without a setter the property counts as missing for a write, though its getter works.
  EXPECT_THROW(ReflectionHelperExtension::SetPropertyValue(d, "ReadOnly", 1), MissingMemberError);
  // A public getter makes the property public; its private setter still writes.
  ReflectionHelperExtension::SetPropertyValue(d, "Level", 4);
  EXPECT_EQ(ReflectionHelperExtension::GetPropertyValue<int>(d, "Level"), 4);
  EXPECT_THROW(ReflectionHelperExtension::GetPropertyValue<int>(d, "Missing"), MissingMemberError);
}

TEST_F(Reflection, StaticMembersAreReadRaisedOnAndIgnoredByTheirRules) {
  Derived d;
  ReflectionHelper::Type t = ReflectionHelper::FindClass("Derived");
  EXPECT_EQ(ReflectionHelper::GetStaticFieldValue<int>(t, "shown"), 7);
  EXPECT_EQ(ReflectionHelperExtension::GetStaticFieldValue<int>(d, "shown"), 7);
  EXPECT_EQ(ReflectionHelper::GetStaticPropValue<std::string>(t, "Label"), "static");
  // Static reads see public static members alone: a private one and an instance field raise just
  // like an unknown name.
  EXPECT_THROW(ReflectionHelper::GetStaticFieldValue<std::string>(t, "label"), MissingMemberError);  // private
  EXPECT_THROW(ReflectionHelper::GetStaticFieldValue<int>(t, "open"), MissingMemberError);           // instance
  EXPECT_THROW(ReflectionHelperExtension::GetStaticPropertyValue<int>(d, "Missing"), MissingMemberError);

  ReflectionHelperExtension::SetStaticFieldValue(d, "shown", 9);
  ReflectionHelperExtension::SetStaticPropertyValue(d, "Label", std::string("set"));
  // Read through the accessor functions, to show that the setters changed the World's own storage
  // and not a copy.
  EXPECT_EQ(Shown(), 9);
  EXPECT_EQ(Label(), "set");
  // Missing (or not public) static members are ignored by the static setters.
  EXPECT_NO_THROW(ReflectionHelperExtension::SetStaticFieldValue(d, "missing", 1));
  EXPECT_NO_THROW(ReflectionHelperExtension::SetStaticFieldValue(d, "label", std::string("no")));
  EXPECT_NO_THROW(ReflectionHelperExtension::SetStaticPropertyValue(d, "Missing", 1));
  // The private field "label" backs this property, so the value still being "set" proves that the
  // write of "no" was dropped.
  EXPECT_EQ(Label(), "set");
}

TEST_F(Reflection, StaticMethodsOfAnyAccessAndTheNonPrivateOnesOfBases) {
  ReflectionHelper::Type t = ReflectionHelper::FindClass("Derived");
  // A private static method is found on the type that declares it; for those of Base, "Make" and
  // "Helper" are found and the private "Secret" is not.
  EXPECT_NE(ReflectionHelperExtension::GetStaticMethod(t, "Own"), nullptr);
  const MethodInfo* make = ReflectionHelperExtension::GetStaticMethod(t, "Make");
  ASSERT_NE(make, nullptr);
  // Invoking the method found shows that it is the one registered on Base.
  EXPECT_EQ(std::any_cast<std::string>(make->invoke({})), "base public");
  EXPECT_NE(ReflectionHelperExtension::GetStaticMethod(t, "Helper"), nullptr);
  EXPECT_EQ(ReflectionHelperExtension::GetStaticMethod(t, "Secret"), nullptr);
  EXPECT_EQ(ReflectionHelperExtension::GetStaticMethod(t, "Missing"), nullptr);
}

TEST(ReflectionWithoutRegistration, AnUnregisteredTypeRaises) {
  engine::World world;
  // A local type that is never registered. Its field exists in C++, but the lookup has no entry
  // for the type and raises as for a missing member.
  struct Loose {
    int x = 0;
  } loose;
  EXPECT_THROW(ReflectionHelperExtension::GetFieldValue<int>(loose, "x"), MissingMemberError);
  EXPECT_EQ(ReflectionHelper::FindClass("Loose"), nullptr);
}

}  // namespace
