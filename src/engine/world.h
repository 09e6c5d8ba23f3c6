#pragma once
// The World is one app process: its scene objects and components, its clocks, its resumable
// tasks, its preference store, log, settings assets, input and application facts, and every
// piece of process-wide state of the system (Statics<T>). Several worlds may exist side by side
// in one process; code reaches "its" world through World::Current(), which the World sets for
// the thread that drives it.
//
// Frame order (Step):
//   1. time advances (game time by dt * timeScale, real time by dt); frame count + 1
//   2. Start of components that have not started
//   3. fixed steps: FixedUpdate hooks, then tasks waiting for the fixed step, once per elapsed
//      fixed interval of game time (a frame with no FixedUpdate hook and no such task skips
//      them in one move); then Start of components made during them
//   4. Update hooks, then the functions posted to the main-thread queue (engine/main_thread.h)
//   5. tasks: next-frame waits, then game-time timers, real-time timers, WaitUntil predicates
//   6. LateUpdate hooks
//   7. end-of-frame waits
//   8. deferred destruction, then a pending scene load
//   9. the preference store commits what the frame changed (PlayerPrefs: batches)
// Objects and components made during a frame join the iteration at a defined point: they are
// woken at once and get their first Start at the next frame's start phase.

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/application.h"
#include "engine/component.h"
#include "engine/culture.h"
#include "engine/date_time.h"
#include "engine/game_object.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/main_thread.h"
#include "engine/prefs.h"
#include "engine/resources.h"
#include "engine/screen.h"
#include "engine/task.h"

namespace platform {
class Platform;
}

namespace engine {

namespace detail {
class Scheduler;
template <class S>
const void* StaticsKey() {
  static const char key = 0;
  return &key;
}
}  // namespace detail

struct WorldOptions {
  // Defaults to an in-memory store.
  std::unique_ptr<PrefsBackend> prefs;
  // Defaults to a clock that starts at `clockStart` and advances with the World's real time.
  std::unique_ptr<DeviceClock> clock;
  DateTime clockStart = DateTime::FromCivil(2026, 1, 1, 9, 0, 0);
  int64_t localOffsetSeconds = 0;
  // Not owned; may be null for a world that needs no platform service.
  platform::Platform* platform = nullptr;
  uint64_t seed = 1;
};

class World {
 public:
  explicit World(WorldOptions options = {});
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // The calling thread's current world, or null. A World is current on the thread that made it
  // from when it is made until another one is made there, and while a Scope or a Step of it
  // runs; when the current world is destroyed, the newest other world made on the thread and
  // still alive becomes current. Destroy a World on the thread that made it.
  static World* Current();
  class Scope {
   public:
    explicit Scope(World& world);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    World* previous_;
  };

  // --- Services of the process -------------------------------------------------------------
  // The host's platform services, or an empty set whose accessors raise. Defined by the platform
  // layer (platform/platform.cpp), which the engine knows only by name: include
  // "platform/platform.h" to call it.
  platform::Platform& platform();
  Application& application() { return application_; }
  Culture& culture() { return culture_; }
  PlayerPrefs& prefs() { return prefs_; }
  Log& log() { return log_; }
  Resources& resources() { return resources_; }
  Input& input() { return input_; }
  const Screen& screen() const { return screen_; }
  // Direct edits reach the cameras at once but lay no canvas out again: a host reports a change
  // with SetScreen.
  Screen& screen() { return screen_; }
  // The host reports a new screen (a rotation, a resize, another safe area): every canvas scaler
  // lays its canvas out again at once; cameras read the screen whenever they are asked.
  void SetScreen(const Screen& screen);
  DeviceClock& clock() { return *clock_; }
  std::mt19937_64& random() { return random_; }
  // The handle other threads post main-thread work through (engine/main_thread.h). Taken on
  // any thread while the World exists; posting through it after the World has ended does
  // nothing.
  MainThread mainThread() const { return mainQueue_.handle(); }

  // One instance of S per World, made on first use and destroyed with the World (after all
  // objects). This is where process-wide ("static") state of the system lives.
  template <class S>
  S& Statics();

  // --- Time ------------------------------------------------------------------------------------
  double time() const { return time_; }              // game time since start
  double deltaTime() const { return deltaTime_; }    // game time of this frame
  double unscaledTime() const { return realTime_; }  // real time since start
  double unscaledDeltaTime() const { return realDelta_; }
  double realtimeSinceStartup() const { return realTime_; }
  double fixedDeltaTime() const { return fixedDeltaTime_; }
  // 0 turns the fixed steps off.
  void set_fixedDeltaTime(double seconds) { fixedDeltaTime_ = seconds < 0 ? 0 : seconds; }
  double timeScale() const { return timeScale_; }
  void set_timeScale(double scale) { timeScale_ = scale < 0 ? 0 : scale; }
  int64_t frameCount() const { return frameCount_; }
  int targetFrameRate() const { return targetFrameRate_; }
  void set_targetFrameRate(int fps) { targetFrameRate_ = fps; }
  bool inFixedStep() const { return inFixedStep_; }

