/*
 * Drives a simulated app process frame by frame. Step advances the clocks, then runs starts, fixed
 * steps, updates, posted functions, tasks and late updates, and ends with queued destruction and a
 * pending scene load. Components reach the hook lists when they are registered, but three flags
 * decide what runs: runnable_ follows enabling and activity, started_ records Start, and ticking_
 * needs both. Destruction, quitting and scene loads are put off while a frame or hook runs, so
 * lists being iterated keep their entries. Entry points that call hooks hold a Scope, which makes
 * this World current, and a PrefsBatch, which groups preference writes.
 */
#include "engine/world.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/scheduler.h"

namespace engine {
namespace {

// Kept per thread: a World made on one thread is not current on another until a Scope or a Step
// there makes it so.
thread_local World* tCurrent = nullptr;
// Worlds made on this thread and still alive, oldest first: when the current one goes, the
// newest remaining one becomes current.
thread_local std::vector<World*> tMade;

// Game time advances by at most this much in one frame, however long the frame really was (a
// return from the background, say); real time advances by the whole frame.
constexpr double kMaximumDeltaTime = 1.0 / 3.0;
// Slack for rounding in the summed clocks: a fixed step due at 0.04 still runs when time_ has come
// out a hair below 0.04.
constexpr double kFixedEpsilon = 1e-9;

// A clock that starts at a given date and advances with the World's real time, so that a
// simulated run sees the hours and days it simulates.
class WorldClock final : public DeviceClock {
 public:
  // Stores the reference and reads nothing through it: the World passes itself here while its own
  // members, realTime_ among them, are still being initialised.
  WorldClock(const World& world, DateTime start, int64_t offset) : world_(world), start_(start), offset_(offset) {}
  DateTime UtcNow() const override {
    DateTime now = start_.AddSeconds(world_.realtimeSinceStartup());
    now.kind = DateTimeKind::Utc;
    return now;
  }
  int64_t LocalOffsetSeconds() const override { return offset_; }

