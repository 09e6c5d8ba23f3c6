#pragma once
// Base of a component that exists once per process (per World), survives scene loads and is
// reached through `T::instance()`. The first instance created registers itself; a duplicate that
// a scene brings in deactivates and destroys its own object without running AwakeSingleton. When
// no instance is registered, `instance()` finds one in the scene, clones a held template, or makes
// a new object named after T; it yields null only in the frame in which an instance of T was
// destroyed, so that teardown code does not bring one back to life.
//
// Subclasses put their one-time set-up in AwakeSingleton. A subclass that overrides Awake or
// OnDestroy calls the base's first. Main thread only.

#include "engine/world.h"

template <class T>
class SingletonMono : public engine::Component {
 public:
  static T* instance() {
    engine::World* world = engine::World::Current();
    if (!world) return nullptr;
    State& s = world->Statics<State>();
    if (!s.instance) InitInstance(*world, s);
    return s.instance.get();
  }

  void Awake() override { Init(); }

  void OnDestroy() override {
    engine::World& w = world();
    State& s = w.Statics<State>();
    if (s.instance.get() == static_cast<engine::Component*>(this)) s.instance.reset();
    s.destroyedTime = static_cast<float>(w.time());
  }

 protected:
  SingletonMono() = default;
  SingletonMono(const SingletonMono&) = default;

  // Registration, run by the creation hook.
  void Init() {
    engine::World& w = world();
    State& s = w.Statics<State>();
    if (!s.instance) {
      s.instance = GetComponent<T>();
      s.destroyedTime = -1;
      w.DontDestroyOnLoad(gameObject());
      AwakeSingleton();
    } else if (s.instance.get() != static_cast<engine::Component*>(this)) {
      gameObject()->SetActive(false);
      w.Destroy(gameObject());
    } else {
      AwakeSingleton();
    }
  }

  virtual void AwakeSingleton() {}

 private:
  struct State {
    engine::Ref<T> instance;
    // Game time of the frame in which an instance was last destroyed; -1 when none has been
    // since the last registration.
    float destroyedTime = -1;
  };

  static void InitInstance(engine::World& w, State& s) {
    if (s.destroyedTime == static_cast<float>(w.time())) return;
    if (s.instance) {
      w.DontDestroyOnLoad(s.instance->gameObject());
      return;
    }
    if (T* found = w.FindObjectOfType<T>()) {
      s.instance = found;
      return;
    }
    const std::vector<T*> all = w.FindObjectsOfTypeAll<T>();
    if (!all.empty()) {
      engine::GameObject* clone = w.Instantiate(*all.front()->gameObject());
      s.instance = clone->GetComponent<T>();
      w.DontDestroyOnLoad(clone);
      return;
    }
    engine::GameObject* go = w.CreateGameObject(engine::TypeName<T>());
    w.DontDestroyOnLoad(go);
    s.instance = go->AddComponent<T>();
  }
};