  // --- Driving ---------------------------------------------------------------------------------
  static constexpr double kDefaultFrame = 1.0 / 60.0;
  // Runs one frame whose real length is `realDelta` seconds.
  void Step(double realDelta = kDefaultFrame);
  void RunFrames(int64_t frames, double realDelta = kDefaultFrame);
  // Runs frames of `realDelta` until at least `seconds` of real time have passed.
  void StepSeconds(double seconds, double realDelta = kDefaultFrame);
  // The app is suspended in the background for `seconds`: real time and the device clock move on,
  // no frame runs (the host calls it between SetPaused(true) and SetPaused(false)). Waits that
  // fall due meanwhile end in the next frame.
  void Suspend(double seconds);
  // Forwarded from the host to every active, enabled component. What the hooks change in the
  // preference store is committed before these return, so that a value written when the app goes
  // to the background is kept when the system then ends it there.
  void SetPaused(bool paused);
  void SetFocus(bool focused);
  // The app quits: OnApplicationQuit on every active component, then every object is destroyed
  // with its hooks, then the preference store commits. Later Steps do nothing. Asked for during a
  // frame or a hook, the quit happens at the end of the frame. Ending the process without Quit (the
  // system killing it) is destroying the World: no hooks run then, and nothing more is committed.
  void Quit();
  bool hasQuit() const { return quit_; }
  // A batch of the preference store (PlayerPrefs) around a frame or a host call: the outermost one
  // commits at its end and logs a failed commit (once, until a commit succeeds again). The World
  // holds one in Step and in the calls above; a host that calls into the app between frames (input
  // it delivers itself) holds one around that call, so that its changes are committed together.
  class PrefsBatch {
   public:
    explicit PrefsBatch(World& world);
    ~PrefsBatch();
    PrefsBatch(const PrefsBatch&) = delete;
    PrefsBatch& operator=(const PrefsBatch&) = delete;

   private:
    World& world_;
  };

  // --- Objects ---------------------------------------------------------------------------------
  GameObject* CreateGameObject(std::string name);
  // An inactive object held in memory, outside every scene: found by FindObjectsOfTypeAll and
  // cloned by Instantiate.
  GameObject* CreateTemplate(std::string name);
  // Clones `original` with its children and components into the active scene (under `parent`
  // when given). The clone is active when the original is active itself.
  GameObject* Instantiate(const GameObject& original, GameObject* parent = nullptr);
  // Destroys an object (with its children) or a component at the end of this frame.
  void Destroy(Object* object);
  void Destroy(const Ref<GameObject>& object) { Destroy(object.get()); }
  void DontDestroyOnLoad(GameObject* object);

  // First active object named `name` in the loaded scenes.
  GameObject* Find(std::string_view name) const;
  // First component of type T on an object of the loaded scenes (active objects and enabled or
  // not, unless includeInactive).
  template <class T>
  T* FindObjectOfType(bool includeInactive = false) const;
  template <class T>
  std::vector<T*> FindObjectsOfType(bool includeInactive = false) const;
  // Every component of type T, inactive objects and templates included.
  template <class T>
  std::vector<T*> FindObjectsOfTypeAll() const;
  // Sends a message by name to the first active object named `objectName`; false if there is
  // no such object or no receiver.
  bool SendMessageTo(std::string_view objectName, std::string_view method, const std::string& arg);

  // --- Scenes ----------------------------------------------------------------------------------
  void RegisterScene(std::string name, std::function<void(World&)> build);
  // Outside a frame the scene loads at once; inside one, at the end of the frame. Loading
  // destroys the objects of the active scene (not the persistent ones) and builds the new one.
  void LoadScene(const std::string& name);
  const std::string& activeSceneName() const { return activeScene_; }
  // The root objects of the active scene (not those that survive scene loads), in creation order.
  std::vector<GameObject*> ActiveSceneRoots() const;
  // Raised with the scene's name once a scene load has built its objects.
  OwnedEvent<World, const std::string&> sceneLoaded;

  // --- Tasks (used by Component) ----------------------------------------------------------------
  TaskHandle StartTask(Component& host, Task task);
  void StopTask(TaskHandle handle);
  size_t runningTaskCount() const;
  // The components whose Update the next frame calls, in call order (benchmarks, diagnostics).
  std::vector<Component*> updatedComponents() const;

 private:
  friend class Component;
  friend class GameObject;
  friend void detail::ParkCurrentTask(std::coroutine_handle<>, detail::WaitKind, double, const std::function<bool()>*);