 private:
  const World& world_;
  DateTime start_;
  int64_t offset_;
};

}  // namespace

World::PrefsBatch::PrefsBatch(World& world) : world_(world) { world_.prefs_.BeginBatch(); }

// A destructor must not let the failure escape, so it is logged here. prefsCommitFailing_ keeps a
// store that fails on every frame from logging on every frame.
World::PrefsBatch::~PrefsBatch() {
  try {
    world_.prefs_.EndBatch();
  } catch (const std::exception& e) {
    if (!world_.prefsCommitFailing_) {
      world_.log_.Error(std::string("Preferences not saved: ") + e.what() +
                        "; the changes are kept and written with the next commit");
    }
    world_.prefsCommitFailing_ = true;
    return;
  }
  // An end without an exception does not prove that anything was written. While changes are still
  // pending the failure stands, and success is reported only once nothing waits.
  if (world_.prefsCommitFailing_ && !world_.prefs_.hasPending()) {
    world_.prefsCommitFailing_ = false;
    world_.log_.Info("Preferences saved again");
  }
}

World::World(WorldOptions options)
    : prefs_(options.prefs ? std::move(options.prefs) : std::make_unique<MemoryPrefsBackend>()),
      clock_(options.clock ? std::move(options.clock)
                           : std::make_unique<WorldClock>(*this, options.clockStart, options.localOffsetSeconds)),
      platform_(options.platform),
      random_(options.seed),
      scheduler_(std::make_unique<detail::Scheduler>(*this)) {
  tMade.push_back(this);
  tCurrent = this;
}

World::~World() {
  tearingDown_ = true;
  // Other threads find the World gone from here on; what they posted is dropped.
  mainQueue_.Close();
  {
    Scope scope(*this);
    // The process ends: no hooks run. Task frames go first, since they point into components.
    scheduler_->DestroyAll();
    // Everything is marked dead before the first object is freed, so a destructor run by the clear
    // below finds the marks set whatever the order of destruction.
    for (auto& go : objects_) {
      if (go->liveness_) go->liveness_->alive = false;
      go->destroyed_ = true;
      for (auto& c : go->components_) {
        if (c->liveness_) c->liveness_->alive = false;
        c->destroyed_ = true;
      }
    }
    // Objects go before the statics, so a component's destructor can still use Statics. The
    // statics then go newest first, which lets a later one rely on an earlier one.
    objects_.clear();
    while (!statics_.empty()) statics_.pop_back();
  }
  std::erase(tMade, this);
  if (tCurrent == this) tCurrent = tMade.empty() ? nullptr : tMade.back();
}

World* World::Current() { return tCurrent; }

// Scopes nest like a stack: each puts back the World it found, so they must end in the reverse
// order of their making.
World::Scope::Scope(World& world) : previous_(tCurrent) { tCurrent = &world; }
World::Scope::~Scope() { tCurrent = previous_; }

// --- Frame ------------------------------------------------------------------------------------

void World::Step(double realDelta) {
  if (quit_) return;
  // Written as a negated comparison so that NaN, for which every comparison is false, is rejected
  // too.
  if (!(realDelta >= 0) || !std::isfinite(realDelta)) {
    throw std::invalid_argument("World::Step: a frame's length must be a finite, non-negative number");
  }
  Scope scope(*this);
  // Declared after the scope: the commit's log line still carries this frame's stamp.
  PrefsBatch batch(*this);
  inFrame_ = true;
  ++frameCount_;
  realDelta_ = realDelta;
  realTime_ += realDelta;
  // The cap applies before the scale. A frame of 2 s at time scale 0.5 moves game time by 1/3 *
  // 0.5, about 0.167 s, while real time moves by the full 2 s.
  deltaTime_ = std::min(realDelta, kMaximumDeltaTime) * timeScale_;
  time_ += deltaTime_;
  log_.SetStamp(frameCount_, time_);
  scheduler_->BeginFrame();

  // Each phase is tested before it is entered: an idle frame makes no call beyond its
  // components' hooks.
  if (!startQueue_.empty()) RunStarts();
  if (fixedDeltaTime_ > 0 && fixedTime_ + fixedDeltaTime_ <= time_ + kFixedEpsilon) RunFixedSteps();
  // Runs again because a fixed step may have enabled new components; they get their Start before
  // this frame's Update instead of waiting a frame.
  if (!startQueue_.empty()) RunStarts();
  if (!updateList_.items.empty()) RunHookList(updateList_, "Update");
  mainQueue_.Drain(log_);
  scheduler_->RunFrameTasks(time_, realTime_);
  if (!lateList_.items.empty()) RunHookList(lateList_, "LateUpdate");
  scheduler_->RunEndOfFrame();
  if (!destroyQueue_.empty()) ProcessDestroyQueue();
  if (scenePending_) {
    // Cleared before the load, so that a LoadScene called by a hook or a builder during it sets
    // the flag again and is served at the end of the next frame.
    scenePending_ = false;
    LoadSceneNow(pendingScene_);
  }
  input_.EndFrame();
  inFrame_ = false;
  // Must follow the reset of inFrame_, or Quit would see a running frame and only postpone itself
  // again. Its preference changes fall into this Step's batch, which is still open.
  if (quitPending_) Quit();
}

void World::RunFixedSteps() {
  // With no FixedUpdate hook and no task waiting for a fixed step, the steps that fell due pass
  // in one move: nothing would have run in them.
  if (fixedList_.items.empty() && scheduler_->fixedIdle()) {
    fixedTime_ += fixedDeltaTime_;  // a frame of a usual length: one step
    if (fixedTime_ + fixedDeltaTime_ <= time_ + kFixedEpsilon) {
      // Lands where the loop below would. With steps of 0.02, fixedTime_ 0 and time_ 0.09, the
      // first step gives 0.02, then floor(0.07 / 0.02) = 3 more give 0.08; the next step, 0.10, is
      // not yet due.
      fixedTime_ += std::floor((time_ + kFixedEpsilon - fixedTime_) / fixedDeltaTime_) * fixedDeltaTime_;
    }
    return;
  }
  // Catches up one interval at a time, so a slow frame runs several steps: a capped frame of 1/3 s
  // at time scale 1 makes 16 or 17 steps of 0.02 s due.
  while (fixedTime_ + fixedDeltaTime_ <= time_ + kFixedEpsilon) {
    fixedTime_ += fixedDeltaTime_;
    inFixedStep_ = true;
    if (!fixedList_.items.empty()) RunHookList(fixedList_, "FixedUpdate");
    scheduler_->RunFixedStep();
    inFixedStep_ = false;
  }
}

void World::RunFrames(int64_t frames, double realDelta) {
  for (int64_t i = 0; i < frames && !quit_; ++i) Step(realDelta);
}

void World::StepSeconds(double seconds, double realDelta) {
  // A zero length would never bring realTime_ to the end, and the loop would not finish.
  if (!(realDelta > 0)) throw std::invalid_argument("World::StepSeconds: the frame length must be positive");
  // The small allowance keeps rounding from adding a frame: 60 frames of 1/60 s satisfy one second
  // even if their sum falls just short of 1.
  const double end = realTime_ + seconds - 1e-9;
  while (realTime_ < end && !quit_) Step(realDelta);
}

// Runs one hook and turns an exception into a log line, so one failing component does not stop the
// others. The counter is restored by a destructor, on a throw as well; while it is above zero,
// Quit and LoadScene wait.
template <class Hook>
void World::CallHook(Component& c, const char* hookName, Hook&& hook) {
  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  } depth(hookDepth_);
  try {
    hook(c);
  } catch (const std::exception& e) {
    log_.Error(std::string("Exception in ") + c.typeName() + "." + hookName + ": " + e.what());
  } catch (...) {
    log_.Error(std::string("Exception in ") + c.typeName() + "." + hookName);
  }
}

