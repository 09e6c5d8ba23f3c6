/*
 * Paints a one-line text bar over itself with carriage returns, at a pace set by wall time; Update
 * records the width that Clear later blanks, so other output can take the line.
 */
#include "progress_bar.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

namespace bubblesim {

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool SameOutput(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  // A descriptor that cannot be examined, such as a closed one, counts as not shared.
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

ProgressBar::ProgressBar(std::FILE* out, std::FILE* lines, std::function<double()> wallSeconds)
    : out_(out), lines_(lines), wallSeconds_(std::move(wallSeconds)) {}

void ProgressBar::Update(double fraction, double simulatedSeconds) {
  const double now = wallSeconds_();
  if (draws_ > 0 && now - lastDraw_ < kRedrawSeconds) return;
  lastDraw_ = now;
  ++draws_;
  fraction = std::clamp(fraction, 0.0, 1.0);
  constexpr int kWidth = 30;
  // The cast rounds down: 0.99 gives 29 marks and one dot.
  std::string bar(static_cast<size_t>(fraction * kWidth), '#');
  bar.resize(kWidth, '.');
  if (lines_) std::fflush(lines_);
  const int written = std::fprintf(out_, "\r[%s] %3d%%  %10.0f s simulated", bar.c_str(),
                                   static_cast<int>(fraction * 100), simulatedSeconds);
  std::fflush(out_);
  // The leading carriage return takes no column; a failed print returns a negative count, which
  // leaves the width unchanged.
  width_ = std::max(width_, written - 1);
  drawn_ = true;
}

void ProgressBar::BeforeLine() {
  if (lines_) Clear();
}

void ProgressBar::Clear() {
  if (!drawn_) return;
  std::fprintf(out_, "\r%*s\r", width_, "");
  std::fflush(out_);
  drawn_ = false;
}

}  // namespace bubblesim
