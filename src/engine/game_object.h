#pragma once
// A scene object: a name, an active flag, a place in the hierarchy and a list of components.
// Made and owned by the World (World::CreateGameObject); destroyed with World::Destroy at the end
// of the frame. Main thread only.

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/component.h"
#include "engine/type_name.h"

namespace engine {

// What the World knows about a component type: its name, how to copy one, and the per-frame
// hooks it overrides, as direct calls (null for a hook the type does not override, so that types
// without an Update cost nothing per frame, and the frame loop needs no vtable lookups).
struct ComponentTypeInfo {
  using Hook = void (*)(Component&);
  const char* name;
  Component* (*clone)(const Component&);  // null when the type cannot be copied
  Hook fixedUpdate;
  Hook update;
  Hook lateUpdate;
};

namespace detail {
template <class T, class Member>
constexpr bool Overrides(Member member) {
  return !std::is_same_v<Member, void (Component::*)()> && member != nullptr;
}
}  // namespace detail

template <class T>
const ComponentTypeInfo& ComponentTypeOf() {
  static_assert(std::is_base_of_v<Component, T>);
  static const std::string name = TypeName<T>();
  static const ComponentTypeInfo info{
      name.c_str(),
      [](const Component& c) -> Component* {
        if constexpr (std::is_copy_constructible_v<T>) {
          return new T(static_cast<const T&>(c));
        } else {
          (void)c;
          return nullptr;
        }
      },
      detail::Overrides<T>(&T::FixedUpdate) ? +[](Component& c) { static_cast<T&>(c).T::FixedUpdate(); } : nullptr,
      detail::Overrides<T>(&T::Update) ? +[](Component& c) { static_cast<T&>(c).T::Update(); } : nullptr,
      detail::Overrides<T>(&T::LateUpdate) ? +[](Component& c) { static_cast<T&>(c).T::LateUpdate(); } : nullptr,
  };
  return info;
}

enum class SceneKind : unsigned char {
  Active,      // belongs to the loaded scene; destroyed when another scene loads
  Persistent,  // marked to survive scene loads
  Template,    // an object template held in memory: never updated, found only by
               // FindObjectsOfTypeAll, cloned by Instantiate
};

class GameObject final : public Object {
 public:
  ~GameObject() override;

  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  // Deactivating disables every component below and stops their tasks.
  void SetActive(bool active);

  GameObject* parent() const { return parent_; }
  const std::vector<GameObject*>& children() const { return children_; }
  GameObject* root();
  // Makes this object a child of `parent` (null: a root object). Its activity follows the new
  // parent; which scene it belongs to follows the new root.
  void SetParent(GameObject* parent);
  GameObject* FindChild(std::string_view name) const;

  SceneKind scene() const;

  // Adds a T. `configure`, when given, runs on the new component before Awake, the way a scene
  // sets a component's fields before the engine wakes it.
  template <class T, class Configure>
  T* AddComponent(Configure&& configure);
  template <class T>
  T* AddComponent() {
    return AddComponent<T>([](T&) {});
  }

  template <class T>
  T* GetComponent() const;
  template <class T>
  std::vector<T*> GetComponents() const;
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const;
  // Every T on this object and its descendants, depth first.
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  // Calls the handlers that this object's components registered under `method`, in component
  // order. Returns false (and logs an error) when no component has one.
  bool SendMessage(std::string_view method, const std::string& argument = {});

 private:
  friend class World;
  friend class Component;
  explicit GameObject(std::string name) : name_(std::move(name)) {}

  Component* Adopt(std::unique_ptr<Component> component, const ComponentTypeInfo& type,
                   const std::function<void(Component&)>& configure);

  std::string name_;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  SceneKind scene_ = SceneKind::Active;
  GameObject* parent_ = nullptr;
  std::vector<GameObject*> children_;
  std::vector<std::unique_ptr<Component>> components_;
};

template <class T, class Configure>
T* GameObject::AddComponent(Configure&& configure) {
  std::unique_ptr<Component> made(new T());
  return static_cast<T*>(
      Adopt(std::move(made), ComponentTypeOf<T>(), [&configure](Component& c) { configure(static_cast<T&>(c)); }));
}

template <class T>
T* GameObject::GetComponent() const {
  for (const auto& c : components_) {
    if (c->isDestroyed()) continue;
    if (auto* t = dynamic_cast<T*>(c.get())) return t;
  }
  return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponents() const {
  std::vector<T*> found;
  for (const auto& c : components_) {
    if (auto* t = dynamic_cast<T*>(c.get()); t && !c->isDestroyed()) found.push_back(t);
  }
  return found;
}

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy_) return nullptr;
  if (T* own = GetComponent<T>()) return own;
  for (GameObject* child : children_) {
    if (T* found = child->GetComponentInChildren<T>(includeInactive)) return found;
  }
  return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponentsInChildren(bool includeInactive) const {
  std::vector<T*> found;
  if (!includeInactive && !activeInHierarchy_) return found;
  found = GetComponents<T>();
  for (GameObject* child : children_) {
    for (T* t : child->GetComponentsInChildren<T>(includeInactive)) found.push_back(t);
  }
  return found;
}

template <class T>
T* Component::GetComponent() const {
  return gameObject_ ? gameObject_->GetComponent<T>() : nullptr;
}

}  // namespace engine
