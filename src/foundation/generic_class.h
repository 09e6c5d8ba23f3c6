#pragma once
// A holder of one value.

template <class T>
class GenericClass {
 public:
  T someField{};
};
