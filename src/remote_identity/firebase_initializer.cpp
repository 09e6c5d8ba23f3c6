/*
 * Drives the dependency check from a main-thread coroutine while the answers arrive on a platform
 * thread. WaitAndInit starts the first check and then polls once per frame; OnDependenciesChecked
 * leaves its result in atomics, which the loop turns into a delayed retry or the final event. Each
 * pending callback shares a Life, through which it learns whether the component still exists.
 */
#include "remote_identity/firebase_initializer.h"

#include <string>

#include "foundation/coroutines.h"
#include "platform/platform.h"

namespace {
constexpr float kRetryDelay = 3.0f;  // seconds of game time
}  // namespace

FirebaseInitializer::FirebaseInitializer() : life_(std::make_shared<Life>()) { life_->self = this; }

FirebaseInitializer::FirebaseInitializer(const FirebaseInitializer& other)
    : SingletonMono(other), retryCount(other.retryCount), life_(std::make_shared<Life>()) {
  // The copy needs its own Life: with a shared one, destroying either object would cut off the
  // other's callbacks. The check results are not copied, so the copy starts uninitialised.
  life_->self = this;
}

FirebaseInitializer::~FirebaseInitializer() {
  // Waits for a completion that is running now; later ones find nobody.
  std::lock_guard lock(life_->mutex);
  life_->self = nullptr;
}

void FirebaseInitializer::Start() { StartCoroutine(WaitAndInit()); }

engine::Task FirebaseInitializer::WaitAndInit() {
  co_await engine::NextFrame();
  co_await engine::NextFrame();
  _StartInit();
  while (!isFirebaseInitialized()) {
    // Reads and clears the request in one step, so one failed check schedules one retry.
    if (_retryRequested.exchange(false, std::memory_order_acq_rel)) {
      // The component may be destroyed during the delay, so the action holds a Ref and tests it
      // instead of capturing this.
      engine::Ref<FirebaseInitializer> self(this);
      Coroutines::ActionDelayed(
          [self] {
            if (FirebaseInitializer* initializer = self.get()) initializer->_StartInit();
          },
          kRetryDelay);
    }
    co_await engine::NextFrame();
  }
  onFirebaseInitialized.Invoke();
}

void FirebaseInitializer::_StartInit() {
  // Captures the shared Life, not this, so the mutex outlives the component for late answers.
  world().platform().analytics().CheckAndFixDependenciesAsync([life = life_](platform::DependencyStatus status) {
    std::lock_guard lock(life->mutex);
    if (life->self) life->self->OnDependenciesChecked(status);
  });
}

void FirebaseInitializer::OnDependenciesChecked(platform::DependencyStatus status) {
  // Stored before the flag, so a thread that sees the flag true also sees Available.
  _dependencyStatus.store(status, std::memory_order_release);
  if (status == platform::DependencyStatus::Available) {
    // Set before the event, so that a component which subscribes and then tests the flag cannot
    // miss readiness.
    _isFirebaseInitialized.store(true, std::memory_order_release);
    onFirebaseInitializedFirebaseThread.Invoke();
    return;
  }
  // No current World on this thread: write to this component's own.
  engine::Log& log = world().log();
  log.Error("Could not resolve all Firebase dependencies: " + platform::DependencyStatusName(status));
  log.Info("Retry in 3 seconds...");
  _retryRequested.store(true, std::memory_order_release);
}