// Called within a frame, where inFrame_ already holds back quits and scene loads, so it does not
// raise hookDepth_ as CallHook does.
void World::RunHookList(HookList& list, const char* hookName) {
  // Components added while the list runs are appended and skipped (they have not started). The
  // handler sits outside the loop so that the loop itself is only loads, a test and a call.
  size_t i = 0;
  while (i < list.items.size()) {
    try {
      for (; i < list.items.size(); ++i) {
        const HookEntry& e = list.items[i];
        if (e.component->ticking_) e.call(*e.component);
      }
    } catch (const std::exception& e) {
      // Looks the entry up again by index: a hook that added a component may have moved the
      // vector's storage.
      log_.Error(std::string("Exception in ") + list.items[i].component->typeName() + "." + hookName + ": " + e.what());
      // Steps past the component that threw; otherwise the outer loop would call the same hook
      // again without end.
      ++i;
    } catch (...) {
      log_.Error(std::string("Exception in ") + list.items[i].component->typeName() + "." + hookName);
      ++i;
    }
  }
}

void World::RunStarts() {
  // The size is read on each pass, so a component enabled by another's Start is appended and
  // started in this same run.
  for (size_t i = 0; i < startQueue_.size(); ++i) {
    Component* c = startQueue_[i].get();
    if (!c) continue;
    // Cleared even if Start is not called now. A component disabled before its turn can then be
    // queued again by RefreshRunnable when it is next enabled.
    c->startQueued_ = false;
    if (c->runnable_ && !c->started_) {
      c->started_ = true;
      // Set before the hook: if Start disables its own component, RefreshRunnable clears ticking_,
      // and setting it afterwards would undo that. A Start that throws still counts as done.
      c->ticking_ = true;
      CallHook(*c, "Start", [](Component& comp) { comp.Start(); });
    }
  }
  startQueue_.clear();
}

