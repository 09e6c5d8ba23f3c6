#pragma once
// One remote key for clients that read it often and want its value fixed once it is known. Until
// remote configuration has been updated, Value() gives the default and caches nothing; the first
// read after the update reads the key (the default for a key the service does not know) and that
// value, with its source, is kept for the rest of the run, whatever later activations bring.
// Main thread.

#include <string>
#include <utility>

#include "remote_identity/firebase_remote_config_controller.h"

template <RemoteReadable T>
class FirebaseRemoteCachedValue {
 public:
  FirebaseRemoteCachedValue(std::string key, T defValue) : _key(std::move(key)), _defValue(defValue), _read{defValue} {}

  bool IsSet() const { return _isSet; }

  T Value() { return Read().value; }

  // The value with its source; the caller's default until the first read after the update.
  RemoteRead<T> Read() {
    if (_isSet) return _read;
    FirebaseRemoteConfigController* remote = FirebaseRemoteConfigController::instance();
    if (!remote || !remote->isUpdated()) return {_defValue, RemoteValueSource::CallerDefault};
    _read = remote->template Read<T>(_key, _defValue);
    _isSet = true;
    return _read;
  }

 private:
  std::string _key;
  T _defValue;
  RemoteRead<T> _read;
  bool _isSet = false;
};
