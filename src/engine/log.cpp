/*
 * Stamps text with the current frame and time and passes it synchronously to subscribers.
 * LogCapture is one such subscriber: it stores copies under its own mutex, so its lines can be
 * read while another thread writes. The Debug functions pick the destination by the calling
 * thread's current World.
 */
#include "engine/log.h"

#include <cstdio>

#include "engine/world.h"

namespace engine {

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "INFO";
    case LogLevel::Warning: return "WARN";
    case LogLevel::Error: return "ERROR";
  }
  return "?";
}

std::string FormatLogLine(const LogLine& line) {
  char stamp[64];
  // Only the prefix goes through the fixed buffer, where snprintf would cut it at 63 characters;
  // the text is appended whole, whatever its length.
  std::snprintf(stamp, sizeof stamp, "[frame %lld t=%.3f] %s ", static_cast<long long>(line.frame), line.time,
                LogLevelName(line.level));
  return stamp + line.text;
}

void Log::Write(LogLevel level, std::string text) {
  // Built before the lock is taken, so a write that has to wait keeps the stamp from when it was
  // called.
  LogLine line{frame_.load(std::memory_order_relaxed), time_.load(std::memory_order_relaxed), level, std::move(text)};
  std::lock_guard lock(mutex_);
  onLine.Invoke(line);
}

LogCapture::LogCapture(Log& log) {
  // The handler holds its own reference to the shared lines and not `this`, so it never reaches
  // into the capture object itself.
  connection_ = log.onLine.Subscribe([lines = lines_](const LogLine& line) {
    std::lock_guard lock(lines->mutex);
    lines->lines.push_back(line);
  });
}

LogCapture::~LogCapture() = default;

std::vector<LogLine> LogCapture::lines() const {
  std::lock_guard lock(lines_->mutex);
  return lines_->lines;
}

std::vector<std::string> LogCapture::texts() const {
  std::lock_guard lock(lines_->mutex);
  std::vector<std::string> out;
  out.reserve(lines_->lines.size());
  for (const auto& l : lines_->lines) out.push_back(l.text);
  return out;
}

std::vector<std::string> LogCapture::Matching(std::string_view fragment) const {
  std::lock_guard lock(lines_->mutex);
  std::vector<std::string> out;
  for (const auto& l : lines_->lines) {
    // An empty fragment is found in every text, so it matches all lines.
    if (l.text.find(fragment) != std::string::npos) out.push_back(l.text);
  }
  return out;
}

void LogCapture::Clear() {
  std::lock_guard lock(lines_->mutex);
  lines_->lines.clear();
}

namespace {
void WriteCurrent(LogLevel level, std::string text) {
  if (World* world = World::Current()) {
    world->log().Write(level, std::move(text));
  } else {
    // Without a World there is no frame or time to stamp, so only the level and text are printed.
    std::fprintf(stderr, "%s %s\n", LogLevelName(level), text.c_str());
  }
}
}  // namespace

namespace Debug {
void Log(std::string text) { WriteCurrent(LogLevel::Info, std::move(text)); }
void LogWarning(std::string text) { WriteCurrent(LogLevel::Warning, std::move(text)); }
void LogError(std::string text) { WriteCurrent(LogLevel::Error, std::move(text)); }
}  // namespace Debug

}  // namespace engine