void World::ForEachRunnable(const std::function<void(Component&)>& fn) {
  // The targets are gathered first because a hook may create objects or components and so change
  // the lists being walked. Each is tested again before its call, since an earlier hook may have
  // disabled or destroyed it.
  std::vector<Ref<Component>> targets;
  for (const auto& go : objects_) {
    if (go->destroyed_ || !go->activeInHierarchy_) continue;
    for (const auto& c : go->components_) {
      if (c->runnable_) targets.emplace_back(c.get());
    }
  }
  for (auto& ref : targets) {
    if (Component* c = ref.get(); c && c->runnable_) fn(*c);
  }
}

void World::Suspend(double seconds) {
  if (!(seconds >= 0) || !std::isfinite(seconds)) {
    throw std::invalid_argument("World::Suspend: the time away must be a finite, non-negative number");
  }
  if (inFrame_) throw std::logic_error("World::Suspend: called during a frame");
  // Only real time moves. After Suspend(3600) the default clock is an hour later, while time_ and
  // the fixed steps stand where they were.
  realTime_ += seconds;
}

void World::SetPaused(bool paused) {
  Scope scope(*this);
  PrefsBatch batch(*this);
  ForEachRunnable([&](Component& c) {
    CallHook(c, "OnApplicationPause", [paused](Component& comp) { comp.OnApplicationPause(paused); });
  });
}

void World::SetFocus(bool focused) {
  Scope scope(*this);
  PrefsBatch batch(*this);
  ForEachRunnable([&](Component& c) {
    CallHook(c, "OnApplicationFocus", [focused](Component& comp) { comp.OnApplicationFocus(focused); });
  });
}

void World::Quit() {
  if (quit_) return;
  // Asked for in a frame, the quit runs at that Step's end; asked for in a hook outside one, it
  // waits for the end of the next Step.
  if (inFrame_ || hookDepth_ > 0) {
    quitPending_ = true;
    return;
  }
  quitPending_ = false;
  Scope scope(*this);
  PrefsBatch batch(*this);
  application_.quitRequested = true;
  ForEachRunnable(
      [&](Component& c) { CallHook(c, "OnApplicationQuit", [](Component& comp) { comp.OnApplicationQuit(); }); });
  // Every object goes, with its OnDisable and OnDestroy hooks, as at the end of a frame.
  for (const auto& go : objects_) {
    // Roots are enough, since DestroyNow takes the children along. Persistent objects and
    // templates are included, unlike in a scene load.
    if (!go->parent_ && !go->destroyed_) destroyQueue_.emplace_back(go.get());
  }
  ProcessDestroyQueue();
  quit_ = true;
}

// --- Objects ----------------------------------------------------------------------------------

void World::Register(Object& object) {
  object.world_ = this;
  object.id_ = nextId_++;
}

GameObject* World::CreateGameObject(std::string name) {
  std::unique_ptr<GameObject> go(new GameObject(std::move(name)));
  Register(*go);
  objects_.push_back(std::move(go));
  // The pointer stays valid while objects_ grows, because the vector holds owners and not the
  // objects themselves. It ends when CompactLists frees the object.
  return objects_.back().get();
}

GameObject* World::CreateTemplate(std::string name) {
  GameObject* go = CreateGameObject(std::move(name));
  go->scene_ = SceneKind::Template;
  go->activeInHierarchy_ = false;
  return go;
}

// Each list keeps the order of registration, which is therefore the order of the calls. Entries
// stay while a component is disabled; ticking_ makes the run skip them.
void World::RegisterComponent(Component& c) {
  if (c.gameObject_->scene() == SceneKind::Template) return;  // never updated
  if (c.type_->fixedUpdate) fixedList_.items.push_back({&c, c.type_->fixedUpdate});
  if (c.type_->update) updateList_.items.push_back({&c, c.type_->update});
  if (c.type_->lateUpdate) lateList_.items.push_back({&c, c.type_->lateUpdate});
}

void World::Wake(Component& c) {
  if (c.awoken_) return;
  // Set before the hook so that a nested Wake from inside Awake returns at once and Awake runs a
  // single time.
  c.awoken_ = true;
  CallHook(c, "Awake", [](Component& comp) { comp.Awake(); });
  RefreshRunnable(c);
}

