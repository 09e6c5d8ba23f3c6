/*
 * Keeps the object tree and its activity consistent, attaches components and delivers messages to
 * them. A change of active flag or parent is stored first, then passed to the World's
 * RefreshHierarchy together with the parent's effective activity, a root counting as having an
 * active parent. Scene membership is read from the root on demand, so moving a subtree needs no
 * update of its descendants.
 */
#include "engine/game_object.h"

#include <algorithm>

#include "engine/world.h"

namespace engine {

GameObject::~GameObject() = default;

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  if (world_ && !isDestroyed()) world_->RefreshHierarchy(*this, parent_ ? parent_->activeInHierarchy_ : true);
}

GameObject* GameObject::root() {
  GameObject* top = this;
  while (top->parent_) top = top->parent_;
  return top;
}

SceneKind GameObject::scene() const {
  const GameObject* top = this;
  while (top->parent_) top = top->parent_;
  return top->scene_;
}

void GameObject::SetParent(GameObject* parent) {
  if (parent == parent_ || parent == this) return;
  // A cyclic request is dropped before any link changes; the loops that climb to the root would
  // never end on a cycle.
  for (GameObject* p = parent; p; p = p->parent_) {
    if (p == this) return;  // would make a cycle
  }
  if (parent_) std::erase(parent_->children_, this);
  parent_ = parent;
  if (parent_) parent_->children_.push_back(this);
  if (world_ && !isDestroyed()) world_->RefreshHierarchy(*this, parent_ ? parent_->activeInHierarchy_ : true);
}

GameObject* GameObject::FindChild(std::string_view name) const {
  for (GameObject* child : children_) {
    if (child->name_ == name) return child;
  }
  return nullptr;
}

bool GameObject::SendMessage(std::string_view method, const std::string& argument) {
  bool received = false;
  // Both loops use indices and reread the size, because a handler may add components or messages
  // while they run; an iterator could be invalidated by that growth.
  for (size_t i = 0; i < components_.size(); ++i) {
    Component* c = components_[i].get();
    if (c->isDestroyed() || !c->extras_) continue;
    auto& messages = c->extras_->messages;
    for (size_t j = 0; j < messages.size(); ++j) {
      if (messages[j].name == method) {
        received = true;
        auto handler = messages[j].handler;  // the handler may register more
        handler(argument);
      }
    }
  }
  if (!received) {
    world_->log().Error("SendMessage " + std::string(method) + " has no receiver on '" + name_ + "'!");
  }
  return received;
}

Component* GameObject::Adopt(std::unique_ptr<Component> component, const ComponentTypeInfo& type,
                             const std::function<void(Component&)>& configure) {
  Component* c = component.get();
  c->gameObject_ = this;
  c->type_ = &type;
  // The order matters: configure runs before the component joins components_, so GetComponent
  // cannot find it yet, and Wake comes last, when its fields are set. Under an inactive object
  // Wake is not called here.
  world_->Register(*c);
  configure(*c);
  components_.push_back(std::move(component));
  world_->RegisterComponent(*c);
  if (activeInHierarchy_) world_->Wake(*c);
  return c;
}

}  // namespace engine
