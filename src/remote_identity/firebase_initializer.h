#pragma once
// Start-up of the analytics platform. Two frames after it starts, the initializer asks the
// platform to check and repair its dependencies, and repeats the check every 3 seconds of game
// time until the platform reports them available. Then it tells two kinds of listeners, once:
//   onFirebaseInitializedFirebaseThread  on the platform thread on which the successful check
//                                        completed, right after isFirebaseInitialized became true;
//                                        its listeners must not touch engine objects
//   onFirebaseInitialized                on the main thread, in the task phase of the first frame
//                                        whose tasks see the platform ready
// The main-thread event may fire before, during or after the platform-thread listeners run. A
// listener added after an event fired is never called. Listeners are expected to subscribe when
// they start, which is before a check can complete.

#include <atomic>
#include <memory>
#include <mutex>

#include "foundation/singleton_mono.h"
#include "platform/analytics_platform.h"

class FirebaseInitializer : public SingletonMono<FirebaseInitializer> {
 public:
  FirebaseInitializer();
  FirebaseInitializer(const FirebaseInitializer& other);
  ~FirebaseInitializer() override;

  // True once a check has reported the dependencies available; never false again. Any thread.
  bool isFirebaseInitialized() const { return _isFirebaseInitialized.load(std::memory_order_acquire); }
  // The result of the last check; UnavailableOther until one has completed. Any thread.
  platform::DependencyStatus dependencyStatus() const { return _dependencyStatus.load(std::memory_order_acquire); }

  engine::OwnedEvent<FirebaseInitializer> onFirebaseInitialized;
  engine::OwnedEvent<FirebaseInitializer> onFirebaseInitializedFirebaseThread;

  int retryCount = 0;

  void Start() override;

 protected:
  // Asks the platform for one check. Main thread.
  void _StartInit();

 private:
  // What a completion on the platform thread may reach: the initializer while it exists.
  struct Life {
    std::mutex mutex;
    FirebaseInitializer* self = nullptr;
  };

  engine::Task WaitAndInit();
  // The check's completion; platform thread.
  void OnDependenciesChecked(platform::DependencyStatus status);

  std::atomic<platform::DependencyStatus> _dependencyStatus{platform::DependencyStatus::UnavailableOther};
  std::atomic<bool> _isFirebaseInitialized{false};
  // Set by a failed check's completion; the wait task schedules the retry on the main thread.
  std::atomic<bool> _retryRequested{false};
  std::shared_ptr<Life> life_;
};
