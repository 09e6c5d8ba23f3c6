#pragma once
// The platform services a World's host provides: one accessor per kind. The host owns the
// services; the system reaches them through `world.platform()`. Asking for a service the host did
// not provide raises std::logic_error naming it, so that a missing fake fails loudly.

#include <stdexcept>
#include <string>

namespace platform {

class AndroidBridge;

class Platform {
 public:
  AndroidBridge& android() const { return Require(android_, "android bridge"); }
  bool hasAndroid() const { return android_ != nullptr; }
  void set_android(AndroidBridge* bridge) { android_ = bridge; }

 private:
  template <class T>
  static T& Require(T* service, const char* what) {
    if (!service) throw std::logic_error(std::string("the host provides no ") + what);
    return *service;
  }

  AndroidBridge* android_ = nullptr;
};

}  // namespace platform
