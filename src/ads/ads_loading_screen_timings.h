#pragma once
// The countdown of an ad break on the loading screen. A delayed ad unit carries one as a setting
// and hands it to the loading screen before its show; the screen has its own for adverts that
// bring none. Kept apart from the screen so that the ad units need not include it.
//
// Reading a remote timing asks the remote configuration: main thread only.

#include <string>
#include <utility>

// One countdown value, local or read from remote configuration.
struct AdsLoadingScreenRemoteTiming {
  AdsLoadingScreenRemoteTiming() = default;
  explicit AdsLoadingScreenRemoteTiming(std::string remoteKeyDefault) : RemoteKeyDefault(std::move(remoteKeyDefault)) {}

  std::string RemoteKeyDefault;  // used when _keyRemote is empty
  float _timing = 2.5f;          // the local value, also the default of the remote read
  bool _isRemote = false;
  std::string _keyRemote;

  // The local value, or the remote one for the configured key (the local value when no key is
  // set, remote configuration does not know the key, or there is none). A remote text that is no
  // finite number reads as 0, as every remote float does.
  float timing() const;
};

// The countdown of an ad break: its length and the number it starts from.
struct AdsLoadingScreenTimings {
  AdsLoadingScreenRemoteTiming _timeToShow;
  AdsLoadingScreenRemoteTiming _startingCount;

  // The countdown length in seconds.
  float timeToShow() const { return _timeToShow.timing(); }
  // The starting number, rounded to the nearest integer, halves to the even one.
  int startingCount() const;
};
