#pragma once
// Multicast events with owners and connections.
//
// An event is raised by its owner only; everybody else subscribes. Subscribe returns a Connection,
// a move-only object that ends the subscription when it is destroyed (or Disconnect is called),
// and that stays safe when the event has gone first. A component keeps its connections as
// members, so that nothing it subscribed outlives it, also when its World ends without hooks.
//
//   Event<Args...>            the subscribe side: Subscribe, size, empty
//   Signal<Args...>           an event its holder raises (Invoke); the holder keeps it private
//                             and hands out the Event<Args...>& view
//   OwnedEvent<Owner, Args...>  a public member event that only Owner raises (Invoke), or a class
//                             derived from EventOwner<Owner> (Raise): platform interfaces whose
//                             implementations raise them
//
// Handlers are called synchronously, in subscription order, on the thread that raises the event.
// Subscribe and Disconnect may be called from any thread and from inside a handler: the handler
// list is copy-on-write: an edit copies it and swaps the copy in under a short lock that no
// handler ever runs under, so a raise that is running keeps calling the list it started with (a handler
// disconnected meanwhile may still be called once by it, and is kept alive until that call has
// returned) and never holds the lock while a handler runs. Late subscribers are not replayed.
// A handler that may be called on another thread must therefore not reach an object that can be
// destroyed meanwhile except through a guard of its own (see engine/main_thread.h).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace engine {

namespace detail {

class EventCoreBase {
 public:
  virtual ~EventCoreBase() = default;
  virtual void Disconnect(uint64_t id) = 0;
  virtual bool Has(uint64_t id) const = 0;
};

template <class... Args>
class EventCore final : public EventCoreBase {
 public:
  using Handler = std::function<void(Args...)>;

  EventCore() : handlers_(std::make_shared<const List>()) {}

  uint64_t Add(Handler handler) {
    const uint64_t id = next_id_.fetch_add(1, std::memory_order_relaxed);
    // Made once: the edit below may run again when another thread changed the list meanwhile.
    auto shared = std::make_shared<Handler>(std::move(handler));
    Update([&](List& list) { list.push_back({id, shared}); });
    return id;
  }

  void Disconnect(uint64_t id) override {
    Update([&](List& list) {
      for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->id == id) {
          list.erase(it);
          return;
        }
      }
    });
  }

  bool Has(uint64_t id) const override {
    const std::shared_ptr<const List> list = Snapshot();
    for (const Entry& entry : *list) {
      if (entry.id == id) return true;
    }
    return false;
  }

  template <class... CallArgs>
  void Invoke(CallArgs&&... args) const {
    if (count_.load(std::memory_order_acquire) == 0) return;
    const std::shared_ptr<const List> list = Snapshot();
    for (const Entry& entry : *list) (*entry.handler)(args...);
  }

  size_t size() const { return count_.load(std::memory_order_acquire); }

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

  // Edits a copy of the list and swaps it in, under the lock (the edit copies and erases entries
  // only). The list it replaced is released after the lock, since it may hold the last reference
  // to a handler and its captures.
  template <class Edit>
  void Update(Edit&& edit) {
    std::shared_ptr<const List> replaced;
    std::lock_guard lock(mutex_);
    auto next = std::make_shared<List>(*handlers_);
    edit(*next);
    count_.store(next->size(), std::memory_order_release);
    replaced = std::exchange(handlers_, std::move(next));
  }

  mutable std::mutex mutex_;
  std::shared_ptr<const List> handlers_;
  std::atomic<size_t> count_{0};
  std::atomic<uint64_t> next_id_{1};
};

}  // namespace detail

// One subscription. Ends it when destroyed; safe to destroy, move or disconnect after the event
// has gone. Any thread, but one thread at a time for one Connection.
class [[nodiscard]] Connection {
 public:
  Connection() = default;
  Connection(Connection&& other) noexcept : core_(std::move(other.core_)), id_(std::exchange(other.id_, 0)) {}
  Connection& operator=(Connection&& other) noexcept {
    if (this != &other) {
      Disconnect();
      core_ = std::move(other.core_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { Disconnect(); }

  void Disconnect() {
    if (std::shared_ptr<detail::EventCoreBase> core = core_.lock()) core->Disconnect(id_);
    core_.reset();
    id_ = 0;
  }
  // The event still exists and this subscription is in it.
  bool connected() const {
    std::shared_ptr<detail::EventCoreBase> core = core_.lock();
    return core && core->Has(id_);
  }

 private:
  template <class...>
  friend class Event;
  Connection(std::weak_ptr<detail::EventCoreBase> core, uint64_t id) : core_(std::move(core)), id_(id) {}

  std::weak_ptr<detail::EventCoreBase> core_;
  uint64_t id_ = 0;
};

// The subscribe side of an event.
template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  Connection Subscribe(Handler handler) {
    const uint64_t id = core_->Add(std::move(handler));
    return Connection(std::weak_ptr<detail::EventCoreBase>(core_), id);
  }

  bool empty() const { return core_->size() == 0; }
  size_t size() const { return core_->size(); }

 protected:
  Event() : core_(std::make_shared<detail::EventCore<Args...>>()) {}
  ~Event() = default;

  template <class... CallArgs>
  void Invoke(CallArgs&&... args) const {
    if (core_->size() == 0) return;
    // A raise that is running keeps the core (and so its list) even if the event goes meanwhile.
    const std::shared_ptr<detail::EventCore<Args...>> core = core_;
    core->Invoke(std::forward<CallArgs>(args)...);
  }

 private:
  std::shared_ptr<detail::EventCore<Args...>> core_;
};

// An event whose holder raises it. Keep it private and hand out `Event<Args...>&`.
template <class... Args>
class Signal final : public Event<Args...> {
 public:
  Signal() = default;
  using Event<Args...>::Invoke;
  Event<Args...>& event() { return *this; }
};

template <class Owner>
class EventOwner;

// A public member event that only Owner raises (with Invoke), or a class derived from
// EventOwner<Owner> (with Raise).
template <class Owner, class... Args>
class OwnedEvent final : public Event<Args...> {
 public:
  OwnedEvent() = default;

 private:
  friend Owner;
  friend class EventOwner<Owner>;
  using Event<Args...>::Invoke;
};

// Base of an interface whose implementations raise the events it declares as
// OwnedEvent<Owner, ...>.
template <class Owner>
class EventOwner {
 protected:
  template <class... Args, class... CallArgs>
  static void Raise(const OwnedEvent<Owner, Args...>& event, CallArgs&&... args) {
    event.Invoke(std::forward<CallArgs>(args)...);
  }
};

}  // namespace engine
