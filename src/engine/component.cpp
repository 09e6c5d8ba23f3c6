/*
 * Passes enabling and coroutine requests on to the World, which does the scheduling, after
 * handling a missing world or object here.
 */
#include "engine/component.h"

#include "engine/world.h"

namespace engine {

// Only the enabled flag is taken over; owner, lifecycle flags, tasks and message handlers start
// empty, so a clone goes through its own Awake and Start.
Component::Component(const Component& other) : Object(other), enabled_(other.enabled_) {}

Component::~Component() = default;

const std::string& Component::name() const {
  static const std::string kNone;
  return gameObject_ ? gameObject_->name() : kNone;
}

const char* Component::typeName() const { return type_ ? type_->name : "Component"; }

void Component::set_enabled(bool value) {
  if (enabled_ == value) return;
  enabled_ = value;
  // The flag is stored first, so the World sees the new value when it re-evaluates the component.
  if (world_ && !isDestroyed()) world_->RefreshRunnable(*this);
}

TaskHandle Component::StartCoroutine(Task task) {
  if (!world_ || isDestroyed() || !gameObject_ || !gameObject_->activeInHierarchy()) {
    const std::string owner = gameObject_ ? gameObject_->name() : std::string("?");
    Debug::LogError("Coroutine couldn't be started because the game object '" + owner + "' is inactive!");
    return {};
  }
  return world_->StartTask(*this, std::move(task));
}

void Component::StopCoroutine(TaskHandle handle) {
  if (!world_ || !handle || !extras_) return;
  // Only an id listed among this component's own tasks is stopped; another component's handle is
  // ignored.
  for (unsigned long long id : extras_->tasks) {
    if (id == handle.id) {
      world_->StopTask(handle);
      return;
    }
  }
}

void Component::StopAllCoroutines() {
  if (world_) world_->CancelTasksOf(*this);
}

void Component::RegisterMessage(std::string name, std::function<void(const std::string&)> handler) {
  extras().messages.push_back({std::move(name), std::move(handler)});
}

}  // namespace engine
