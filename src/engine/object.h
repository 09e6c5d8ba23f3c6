#pragma once
// Base of everything the World owns (scene objects and components), and Ref<T>, the reference
// to one that reads as empty once the object has been destroyed.

#include <memory>
#include <string>

namespace engine {

class World;

namespace detail {
struct Liveness {
  bool alive = true;
};
}  // namespace detail

class Object {
 public:
  virtual ~Object() = default;

  // Unique within its World; 0 until the World has taken the object.
  int instanceId() const { return id_; }
  World& world() const { return *world_; }
  // True from Destroy until the end of the frame, when the object really goes.
  bool isDestroyPending() const { return destroyPending_; }
  bool isDestroyed() const { return destroyed_; }

 protected:
  Object() = default;
  // A copy is a new object: it gets its own identity when the World takes it.
  Object(const Object&) : Object() {}
  Object& operator=(const Object&) = delete;

 private:
  friend class World;
  friend class GameObject;
  friend class Component;
  template <class T>
  friend class Ref;

  const std::shared_ptr<detail::Liveness>& liveness() const {
    if (!liveness_) liveness_ = std::make_shared<detail::Liveness>();
    return liveness_;
  }

  int id_ = 0;
  bool destroyPending_ = false;
  bool destroyed_ = false;
  World* world_ = nullptr;
  mutable std::shared_ptr<detail::Liveness> liveness_;
};

// A weak reference to a scene object or component. Empty when default-made or once the object
// has been destroyed (at the end of the frame in which Destroy was called). Main thread only.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* object) : ptr_(object) {
    if (object) liveness_ = static_cast<const Object*>(object)->liveness();
  }
  template <class U>
  requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other) : Ref(other.get()) {}

  T* get() const { return liveness_ && liveness_->alive ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  void reset() {
    ptr_ = nullptr;
    liveness_.reset();
  }

  friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
  friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }

 private:
  T* ptr_ = nullptr;
  std::shared_ptr<detail::Liveness> liveness_;
};

}  // namespace engine
