// bubblesim's progress bar on a fake wall clock: redrawn by wall time whatever the simulation
// does, and off the line before every line of a stream that shares its terminal.

#include "bubblesim/progress_bar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A FILE* whose bytes the test reads back.
class Capture {
 public:
  Capture() : file_(open_memstream(&data_, &size_)) {}
  ~Capture() {
    std::fclose(file_);
    std::free(data_);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::FILE* file() { return file_; }
  std::string text() {
    std::fflush(file_);
    return visible();
  }
  // What has reached the buffer so far, without flushing.
  std::string visible() const { return data_ ? std::string(data_, size_) : std::string(); }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

TEST(ProgressBar, RedrawsByWallTimeNotBySimulatedSteps) {
  Capture err;
  double wall = 100;
  bubblesim::ProgressBar bar(err.file(), nullptr, [&wall] { return wall; });
  // A fast run: 10,000 updates in 2 s of wall time.
  for (int i = 0; i < 10000; ++i) {
    bar.Update(i / 10000.0, i * 10.0);
    wall += 0.0002;
  }
  EXPECT_EQ(bar.draws(), 8);  // at once, then every quarter of a second
  // A slow one: each update after more than the redraw interval is drawn.
  for (int i = 0; i < 3; ++i) {
    wall += 1;
    bar.Update(1.0, 1e5);
  }
  EXPECT_EQ(bar.draws(), 11);
  const std::string text = err.text();
  EXPECT_NE(text.find("\r[##############################] 100%      100000 s simulated"), std::string::npos) << text;
}

TEST(ProgressBar, TheFractionIsClampedAndTheClearCoversTheWidestBar) {
  Capture err;
  double wall = 0;
  bubblesim::ProgressBar bar(err.file(), nullptr, [&wall] { return wall; });
  bar.Update(-0.5, 0);
  wall += 1;
  bar.Update(2.0, 123456789012.0);  // wider than the usual bar
  bar.Clear();
  bar.Clear();  // once drawn, cleared once
  const std::string text = err.text();
  EXPECT_NE(text.find("\r[..............................]   0%"), std::string::npos) << text;
  const std::string wide = "\r[##############################] 100%  123456789012 s simulated";
  ASSERT_NE(text.find(wide), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.find(wide) + wide.size()), "\r" + std::string(wide.size() - 1, ' ') + "\r");
}

// On a shared terminal the lines' stream is flushed before each draw and the bar is cleared before
// each line, so that lines and bar never mix; on its own terminal the bar stays while lines go.
TEST(ProgressBar, SharedWithLinesItIsClearedBeforeEachLine) {
  for (const bool shared : {true, false}) {
    Capture err;
    Capture lines;
    double wall = 0;
    bubblesim::ProgressBar bar(err.file(), shared ? lines.file() : nullptr, [&wall] { return wall; });
    std::fputs("pending line\n", lines.file());
    bar.Update(0.5, 50);
    EXPECT_EQ(lines.visible(), shared ? "pending line\n" : "") << "flushed before the draw when shared";
    const size_t drawn = err.text().size();
    bar.BeforeLine();
    EXPECT_EQ(err.text().size() > drawn, shared);
    bar.BeforeLine();
    EXPECT_EQ(bar.draws(), 1);
  }
}

}  // namespace
