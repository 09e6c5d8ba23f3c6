#pragma once
// How long a level's play takes, on the device's UTC clock: the game template starts the timer
// when a level's play starts and stops it, with the level's number, when the level is cleared.
// The measured time is not reported anywhere. Main thread only.

#include <cstdint>

#include "engine/date_time.h"
#include "engine/event.h"
#include "foundation/singleton_mono.h"

class TimeTracker final : public SingletonMono<TimeTracker> {
 public:
  TimeTracker() = default;
  TimeTracker(const TimeTracker& other) : SingletonMono(other) {}

  void StartTimer();
  // Ticks (100 ns) since StartTimer; 0 when not counting. Stops counting.
  int64_t StopTimer();
  double StopTimer_Seconds();
  // In seconds, limited to the largest float.
  float StopTimer_SecondsFloat();
  void StopTimerAndLogLevel(int level);

  bool isCounting() const { return _isCounting; }

  void Start() override;

 private:
  // The reporting step, empty.
  void LogEvent(float, int) {}

  engine::DateTime _timeStart;
  bool _isCounting = false;
  engine::Connection _playStarted;
  engine::Connection _levelCleared;
};