void World::RefreshRunnable(Component& c) {
  // The one place where a live component's runnable state is worked out from its causes. Call it
  // after changing any of them; it does nothing when the result is unchanged, so OnEnable and
  // OnDisable come in alternation.
  const bool should = c.enabled_ && c.awoken_ && !c.destroyed_ && c.gameObject_->activeInHierarchy_;
  if (should == c.runnable_) return;
  c.runnable_ = should;
  c.ticking_ = should && c.started_;
  if (should) {
    CallHook(c, "OnEnable", [](Component& comp) { comp.OnEnable(); });
    // OnEnable may have disabled the component again, hence the second look at runnable_.
    // startQueued_ prevents a second entry when a component is switched off and on before its
    // first Start.
    if (!c.started_ && !c.startQueued_ && c.runnable_) {
      c.startQueued_ = true;
      startQueue_.emplace_back(&c);
    }
  } else {
    CallHook(c, "OnDisable", [](Component& comp) { comp.OnDisable(); });
  }
}

void World::RefreshHierarchy(GameObject& go, bool parentActive) {
  const bool active = parentActive && go.activeSelf_ && go.scene() != SceneKind::Template;
  if (active == go.activeInHierarchy_) return;
  go.activeInHierarchy_ = active;
  for (size_t i = 0; i < go.components_.size(); ++i) {
    Component& c = *go.components_[i];
    if (c.destroyed_) continue;
    if (active && !c.awoken_) {
      Wake(c);
    } else {
      RefreshRunnable(c);
    }
    // Deactivating an object stops its components' tasks. Disabling a single component goes
    // through RefreshRunnable alone, which leaves its tasks running.
    if (!active) CancelTasksOf(c);
  }
  // Passes the stored flag and not the local one, because a hook above may have switched this
  // object again in the meantime.
  for (size_t i = 0; i < go.children_.size(); ++i) RefreshHierarchy(*go.children_[i], go.activeInHierarchy_);
}

void World::CancelTasksOf(Component& c) {
  if (!c.extras_ || c.extras_->tasks.empty()) return;
  // Works on a copy, since stopping a task may change the component's own list.
  const std::vector<unsigned long long> ids = c.extras_->tasks;
  for (unsigned long long id : ids) scheduler_->Stop(id);
}

GameObject* World::Instantiate(const GameObject& original, GameObject* parent) {
  // The whole tree is built inactive and woken afterwards, so an Awake finds all the copied
  // components and children in place.
  GameObject* clone = CloneInto(original, parent, SceneKind::Active);
  RefreshHierarchy(*clone, parent ? parent->activeInHierarchy_ : true);
  return clone;
}

GameObject* World::CloneInto(const GameObject& original, GameObject* parent, SceneKind scene) {
  GameObject* go = CreateGameObject(original.name_);
  go->activeSelf_ = original.activeSelf_;
  go->activeInHierarchy_ = false;  // woken by the caller's RefreshHierarchy once complete
  go->scene_ = scene;
  if (parent) {
    go->parent_ = parent;
    parent->children_.push_back(go);
  }
  for (const auto& c : original.components_) {
    if (c->destroyed_) continue;
    Component* copy = c->type_->clone(*c);
    if (!copy) {
      throw std::logic_error(std::string("Instantiate: a ") + c->type_->name + " cannot be copied");
    }
    go->Adopt(std::unique_ptr<Component>(copy), *c->type_, [](Component&) {});
  }
  for (const GameObject* child : original.children_) {
    if (!child->destroyed_) CloneInto(*child, go, scene);
  }
  return go;
}

void World::Destroy(Object* object) {
  if (!object || object->destroyed_ || object->destroyPending_) return;
  // Repeated calls queue an object once. Until the queue is processed it stays in place, and its
  // hooks go on running.
  object->destroyPending_ = true;
  destroyQueue_.emplace_back(object);
}

