// bubblesim: plays a session of the game on the simulated device from a scenario and reports
// what happened: a timeline of session events and a summary with the invariant checks.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "engine/culture.h"
#include "engine/log.h"
#include "sim/scenario.h"
#include "sim/scenario_runner.h"
#include "sim/session_report.h"

namespace {

constexpr const char* kUsage =
    "usage: bubblesim [SCENARIO.json] [--seed N] [--json] [--log] [--log-filter PREFIX]... [--no-timeline]\n"
    "                 [--progress|--no-progress]\n"
    "       bubblesim --print-default\n"
    "\n"
    "Plays a session of the game on the simulated device and prints its timeline (one line per\n"
    "event) and a summary: adverts asked for, shown and refused, impressions and revenue,\n"
    "consent, analytics events, HTTP requests, dialogs, notifications, and the invariant checks.\n"
    "Without a scenario file the built-in default runs (the first session of a new player).\n"
    "The exit status is 0 for a clean run, 1 when an invariant was broken, 2 for bad arguments\n"
    "or a bad scenario file.\n"
    "\n"
    "  --seed N         the seed of the run's random draws (overrides the scenario's)\n"
    "  --json           machine-readable output: {\"timeline\": [...], \"summary\": {...}}\n"
    "  --log            also print the services' diagnostic log lines, with the timeline's time\n"
    "                   (with --json: objects of category \"log\" among the timeline's)\n"
    "  --log-filter P   only the log lines whose text starts with P (repeatable; implies --log)\n"
    "  --no-timeline    print the summary only\n"
    "  --progress       a progress bar on standard error (default: when it is a terminal)\n"
    "  --no-progress    no progress bar\n"
    "  --print-default  print the built-in default scenario and exit\n"
    "  --help           this text\n"
    "\n"
    "The scenario format is described in docs/scenarios.md.\n";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "bubblesim: %s\n\n%s", message.c_str(), kUsage);
  return 2;
}

struct Args {
  std::optional<std::string> scenarioPath;
  std::optional<uint64_t> seed;
  bool json = false;
  bool log = false;
  std::vector<std::string> logFilters;
  bool timeline = true;
  std::optional<bool> progress;
};

// One line redrawn in place on standard error.
class ProgressBar {
 public:
  void Draw(double done, double total) {
    const double fraction = total > 0 ? std::min(1.0, done / total) : 1.0;
    const int width = 30;
    const int filled = static_cast<int>(fraction * width);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(width, '.');
    std::fprintf(stderr, "\r[%s] %3d%%  %8.0f s simulated", bar.c_str(), static_cast<int>(fraction * 100), done);
    std::fflush(stderr);
    drawn_ = true;
  }
  void Clear() {
    if (drawn_) std::fprintf(stderr, "\r%60s\r", "");
    drawn_ = false;
  }

 private:
  bool drawn_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  Args args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--print-default") {
      std::cout << sim::DefaultScenarioText();
      return 0;
    } else if (arg == "--seed") {
      if (i + 1 >= argc) return UsageError("--seed needs a value");
      const std::string text = argv[++i];
      const auto n = engine::ParseInt64(text);
      if (!n || *n < 0) return UsageError("--seed must be a non-negative integer, not '" + text + "'");
      args.seed = static_cast<uint64_t>(*n);
    } else if (arg == "--json") {
      args.json = true;
    } else if (arg == "--log") {
      args.log = true;
    } else if (arg == "--log-filter") {
      if (i + 1 >= argc) return UsageError("--log-filter needs a prefix");
      args.logFilters.push_back(argv[++i]);
      args.log = true;
    } else if (arg == "--no-timeline") {
      args.timeline = false;
    } else if (arg == "--progress") {
      args.progress = true;
    } else if (arg == "--no-progress") {
      args.progress = false;
    } else if (!arg.empty() && arg[0] == '-') {
      return UsageError("unknown option '" + arg + "'");
    } else if (args.scenarioPath) {
      return UsageError("one scenario file at most ('" + *args.scenarioPath + "' and '" + arg + "')");
    } else {
      args.scenarioPath = arg;
    }
  }

  sim::Scenario scenario;
  try {
    scenario = args.scenarioPath ? sim::LoadScenarioFile(*args.scenarioPath) : sim::DefaultScenario();
  } catch (const sim::ScenarioError& e) {
    std::fprintf(stderr, "bubblesim: bad scenario: %s\n", e.what());
    return 2;
  }
  if (args.seed) scenario.seed = *args.seed;
  if (args.log) scenario.device.verbose = true;

  // The timeline is written as it happens, so a long run holds no more than a line at a time. In
  // JSON the log lines join the same array (named "log" without the timeline).
  bool firstEvent = true;
  const bool streamed = args.timeline || args.log;
  auto writeJson = [&firstEvent](const std::string& object) {
    std::cout << (firstEvent ? "\n  " : ",\n  ") << object;
    firstEvent = false;
  };
  sim::RunOptions options;
  if (args.json && streamed) std::cout << (args.timeline ? "{\"timeline\": [" : "{\"log\": [");
  if (args.timeline) {
    if (args.json) {
      options.onEvent = [&writeJson](const sim::SessionEvent& e) { writeJson(sim::EventJson(e)); };
    } else {
      options.onEvent = [](const sim::SessionEvent& e) { std::cout << sim::FormatTimelineLine(e) << '\n'; };
    }
  }
  if (args.log) {
    options.onLog = [&args, &writeJson](double time, const engine::LogLine& line) {
      if (!sim::LogLineMatches(line, args.logFilters)) return;
      if (args.json) {
        writeJson(sim::LogLineJson(time, line));
      } else {
        std::cout << sim::FormatLogLineText(time, line) << '\n';
      }
    };
  }
  ProgressBar progress;
  const bool showProgress = args.progress.value_or(isatty(STDERR_FILENO) == 1);
  if (showProgress) options.onProgress = [&progress](double done, double total) { progress.Draw(done, total); };

  sim::SessionReport report;
  try {
    sim::ScenarioRunner runner(std::move(scenario), std::move(options));
    report = runner.Run();
  } catch (const std::exception& e) {
    progress.Clear();
    std::cout.flush();
    std::fprintf(stderr, "bubblesim: the run failed: %s\n", e.what());
    return 2;
  }
  progress.Clear();

  if (args.json) {
    if (streamed) {
      std::cout << (firstEvent ? "],\n" : "\n],\n") << "\"summary\": " << sim::ReportJson(report) << "}\n";
    } else {
      std::cout << "{\"summary\": " << sim::ReportJson(report) << "}\n";
    }
  } else {
    if (streamed) std::cout << '\n';
    std::cout << sim::FormatSummaryText(report);
  }
  std::cout.flush();
  return report.violations.empty() ? 0 : 1;
}
