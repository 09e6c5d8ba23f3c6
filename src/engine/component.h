#pragma once
// A component: behaviour attached to a scene object, called by the World through its hooks.
//
// Hook order, as the World drives it:
//   Awake        once, when the component exists on an object that is active in the hierarchy
//                (at AddComponent, or when the object is first activated)
//   OnEnable     after Awake and whenever the component becomes enabled on an active object
//   Start        once, before the first FixedUpdate/Update, at the start of the next frame
//   FixedUpdate  every fixed step (0.02 s of game time by default), before Update
//   Update       every frame
//   LateUpdate   every frame, after the frame's tasks have run
//   OnDisable    when the component is disabled, its object deactivated, or before OnDestroy
//   OnDestroy    at the end of the frame in which the component or its object was destroyed
//                (only for components that have had Awake)
//   OnApplicationPause(paused), OnApplicationFocus(focused), OnApplicationQuit()
//                forwarded from the host to every active, enabled component
// The per-frame hooks run only for started components that are enabled on an active object.
// An exception escaping a hook is caught by the World and logged as an error.
//
// Components are made by GameObject::AddComponent<T>() and owned by their object. A component
// copied when an object is cloned gets its fields by the copy constructor; register message
// handlers and subscriptions in Awake, where the clone registers its own.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/object.h"
#include "engine/task.h"

namespace engine {

class GameObject;
struct ComponentTypeInfo;
namespace detail {
class Scheduler;
}

class Component : public Object {
 public:
  ~Component() override;

  GameObject* gameObject() const { return gameObject_; }
  const std::string& name() const;
  const char* typeName() const;

  bool enabled() const { return enabled_; }
  void set_enabled(bool value);
  bool isActiveAndEnabled() const { return runnable_; }

  // Lifecycle hooks; see the order above. Public so that the World can tell which ones a type
  // overrides and only call those.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void FixedUpdate() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationPause(bool /*paused*/) {}
  virtual void OnApplicationFocus(bool /*focused*/) {}
  virtual void OnApplicationQuit() {}

  // Starts `task` on this component; its first step runs before this returns (an exception it
  // raises propagates from here). On a component whose object is not active the task is not
  // started: an error is logged and the returned handle is empty.
  TaskHandle StartCoroutine(Task task);
  void StopCoroutine(TaskHandle handle);
  void StopAllCoroutines();

  template <class T>
  T* GetComponent() const;

  // Receives SendMessage(name, argument) sent to this component's object.
  void RegisterMessage(std::string name, std::function<void(const std::string&)> handler);

 protected:
  Component() = default;
  Component(const Component& other);

 private:
  friend class World;
  friend class GameObject;
  friend class detail::Scheduler;

  struct MessageHandler {
    std::string name;
    std::function<void(const std::string&)> handler;
  };

  // What few components have, kept out of line so that the per-frame loop stays dense.
  struct Extras {
    std::vector<unsigned long long> tasks;
    std::vector<MessageHandler> messages;
  };
  Extras& extras() {
    if (!extras_) extras_ = std::make_unique<Extras>();
    return *extras_;
  }

  bool ticking_ = false;   // runnable and started: gets the per-frame hooks
  bool runnable_ = false;  // enabled and the object active in the hierarchy, after Awake
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool startQueued_ = false;
  GameObject* gameObject_ = nullptr;
  const ComponentTypeInfo* type_ = nullptr;
  std::unique_ptr<Extras> extras_;
};

}  // namespace engine

#include "engine/game_object.h"