void World::DontDestroyOnLoad(GameObject* object) {
  if (!object) return;
  // Survival is decided for the whole tree, so asking for a child keeps its root and everything
  // under it. A template stays a template.
  GameObject* top = object->root();
  if (top->scene_ == SceneKind::Active) top->scene_ = SceneKind::Persistent;
}

void World::DestroyComponentNow(Component& c) {
  if (c.destroyed_) return;
  if (c.runnable_) {
    c.runnable_ = c.ticking_ = false;
    CallHook(c, "OnDisable", [](Component& comp) { comp.OnDisable(); });
  }
  CancelTasksOf(c);
  // A component that never had its Awake gets no OnDestroy either.
  if (c.awoken_) CallHook(c, "OnDestroy", [](Component& comp) { comp.OnDestroy(); });
  // Runs a second time for tasks that OnDestroy itself has started.
  CancelTasksOf(c);
  c.destroyed_ = true;
  // Marked dead only after the hooks, so references to the component can still be followed while
  // OnDisable and OnDestroy run.
  if (c.liveness_) c.liveness_->alive = false;
  fixedList_.dirty = updateList_.dirty = lateList_.dirty = true;
}

void World::DestroyNow(GameObject& root) {
  if (root.destroyed_) return;
  // Lists the tree level by level, parents before children: a root A with children B and C, and D
  // under B, gives A, B, C, D.
  std::vector<GameObject*> doomed{&root};
  for (size_t i = 0; i < doomed.size(); ++i) {
    for (GameObject* child : doomed[i]->children_) doomed.push_back(child);
  }
  // Every component in the tree is disabled before the first OnDestroy, so no OnDestroy runs
  // beside a sibling or child that is still enabled from before.
  for (GameObject* go : doomed) {
    for (size_t i = 0; i < go->components_.size(); ++i) {
      Component& c = *go->components_[i];
      if (c.runnable_) {
        c.runnable_ = c.ticking_ = false;
        CallHook(c, "OnDisable", [](Component& comp) { comp.OnDisable(); });
      }
    }
  }
  for (GameObject* go : doomed) {
    for (size_t i = 0; i < go->components_.size(); ++i) DestroyComponentNow(*go->components_[i]);
    go->destroyed_ = true;
    go->activeInHierarchy_ = false;
    if (go->liveness_) go->liveness_->alive = false;
  }
  // Only the root is unlinked, because its parent lives on. Links inside the tree can stay, as its
  // objects are freed together.
  if (root.parent_) {
    std::erase(root.parent_->children_, &root);
    root.parent_ = nullptr;
  }
}

void World::ProcessDestroyQueue() {
  if (destroyQueue_.empty()) return;
  // OnDestroy hooks may destroy more; keep going until nothing is left.
  while (!destroyQueue_.empty()) {
    std::vector<Ref<Object>> batch;
    // Takes the queue away first: a Destroy called by a hook then appends to the emptied member
    // and not to the vector being walked.
    batch.swap(destroyQueue_);
    for (auto& ref : batch) {
      Object* o = ref.get();
      // Already gone, for example a child queued after the parent that took it along.
      if (!o) continue;
      if (auto* go = dynamic_cast<GameObject*>(o)) {
        DestroyNow(*go);
      } else if (auto* c = dynamic_cast<Component*>(o)) {
        DestroyComponentNow(*c);
      }
    }
  }
  CompactLists();
}

void World::CompactLists() {
  // Hook lists first, while the destroyed components' memory is still there to be read.
  for (HookList* list : {&fixedList_, &updateList_, &lateList_}) {
    if (!list->dirty) continue;
    std::erase_if(list->items, [](const HookEntry& e) { return e.component->destroyed_; });
    list->dirty = false;
  }
  // Memory is freed here, so raw pointers to destroyed objects and components must not be used
  // past this point.
  for (auto& go : objects_) {
    std::erase_if(go->components_, [](const std::unique_ptr<Component>& c) { return c->destroyed_; });
  }
  std::erase_if(objects_, [](const std::unique_ptr<GameObject>& go) { return go->destroyed_; });
}

