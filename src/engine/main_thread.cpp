/*
 * Carries functions from other threads to the thread that made the queue. Post appends under the
 * mutex, or straight to postedByDrain when a running drain posts. DrainQueued takes the whole
 * queue in one swap and runs it unlocked. Close clears `open` under the same mutex, so a queued
 * post is either dropped there or refused afterwards.
 */
#include "engine/main_thread.h"

#include <exception>
#include <string>
#include <utility>

#include "engine/log.h"

namespace engine {

bool MainThread::Post(std::function<void()> fn) const {
  const std::shared_ptr<detail::MainThreadState> state = state_.lock();
  if (!state) return false;
  // The thread is compared first because `draining` is a plain bool that belongs to the World's
  // thread; the short circuit keeps other threads from reading it.
  if (state->thread == std::this_thread::get_id() && state->draining) {
    state->postedByDrain.push_back(std::move(fn));
    return true;
  }
  {
    std::lock_guard lock(state->mutex);
    if (state->open) {
      state->queued.push_back(std::move(fn));
      // Mirrors the queue's size so that Drain and size() can read it without taking the mutex.
      state->count.store(state->queued.size(), std::memory_order_release);
      return true;
    }
  }
  // Refused: `fn` and its captures go here, outside the lock.
  return false;
}

bool MainThread::IsCurrent() const {
  const std::shared_ptr<detail::MainThreadState> state = state_.lock();
  return state && state->thread == std::this_thread::get_id();
}

void MainThread::RunOrPost(std::function<void()> fn) const {
  if (IsCurrent()) {
    fn();
  } else {
    Post(std::move(fn));
  }
}

MainThreadQueue::MainThreadQueue() : state_(std::make_shared<detail::MainThreadState>()) {
  state_->thread = std::this_thread::get_id();
}

MainThreadQueue::~MainThreadQueue() { Close(); }

namespace {
void RunGuarded(std::function<void()>& fn, Log& log) {
  try {
    fn();
  } catch (const std::exception& e) {
    log.Error(std::string("Exception in a function posted to the main thread: ") + e.what());
  } catch (...) {
    log.Error("Exception in a function posted to the main thread");
  }
}
}  // namespace

void MainThreadQueue::DrainQueued(Log& log) {
  detail::MainThreadState& state = *state_;
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(state.mutex);
    // Emptying the queue here lets the functions run without the mutex, and posts from other
    // threads wait for the next drain.
    batch.swap(state.queued);
    state.count.store(0, std::memory_order_release);
  }
  state.draining = true;
  for (std::function<void()>& fn : batch) RunGuarded(fn, log);
  while (!state.postedByDrain.empty()) {
    // Taken out before running, since a running function may push to postedByDrain and invalidate
    // the iteration.
    std::vector<std::function<void()>> more = std::exchange(state.postedByDrain, {});
    for (std::function<void()>& fn : more) RunGuarded(fn, log);
  }
  state.draining = false;
}

void MainThreadQueue::Close() {
  // Declared outside the locked scope so that captures are destroyed after the unlock; a
  // destructor among them may call Post.
  std::vector<std::function<void()>> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->open = false;
    dropped.swap(state_->queued);
    state_->count.store(0, std::memory_order_release);
  }
  state_->postedByDrain.clear();
}

}  // namespace engine
