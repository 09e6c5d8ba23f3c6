// Whole simulated sessions. Targets: an hour of the default scenario in under half a second on
// one core, and memory that stays flat over a simulated day.
//
// BM_DefaultScenarioHour plays the default scenario without its final quit and keeps the player
// idle on the map until the real-time clock shows an hour. Its 31-minute absence costs no frames,
// so BM_DefaultScenarioHourOfFrames also runs the stricter case: an hour of frames (3,600 s of
// play at 60 frames per second) plus the absence. The timeline is formatted as bubblesim would,
// into a counter, so that the output's cost is in the figure.
//
// BM_DefaultScenarioDay plays the default session's actions over and over (levels numbered on)
// for 24 simulated hours of play, once, in a fresh process of this program (started with
// --day-child), so that the memory of the benchmarks run before it does not count. It reports
// that process's peak resident memory (getrusage) after hours 1, 6 and 12 of play and at the end
// as counters; flat memory means the later figures equal the first, and the process's processor
// time (cpu_s: user and system, without the waits for the disk). It runs on the SQLite preference
// file that bubblesim uses (a frame's writes one commit, no sync per commit);
// BM_DefaultScenarioDayInMemory plays the same day on the in-memory store, for the cost of the
// file store.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "sim/scenario.h"
#include "sim/scenario_runner.h"
#include "sim/session_report.h"

namespace {

sim::Scenario EndlessDefault() {
  sim::Scenario s = sim::DefaultScenario();
  std::erase_if(s.actions, [](const sim::PlayerAction& a) { return a.kind == sim::PlayerActionKind::Quit; });
  s.maxSeconds = 30 * 24 * 3600.0;
  return s;
}

// The default session's actions repeated until they fill `playSeconds` of play.
sim::Scenario RepeatedDefault(double playSeconds) {
  sim::Scenario s = EndlessDefault();
  const std::vector<sim::PlayerAction> once = s.actions;
  s.actions.clear();
  s.device.gameTemplate.levelCount = 100000;
  int round = 0;
  while (sim::ExpectedPlaySeconds(s) < playSeconds) {
    for (sim::PlayerAction a : once) {
      if (a.kind == sim::PlayerActionKind::Consent && round > 0) continue;
      a.level += 12 * round;
      s.actions.push_back(a);
    }
    ++round;
  }
  return s;
}

double PeakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void RunFor(benchmark::State& state, double seconds) {
  size_t bytes = 0;
  int64_t events = 0;
  for (auto _ : state) {
    sim::RunOptions options;
    options.minSeconds = seconds;
    options.onEvent = [&bytes, &events](const sim::SessionEvent& e) {
      bytes += sim::FormatTimelineLine(e).size() + 1;
      ++events;
    };
    sim::ScenarioRunner runner(EndlessDefault(), std::move(options));
    const sim::SessionReport report = runner.Run();
    benchmark::DoNotOptimize(report.summary.frames);
    state.counters["frames"] = static_cast<double>(report.summary.frames);
  }
  state.counters["events"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kAvgIterations);
  state.counters["timeline_bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

void BM_DefaultScenarioHour(benchmark::State& state) { RunFor(state, 3600); }
BENCHMARK(BM_DefaultScenarioHour)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_DefaultScenarioHourOfFrames(benchmark::State& state) { RunFor(state, 3600 + 1860); }
BENCHMARK(BM_DefaultScenarioHourOfFrames)->Unit(benchmark::kMillisecond)->MinTime(2.0);

constexpr std::string_view kDayChild = "--day-child";
constexpr std::string_view kDayChildInMemory = "--day-child-in-memory";

// The day itself, in the child: prints one "counter value" line per counter.
int RunDayChild(sim::PrefsStore store) {
  double nextMark = 3600;
  const double marks[] = {1, 6, 12};
  size_t mark = 0;
  sim::RunOptions options;
  options.prefsStore = store;
  options.onEvent = [](const sim::SessionEvent& e) { benchmark::DoNotOptimize(sim::FormatTimelineLine(e)); };
  options.onProgress = [&](double done, double) {
    while (mark < std::size(marks) && done >= nextMark) {
      std::printf("peak_rss_mb_h%d %.3f\n", static_cast<int>(marks[mark]), PeakResidentMegabytes());
      ++mark;
      nextMark = mark < std::size(marks) ? marks[mark] * 3600 : 1e300;
    }
  };
  sim::ScenarioRunner runner(RepeatedDefault(24 * 3600.0), std::move(options));
  const sim::SessionReport report = runner.Run();
  std::printf("levels_won %d\n", report.summary.levelsWon);
  std::printf("interstitials %d\n",
              report.summary.ads.count("interstitial") ? report.summary.ads.at("interstitial").displayed : 0);
  std::printf("peak_rss_mb_end %.3f\n", PeakResidentMegabytes());
  std::printf("frames %lld\n", static_cast<long long>(report.summary.frames));
  std::printf("cpu_s %.3f\n", ProcessorSeconds());
  return 0;
}

std::string ThisProgram() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

void PlayDayInAChild(benchmark::State& state, std::string_view flag) {
  for (auto _ : state) {
    const std::string program = ThisProgram();
    FILE* child = program.empty() ? nullptr : popen(("'" + program + "' " + std::string(flag)).c_str(), "r");
    if (!child) {
      state.SkipWithError("cannot start the day's process");
      break;
    }
    char name[64];
    double value = 0;
    while (std::fscanf(child, "%63s %lf", name, &value) == 2) state.counters[name] = value;
    if (pclose(child) != 0) state.SkipWithError("the day's process failed");
  }
}

void BM_DefaultScenarioDay(benchmark::State& state) { PlayDayInAChild(state, kDayChild); }
BENCHMARK(BM_DefaultScenarioDay)->Unit(benchmark::kSecond)->Iterations(1);

void BM_DefaultScenarioDayInMemory(benchmark::State& state) { PlayDayInAChild(state, kDayChildInMemory); }
BENCHMARK(BM_DefaultScenarioDayInMemory)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && argv[1] == kDayChild) return RunDayChild(sim::PrefsStore::TemporaryFile);
  if (argc == 2 && argv[1] == kDayChildInMemory) return RunDayChild(sim::PrefsStore::Memory);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
