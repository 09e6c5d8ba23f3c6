#pragma once
// Multicast event. Handlers are called synchronously, in subscription order, on the thread that
// invokes the event. Add and Remove may be called from any thread and from inside a handler: the
// handler list is copy-on-write and only the pointer to it is exchanged, under a lock held for
// that exchange alone, so an Invoke that is running keeps calling the list it started with and
// never holds the lock while a handler runs. Late subscribers are not replayed.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace engine {

// Names one subscription; removing it removes exactly what was added. Zero is no subscription.
struct EventToken {
  uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  friend bool operator==(EventToken, EventToken) = default;
};

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  Event() : handlers_(std::make_shared<const List>()) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  EventToken Add(Handler handler) {
    const EventToken token{next_id_.fetch_add(1, std::memory_order_relaxed)};
    // Made once: the edit below may run again when another thread changed the list meanwhile.
    auto shared = std::make_shared<Handler>(std::move(handler));
    Update([&](List& list) { list.push_back({token.id, shared}); });
    return token;
  }

  // Returns whether the subscription was still there.
  bool Remove(EventToken token) {
    bool removed = false;
    Update([&](List& list) {
      removed = false;
      for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->id == token.id) {
          list.erase(it);
          removed = true;
          break;
        }
      }
    });
    return removed;
  }

  void Clear() {
    Update([](List& list) { list.clear(); });
  }

  template <class... CallArgs>
  void Invoke(CallArgs&&... args) const {
    const std::shared_ptr<const List> list = Snapshot();
    for (const Entry& entry : *list) (*entry.handler)(args...);
  }

  bool empty() const { return Snapshot()->empty(); }
  size_t size() const { return Snapshot()->size(); }

 private:
  struct Entry {
    uint64_t id;
    std::shared_ptr<Handler> handler;
  };
  using List = std::vector<Entry>;

  std::shared_ptr<const List> Snapshot() const {
    std::lock_guard lock(mutex_);
    return handlers_;
  }

  // Edits a copy and swaps it in if nobody else swapped meanwhile; otherwise edits afresh. The
  // edit itself runs outside the lock.
  template <class Edit>
  void Update(Edit&& edit) {
    for (;;) {
      std::shared_ptr<const List> current = Snapshot();
      auto next = std::make_shared<List>(*current);
      edit(*next);
      std::lock_guard lock(mutex_);
      if (handlers_ == current) {
        handlers_ = std::move(next);
        return;
      }
    }
  }

  mutable std::mutex mutex_;
  std::shared_ptr<const List> handlers_;
  std::atomic<uint64_t> next_id_{1};
};

// Removes its subscription when it goes out of scope.
template <class... Args>
class ScopedSubscription {
 public:
  ScopedSubscription() = default;
  ScopedSubscription(Event<Args...>& event, typename Event<Args...>::Handler handler)
      : event_(&event), token_(event.Add(std::move(handler))) {}
  ScopedSubscription(ScopedSubscription&& other) noexcept
      : event_(std::exchange(other.event_, nullptr)), token_(std::exchange(other.token_, {})) {}
  ScopedSubscription& operator=(ScopedSubscription&& other) noexcept {
    if (this != &other) {
      Reset();
      event_ = std::exchange(other.event_, nullptr);
      token_ = std::exchange(other.token_, {});
    }
    return *this;
  }
  ~ScopedSubscription() { Reset(); }

  void Reset() {
    if (event_ && token_) event_->Remove(token_);
    event_ = nullptr;
    token_ = {};
  }

 private:
  Event<Args...>* event_ = nullptr;
  EventToken token_;
};

}  // namespace engine
