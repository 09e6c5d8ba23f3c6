/*
 * Measures play time between two game events: the start of play stamps the UTC clock, and the win
 * takes the difference. The stop methods form a chain, from ticks to seconds to float to LogEvent,
 * so calling one of them ends the count and a second call without a new start yields 0.
 */
#include "consent_analytics/time_tracker.h"

#include <algorithm>
#include <limits>

#include "platform/game_template.h"
#include "platform/platform.h"

void TimeTracker::Start() {
  if (!world().platform().hasGameTemplate()) return;
  platform::GameTemplate& game = world().platform().gameTemplate();
  _playStarted = game.onLevelPlayStarted.Subscribe([this](int) { StartTimer(); });
  // A level is cleared when the template has won it, with the level still in progress.
  _levelCleared =
      game.onLevelWon.Subscribe([this] { StopTimerAndLogLevel(world().platform().gameTemplate().currentLevel()); });
}

void TimeTracker::StartTimer() {
  _timeStart = world().clock().UtcNow();
  _isCounting = true;
}

int64_t TimeTracker::StopTimer() {
  if (!_isCounting) return 0;
  _isCounting = false;
  return world().clock().UtcNow().ticks - _timeStart.ticks;
}

double TimeTracker::StopTimer_Seconds() { return static_cast<double>(StopTimer()) / engine::DateTime::kTicksPerSecond; }

float TimeTracker::StopTimer_SecondsFloat() {
  // The lower bound covers negative spans, which arise when the device clock is set back during
  // play.
  const double seconds = StopTimer_Seconds();
  constexpr double kMax = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(seconds, -kMax, kMax));
}

void TimeTracker::StopTimerAndLogLevel(int level) { LogEvent(StopTimer_SecondsFloat(), level); }
