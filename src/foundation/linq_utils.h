#pragma once
// Null-filtering sequence helpers. An element is empty when it compares equal to nullptr (raw
// and smart pointers, engine::Ref), or when it has no value (std::optional); other elements are
// never empty.

#include <concepts>
#include <ranges>
#include <type_traits>

class LinqUtils {
 public:
  template <class E>
  static bool IsNull(const E& e) {
    if constexpr (requires { e == nullptr; }) {
      return e == nullptr;
    } else if constexpr (requires { e.has_value(); }) {
      return !e.has_value();
    } else {
      return false;
    }
  }

  // True when every element is empty; true for an empty sequence.
  template <std::ranges::input_range Seq>
  static bool AllNull(Seq&& seq) {
    for (const auto& e : seq) {
      if (!IsNull(e)) return false;
    }
    return true;
  }

  // The elements that are not empty, in order, produced lazily as the view is walked. The view
  // refers to `seq`, which must outlive it.
  template <std::ranges::viewable_range Seq>
  static auto WhereNotNull(Seq&& seq) {
    return std::views::filter(std::forward<Seq>(seq), [](const auto& e) { return !IsNull(e); });
  }
};