GameObject* World::Find(std::string_view name) const {
  for (const auto& go : objects_) {
    // The earliest created match wins. Templates are never found, since they stay inactive.
    if (!go->destroyed_ && go->activeInHierarchy_ && go->name_ == name) return go.get();
  }
  return nullptr;
}

void World::CollectComponents(const std::function<void(Component&)>& fn, bool includeInactive,
                              bool includeTemplates) const {
  for (size_t i = 0; i < objects_.size(); ++i) {
    const GameObject& go = *objects_[i];
    if (go.destroyed_) continue;
    if (!includeTemplates && go.scene() == SceneKind::Template) continue;
    if (!includeInactive && !go.activeInHierarchy_) continue;
    for (const auto& c : go.components_) {
      if (!c->destroyed_) fn(*c);
    }
  }
}

bool World::SendMessageTo(std::string_view objectName, std::string_view method, const std::string& arg) {
  GameObject* go = Find(objectName);
  if (!go) {
    log_.Error("SendMessage " + std::string(method) + ": no object named '" + std::string(objectName) + "'");
    return false;
  }
  return go->SendMessage(method, arg);
}

// --- Scenes -----------------------------------------------------------------------------------

void World::RegisterScene(std::string name, std::function<void(World&)> build) {
  // Registering a name again replaces its builder.
  scenes_[std::move(name)] = std::move(build);
}

void World::LoadScene(const std::string& name) {
  if (inFrame_ || hookDepth_ > 0) {
    // One request is kept: after LoadScene("A") and LoadScene("B") in the same frame, only B is
    // loaded.
    pendingScene_ = name;
    scenePending_ = true;
  } else {
    Scope scope(*this);
    PrefsBatch batch(*this);
    LoadSceneNow(name);
  }
}

void World::LoadSceneNow(const std::string& name) {
  auto it = scenes_.find(name);
  if (it == scenes_.end()) {
    // An unknown name leaves the current scene untouched, because nothing has been queued for
    // destruction yet.
    log_.Error("Scene '" + name + "' couldn't be loaded because it has not been registered");
    return;
  }
  for (const auto& go : objects_) {
    if (!go->parent_ && !go->destroyed_ && go->scene_ == SceneKind::Active) destroyQueue_.emplace_back(go.get());
  }
  // The old scene is gone before the builder runs, and its OnDestroy hooks still see the old name
  // in activeScene_.
  ProcessDestroyQueue();
  activeScene_ = name;
  const auto build = it->second;  // the builder may register scenes
  build(*this);
  sceneLoaded.Invoke(name);
}

std::vector<GameObject*> World::ActiveSceneRoots() const {
  std::vector<GameObject*> roots;
  for (const auto& go : objects_) {
    if (!go->parent_ && !go->destroyed_ && go->scene_ == SceneKind::Active) roots.push_back(go.get());
  }
  return roots;
}

void World::SetScreen(const Screen& screen) {
  screen_ = screen;
  Scope scope(*this);
  // Scalers on inactive objects and templates are refreshed too. The new screen is stored first
  // because Refresh lays out for the World's current one.
  for (CanvasScaler* scaler : FindObjectsOfTypeAll<CanvasScaler>()) scaler->Refresh();
}

// --- Tasks ------------------------------------------------------------------------------------

TaskHandle World::StartTask(Component& host, Task task) { return scheduler_->Start(host, std::move(task)); }

void World::StopTask(TaskHandle handle) { scheduler_->Stop(handle.id); }

size_t World::runningTaskCount() const { return scheduler_->count(); }

std::vector<Component*> World::updatedComponents() const {
  std::vector<Component*> out;
  for (const HookEntry& e : updateList_.items) {
    // Uses the same test as RunHookList. A component still waiting for its Start is not listed,
    // although the next frame may start it and then update it.
    if (e.component && e.component->ticking_) out.push_back(e.component);
  }
  return out;
}

}  // namespace engine
