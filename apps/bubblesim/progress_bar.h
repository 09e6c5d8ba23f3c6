#pragma once
// bubblesim's progress bar: one line on standard error, redrawn in place by wall time (a few
// times a second, however fast the simulation runs), so that a long run writes a few kilobytes
// of it, not one line per simulated step.

#include <cstdio>
#include <functional>

namespace bubblesim {

// Seconds of a steady wall clock.
double SteadySeconds();

// True when the two descriptors write to the same place (one terminal, one pipe, one file).
bool SameOutput(int a, int b);

class ProgressBar {
 public:
  static constexpr double kRedrawSeconds = 0.25;

  // Draws on `out`. `lines`, when not null, writes to the same place as `out` (standard output on
  // the terminal the bar is on): it is flushed before each draw so that its lines come first,
  // and BeforeLine() takes the bar off the line before each of its lines.
  ProgressBar(std::FILE* out, std::FILE* lines, std::function<double()> wallSeconds = SteadySeconds);

  // `fraction` of the run done after `simulatedSeconds`. Draws at the first call, then when
  // kRedrawSeconds of wall time have passed since the last draw.
  void Update(double fraction, double simulatedSeconds);
  // Called before a line is written to `lines`: clears the bar when it shares the place.
  void BeforeLine();
  // Takes the bar off its line, if it is drawn.
  void Clear();

  int draws() const { return draws_; }

 private:
  std::FILE* out_;
  std::FILE* lines_;
  std::function<double()> wallSeconds_;
  bool drawn_ = false;
  int width_ = 0;  // the widest bar drawn, in characters
  int draws_ = 0;
  double lastDraw_ = 0;
};

}  // namespace bubblesim
