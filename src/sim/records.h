#pragma once
// What a fake keeps of what happened, for tests and reports: items are appended while recording
// is on, and nothing is kept while it is off (long runs switch it off for flat memory). An item
// added while recording is on may be completed later through its index (an answer arriving).
// Not synchronised: the fake guards it with its own lock.

#include <cstddef>
#include <utility>
#include <vector>

namespace sim {

template <class T>
class Records {
 public:
  using Index = size_t;
  static constexpr Index kNone = static_cast<Index>(-1);

  void SetRecording(bool on) { on_ = on; }
  bool recording() const { return on_; }

  // Appends `item`; its index, or kNone while recording is off.
  Index Add(T item) {
    if (!on_) return kNone;
    items_.push_back(std::move(item));
    return items_.size() - 1;
  }
  // The item at `index`; null for kNone.
  T* At(Index index) { return index == kNone ? nullptr : &items_[index]; }

  const std::vector<T>& all() const { return items_; }
  void Clear() { items_.clear(); }

 private:
  bool on_ = true;
  std::vector<T> items_;
};

}  // namespace sim