  struct StaticsSlot {
    const void* key;
    std::unique_ptr<void, void (*)(void*)> value;
  };

  // Hook lists: components whose type overrides the hook. Entries of destroyed components are
  // nulled and compacted at the end of the frame.
  struct HookEntry {
    Component* component;
    ComponentTypeInfo::Hook call;
  };
  struct HookList {
    std::vector<HookEntry> items;
    bool dirty = false;
  };

  void Register(Object& object);
  void RegisterComponent(Component& c);
  void RefreshRunnable(Component& c);
  void RefreshHierarchy(GameObject& go, bool parentActive);
  void Wake(Component& c);
  template <class Hook>
  void CallHook(Component& c, const char* hookName, Hook&& hook);
  void RunHookList(HookList& list, const char* hookName);
  void RunStarts();
  void RunFixedSteps();
  void DestroyNow(GameObject& go);
  void DestroyComponentNow(Component& c);
  void ProcessDestroyQueue();
  void CompactLists();
  void CancelTasksOf(Component& c);
  void ForEachRunnable(const std::function<void(Component&)>& fn);
  void LoadSceneNow(const std::string& name);
  GameObject* CloneInto(const GameObject& original, GameObject* parent, SceneKind scene);
  void CollectComponents(const std::function<void(Component&)>& fn, bool includeInactive, bool includeTemplates) const;

  Application application_;
  Culture culture_;
  PlayerPrefs prefs_;
  Log log_;
  Resources resources_;
  Input input_;
  Screen screen_;
  std::unique_ptr<DeviceClock> clock_;
  MainThreadQueue mainQueue_;
  platform::Platform* platform_;
  std::mt19937_64 random_;

  double time_ = 0;
  double deltaTime_ = 0;
  double realTime_ = 0;
  double realDelta_ = 0;
  double fixedTime_ = 0;
  double fixedDeltaTime_ = 0.02;
  double timeScale_ = 1;
  int64_t frameCount_ = 0;
  int targetFrameRate_ = -1;
  bool inFrame_ = false;
  bool inFixedStep_ = false;
  bool quit_ = false;
  bool quitPending_ = false;
  bool tearingDown_ = false;
  bool prefsCommitFailing_ = false;
  int hookDepth_ = 0;  // > 0 while a hook runs: structural work waits for the end of the frame

  int nextId_ = 1;
  std::vector<std::unique_ptr<GameObject>> objects_;
  HookList fixedList_;
  HookList updateList_;
  HookList lateList_;
  std::vector<Ref<Component>> startQueue_;
  std::vector<Ref<Object>> destroyQueue_;
  std::unordered_map<std::string, std::function<void(World&)>> scenes_;
  std::string activeScene_;
  std::string pendingScene_;
  bool scenePending_ = false;

  std::unique_ptr<detail::Scheduler> scheduler_;
  std::vector<StaticsSlot> statics_;
};

template <class S>
S& World::Statics() {
  const void* key = detail::StaticsKey<S>();
  for (auto& slot : statics_) {
    if (slot.key == key) return *static_cast<S*>(slot.value.get());
  }
  statics_.push_back({key, {new S(), [](void* p) { delete static_cast<S*>(p); }}});
  return *static_cast<S*>(statics_.back().value.get());
}

template <class T>
T* World::FindObjectOfType(bool includeInactive) const {
  T* found = nullptr;
  CollectComponents(
      [&](Component& c) {
        if (!found) found = dynamic_cast<T*>(&c);
      },
      includeInactive, false);
  return found;
}

template <class T>
std::vector<T*> World::FindObjectsOfType(bool includeInactive) const {
  std::vector<T*> found;
  CollectComponents(
      [&](Component& c) {
        if (auto* t = dynamic_cast<T*>(&c)) found.push_back(t);
      },
      includeInactive, false);
  return found;
}

template <class T>
std::vector<T*> World::FindObjectsOfTypeAll() const {
  std::vector<T*> found;
  CollectComponents(
      [&](Component& c) {
        if (auto* t = dynamic_cast<T*>(&c)) found.push_back(t);
      },
      true, true);
  return found;
}

// The current world's clock values, for code that reads time the engine's usual way.
namespace Time {
inline double time() { return World::Current()->time(); }
inline double deltaTime() { return World::Current()->deltaTime(); }
inline double unscaledTime() { return World::Current()->unscaledTime(); }
inline double unscaledDeltaTime() { return World::Current()->unscaledDeltaTime(); }
inline double realtimeSinceStartup() { return World::Current()->realtimeSinceStartup(); }
inline double timeScale() { return World::Current()->timeScale(); }
inline int64_t frameCount() { return World::Current()->frameCount(); }
}  // namespace Time

}  // namespace engine
