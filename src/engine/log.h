#pragma once
// The engine log: every line carries the frame number, the game time and a level. Lines reach
// the subscribers of `onLine` at once, on the thread that wrote them; writes are serialised, so a
// subscriber sees one line at a time. Nothing is kept: a host prints, a test captures.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/event.h"

namespace engine {

enum class LogLevel : unsigned char { Info, Warning, Error };

const char* LogLevelName(LogLevel level);

struct LogLine {
  int64_t frame;
  double time;  // game time
  LogLevel level;
  std::string text;
};

// "[frame 12 t=0.200] INFO text"
std::string FormatLogLine(const LogLine& line);

class Log {
 public:
  void Write(LogLevel level, std::string text);
  void Info(std::string text) { Write(LogLevel::Info, std::move(text)); }
  void Warning(std::string text) { Write(LogLevel::Warning, std::move(text)); }
  void Error(std::string text) { Write(LogLevel::Error, std::move(text)); }

  OwnedEvent<Log, const LogLine&> onLine;

  // Stamped on every line; the World sets them at the start of each frame.
  void SetStamp(int64_t frame, double time) {
    frame_.store(frame, std::memory_order_relaxed);
    time_.store(time, std::memory_order_relaxed);
  }

 private:
  std::recursive_mutex mutex_;  // a subscriber may itself write a line
  std::atomic<int64_t> frame_{0};
  std::atomic<double> time_{0.0};
};

// Keeps the lines written while it lives; for tests and reports. A line written on another thread
// while the capture is destroyed goes to the capture's own lines, which that write keeps alive:
// ending the subscription does not wait for a write already under way.
class LogCapture {
 public:
  explicit LogCapture(Log& log);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const;
  std::vector<std::string> texts() const;
  // Lines whose text contains `fragment`.
  std::vector<std::string> Matching(std::string_view fragment) const;
  size_t Count(std::string_view fragment) const { return Matching(fragment).size(); }
  bool Contains(std::string_view fragment) const { return Count(fragment) > 0; }
  void Clear();

 private:
  struct Lines {
    std::mutex mutex;
    std::vector<LogLine> lines;
  };
  std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
  Connection connection_;  // last: it ends first
};

// The current World's log; stderr when the thread has no current World.
namespace Debug {
void Log(std::string text);
void LogWarning(std::string text);
void LogError(std::string text);
}  // namespace Debug

}  // namespace engine
