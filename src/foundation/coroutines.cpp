/*
 * Runs delayed actions and tasks on a HelperMono component, which CheckHelperMono looks up anew at
 * each call and creates when there is none. CoroutineExtended puts its task inside Wrapper, whose
 * local guard keeps _isRunning in step with the coroutine's life.
 */
#include "foundation/coroutines.h"

#include "foundation/helper_mono.h"

HelperMono& Coroutines::CheckHelperMono() {
  if (HelperMono* helper = HelperMono::instance()) return *helper;
  // The host was destroyed in this very frame: make a stand-in, which registers itself.
  engine::GameObject* go = engine::World::Current()->CreateGameObject("MonoHelper");
  return *go->AddComponent<HelperMono>();
}

// The action is taken by value, so it lives in the coroutine's frame until the wait is over.
engine::Task Coroutines::ActionDelayedTask(std::function<void()> action, float delay) {
  if (delay == 0.0f) {
    co_await engine::NextFrame();
  } else {
    co_await engine::WaitForSeconds(delay);
  }
  action();
}

void Coroutines::ActionDelayed(std::function<void()> action, float delay) {
  CheckHelperMono().StartCoroutine(ActionDelayedTask(std::move(action), delay));
}

engine::TaskHandle Coroutines::StartCoroutine(engine::Task coroutine) {
  return CheckHelperMono().StartCoroutine(std::move(coroutine));
}

void Coroutines::StopCoroutine(engine::TaskHandle coroutine) { CheckHelperMono().StopCoroutine(coroutine); }

engine::GameObject* Coroutines::Helper() { return CheckHelperMono().gameObject(); }

Coroutines::CoroutineExtended::CoroutineExtended(engine::Task enumerator, bool isRun)
    : _enumerator(std::move(enumerator)) {
  if (isRun) Start();
}

Coroutines::CoroutineExtended::~CoroutineExtended() {
  // A running wrapper holds a reference to _isRunning, so it has to end before this object does.
  // Without a World there is no host to ask.
  if (_isRunning && engine::World::Current()) Coroutines::StopCoroutine(_wrapper);
}

void Coroutines::CoroutineExtended::Start() {
  if (_isRunning) {
    engine::Debug::Log("Coroutine is running now! Can't start!");
    return;
  }
  // Moves the task out, which is why it can run only once. The first step runs inside this call,
  // so _isRunning is already up to date on return.
  _wrapper = Coroutines::StartCoroutine(Wrapper(std::move(_enumerator)));
}

engine::Task Coroutines::CoroutineExtended::Wrapper(engine::Task inner) {
  if (_isRunning) co_return;
  _isRunning = true;
  // Cleared however the wrapper ends: finished, failed, stopped, or its host gone.
  struct ClearOnExit {
    bool& flag;
    ~ClearOnExit() { flag = false; }
  } clear{_isRunning};
  co_await std::move(inner);
}

void Coroutines::CoroutineExtended::Stop() {
  if (!_isRunning) {
    engine::Debug::Log("Coroutine is not running! Can't stop!");
    return;
  }
  Coroutines::StopCoroutine(_wrapper);
  _isRunning = false;
  engine::Debug::Log("Coroutine stopped!");
}
