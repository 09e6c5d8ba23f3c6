#pragma once
// One remote key for clients that read it often and want its value fixed once it is known. Until
// remote configuration has been updated, Value() gives the default and caches nothing; the first
// read after the update reads the key (the default for a key the service does not know) and that
// value is kept for the rest of the run, whatever later activations bring. Main thread.

#include <string>
#include <utility>

#include "remote_identity/firebase_remote_config_controller.h"

template <RemoteReadable T>
class FirebaseRemoteCachedValue {
 public:
  FirebaseRemoteCachedValue(std::string key, T defValue) : _key(std::move(key)), _defValue(defValue), _value(defValue) {}

  bool IsSet() const { return _isSet; }

  T Value() {
    if (_isSet) return _value;
    FirebaseRemoteConfigController* remote = FirebaseRemoteConfigController::instance();
    if (!remote || !remote->isUpdated()) return _defValue;
    _value = remote->template GetValue<T>(_key, _defValue);
    _isSet = true;
    return _value;
  }

 private:
  std::string _key;
  T _defValue;
  T _value;
  bool _isSet = false;
};
