#pragma once
// A shallow list copy: a new list of the same elements in the same order. Elements that refer to
// something (pointers, references to scene objects) still refer to the same things.

#include <vector>

class CollectionExtensions {
 public:
  template <class T>
  static std::vector<T> Clone(const std::vector<T>& listToClone) {
    return std::vector<T>(listToClone.begin(), listToClone.end());
  }
};
