// bubblesim: plays a session of the game on the simulated device from a scenario and reports
// what happened: a timeline of session events and a summary with the invariant checks.

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/log.h"
#include "progress_bar.h"
#include "sim/html_report.h"
#include "sim/phone_prefs.h"
#include "sim/population.h"
#include "sim/scenario.h"
#include "sim/scenario_runner.h"
#include "sim/session_report.h"

namespace {

constexpr const char* kUsage =
    "usage: bubblesim [SCENARIO.json] [--seed N | --player K] [--json] [--log] [--log-filter PREFIX]...\n"
    "                 [--no-timeline] [--progress|--no-progress] [--keep-prefs DIR] [--trace-prefs]\n"
    "                 [--html FILE]\n"
    "       bubblesim --print-default | --version | --help\n"
    "\n"
    "Plays a session of the game on the simulated device and prints its timeline (one line per\n"
    "event) and a summary: adverts asked for, shown and refused, impressions and revenue,\n"
    "consent, analytics events, HTTP requests, dialogs, notifications, and the invariant checks.\n"
    "Without a scenario file the built-in default runs (the first session of a new player).\n"
    "The exit status is 0 for a clean run, 1 when an invariant was broken, 2 for bad arguments,\n"
    "a bad scenario file, or a run that failed (out of memory, output that could not be written).\n"
    "\n"
    "  --seed N         the seed of the run's random draws (overrides the scenario's); also --seed=N\n"
    "  --player K       play player K (from 1) of the scenario, as a fleet run plays it (its own\n"
    "                   seed; not with --seed)\n"
    "  --json           machine-readable output: {\"timeline\": [...], \"summary\": {...}}\n"
    "  --log            also print the services' diagnostic log lines, with the timeline's time\n"
    "                   (with --json: objects of category \"log\" among the timeline's)\n"
    "  --log-filter P   only the log lines whose text starts with P (repeatable; implies --log)\n"
    "  --no-timeline    print the summary only\n"
    "  --progress       a progress bar on standard error (default: when it is a terminal)\n"
    "  --no-progress    no progress bar\n"
    "  --keep-prefs DIR keep the preference file in DIR (DIR/prefs.sqlite); a file already there\n"
    "                   is what the first launch finds. Without it the file is a temporary one\n"
    "  --trace-prefs    write every preference change to standard error: \"prefs write {...}\"\n"
    "                   once the store has taken it, \"prefs committed\" once it has kept the\n"
    "                   changes written before\n"
    "  --html FILE      also write the session as a page to look at in a browser (docs/report.md)\n"
    "  --print-default  print the built-in default scenario and exit\n"
    "  --version        print the version and exit\n"
    "  --help           this text\n"
    "\n"
    "The scenario format is described in docs/scenarios.md.\n";

constexpr uint64_t kMaxSeed = std::numeric_limits<int64_t>::max();

// One line on standard error (control characters escaped: arguments and file names are echoed).
void Error(const std::string& message) {
  std::fprintf(stderr, "bubblesim: %s\n", sim::EscapeControls(message).c_str());
}

int UsageError(const std::string& message) {
  Error(message + " (try --help)");
  return 2;
}

struct Args {
  std::optional<std::string> scenarioPath;
  std::optional<uint64_t> seed;
  std::optional<uint64_t> player;
  bool json = false;
  bool log = false;
  std::vector<std::string> logFilters;
  bool timeline = true;
  std::optional<bool> progress;
  std::string keepPrefs;
  bool tracePrefs = false;
  std::optional<std::string> htmlPath;
};

// One line on standard error in a single write, so that a line is either all there or missing
// when the process is killed.
void WriteErrorLine(const std::string& text) {
  std::string line = text + '\n';
  const char* data = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t n = write(STDERR_FILENO, data, left);
    if (n <= 0) return;
    data += n;
    left -= static_cast<size_t>(n);
  }
}

// Standard output. The first failed write (a full disk, a closed pipe) is kept with its reason;
// nothing is written after it, and the run is asked to stop.
class Output {
 public:
  void Write(std::string_view text) {
    if (failed() || text.empty()) return;
    if (progress_) progress_->BeforeLine();
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) Fail();
    atLineStart_ = text.back() == '\n';
  }
  // Flushes what is buffered; false (with the reason kept) when it cannot be written.
  bool Finish() {
    if (!failed() && std::fflush(stdout) != 0) Fail();
    return !failed();
  }
  bool failed() const { return error_ != 0; }
  std::string reason() const { return std::strerror(error_); }
  bool atLineStart() const { return atLineStart_; }
  void SetProgress(bubblesim::ProgressBar* progress) { progress_ = progress; }

 private:
  void Fail() { error_ = errno != 0 ? errno : EIO; }

  int error_ = 0;
  bool atLineStart_ = true;
  bubblesim::ProgressBar* progress_ = nullptr;
};

int WriteFailed(Output& out) {
  Error("cannot write the output: " + out.reason());
  return 2;
}

int OutOfMemory() {
  Error("out of memory");
  return 2;
}

// The value of an option that takes one: "--name=value", or the next argument.
std::optional<std::string> OptionValue(int argc, char** argv, int& i, const std::optional<std::string>& inlineValue) {
  if (inlineValue) return inlineValue;
  if (i + 1 >= argc) return std::nullopt;
  return std::string(argv[++i]);
}

int Run(int argc, char** argv) {
  Output out;
  Args args;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::optional<std::string> inlineValue;
    if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = arg.substr(eq + 1);
      arg.resize(eq);
    }
    if (arg == "--seed" || arg == "--player") {
      const std::optional<std::string> text = OptionValue(argc, argv, i, inlineValue);
      if (!text) return UsageError(arg + " needs a value");
      const bool player = arg == "--player";
      const uint64_t low = player ? sim::kFirstPlayer : 0;
      const uint64_t high = player ? sim::kLastPlayer : kMaxSeed;
      uint64_t n = 0;
      const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
      const bool digits = !text->empty() && end == text->data() + text->size();
      if (digits && (ec == std::errc::result_out_of_range || (ec == std::errc() && n > high))) {
        return UsageError(arg + " is too large: must be at most " + std::to_string(high) + ", not '" + *text + "'");
      }
      if (!digits || ec != std::errc() || n < low) {
        return UsageError(
            arg + (player ? " must be a player number from 1, not '" : " must be a non-negative integer, not '") +
            *text + "'");
      }
      (player ? args.player : args.seed) = n;
      continue;
    }
    if (arg == "--keep-prefs") {
      const std::optional<std::string> dir = OptionValue(argc, argv, i, inlineValue);
      if (!dir || dir->empty()) return UsageError("--keep-prefs needs a folder");
      args.keepPrefs = *dir;
      continue;
    }
    if (arg == "--html") {
      const std::optional<std::string> path = OptionValue(argc, argv, i, inlineValue);
      if (!path || path->empty()) return UsageError("--html needs a file");
      args.htmlPath = *path;
      continue;
    }
    if (arg == "--log-filter") {
      const std::optional<std::string> prefix = OptionValue(argc, argv, i, inlineValue);
      if (!prefix) return UsageError("--log-filter needs a prefix");
      args.logFilters.push_back(*prefix);
      args.log = true;
      continue;
    }
    if (inlineValue) return UsageError("option '" + arg + "' takes no value");
    if (arg == "--help" || arg == "-h") {
      out.Write(kUsage);
      return out.Finish() ? 0 : WriteFailed(out);
    } else if (arg == "--version") {
      out.Write("bubblesim " BUBBLE_VERSION "\n");
      return out.Finish() ? 0 : WriteFailed(out);
    } else if (arg == "--print-default") {
      out.Write(sim::DefaultScenarioText());
      return out.Finish() ? 0 : WriteFailed(out);
    } else if (arg == "--trace-prefs") {
      args.tracePrefs = true;
    } else if (arg == "--json") {
      args.json = true;
    } else if (arg == "--log") {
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
    Error(std::string("bad scenario: ") + e.what());
    return 2;
  }
  if (args.seed && args.player) return UsageError("--seed and --player cannot be given together");
  if (args.player) scenario = sim::PlayerScenario(scenario, *args.player);
  if (args.seed) scenario.seed = *args.seed;
  if (args.log) scenario.device.verbose = true;

  // The timeline is written as it happens, so a long run holds no more than a line at a time. In
  // JSON the log lines join the same array (named "log" without the timeline).
  bool firstEvent = true;
  const bool streamed = args.timeline || args.log;
  auto writeJson = [&out, &firstEvent](const std::string& object) {
    out.Write((firstEvent ? "\n  " : ",\n  ") + object);
    firstEvent = false;
  };
  sim::RunOptions options;
  if (args.json && streamed) out.Write(args.timeline ? "{\"timeline\": [" : "{\"log\": [");
  if (args.timeline) {
    if (args.json) {
      options.onEvent = [&writeJson](const sim::SessionEvent& e) { writeJson(sim::EventJson(e)); };
    } else {
      options.onEvent = [&out](const sim::SessionEvent& e) { out.Write(sim::FormatTimelineLine(e) + '\n'); };
    }
  }
  if (args.log) {
    options.onLog = [&args, &out, &writeJson](double time, const engine::LogLine& line) {
      if (!sim::LogLineMatches(line, args.logFilters)) return;
      if (args.json) {
        writeJson(sim::LogLineJson(time, line));
      } else {
        out.Write(sim::FormatLogLineText(time, line) + '\n');
      }
    };
  }
  options.stop = [&out] { return out.failed(); };
  options.keepPrefsDirectory = args.keepPrefs;
  if (args.tracePrefs) {
    options.onPrefsWrite.written = [](const sim::PrefsWrite& w) {
      WriteErrorLine("prefs write " + sim::PrefsWriteJson(w));
    };
    options.onPrefsWrite.committed = [] { WriteErrorLine("prefs committed"); };
  }
  // On the terminal of the timeline the bar is taken off before each line and drawn again only at
  // the start of a line.
  const bool sharesTerminal = bubblesim::SameOutput(STDOUT_FILENO, STDERR_FILENO);
  bubblesim::ProgressBar progress(stderr, sharesTerminal ? stdout : nullptr);
  if (args.progress.value_or(isatty(STDERR_FILENO) == 1)) {
    out.SetProgress(&progress);
    options.onProgress = [&progress, &out, sharesTerminal](double done, double total) {
      if (!sharesTerminal || out.atLineStart()) progress.Update(total > 0 ? done / total : 1.0, done);
    };
  }

  // The page needs every event at the end, so they are kept only when it is asked for. Its file is
  // opened before the run, so that a path that cannot be written fails at once.
  std::vector<sim::SessionEvent> pageEvents;
  sim::SessionPageContext pageContext;
  auto closeFile = [](std::FILE* file) { std::fclose(file); };
  std::unique_ptr<std::FILE, decltype(closeFile)> page(nullptr, closeFile);
  if (args.htmlPath) {
    page.reset(std::fopen(args.htmlPath->c_str(), "wb"));
    if (!page) {
      Error("cannot write the page " + *args.htmlPath + ": " + std::strerror(errno));
      return 2;
    }
    pageContext.interfacesAtBoot = scenario.device.networkInterfaces;
    options.onEvent = [&pageEvents, timeline = std::move(options.onEvent)](const sim::SessionEvent& e) {
      pageEvents.push_back(e);
      if (timeline) timeline(e);
    };
  }

  sim::SessionReport report;
  try {
    sim::ScenarioRunner runner(std::move(scenario), std::move(options));
    report = runner.Run();
  } catch (const std::bad_alloc&) {
    progress.Clear();
    out.Finish();
    return OutOfMemory();
  } catch (const std::exception& e) {
    progress.Clear();
    out.Finish();
    Error(std::string("the run failed: ") + e.what());
    return 2;
  }
  progress.Clear();

  if (args.json) {
    if (streamed) {
      out.Write((firstEvent ? "],\n" : "\n],\n") + std::string("\"summary\": ") + sim::ReportJson(report) + "}\n");
    } else {
      out.Write("{\"summary\": " + sim::ReportJson(report) + "}\n");
    }
  } else {
    if (streamed) out.Write("\n");
    out.Write(sim::FormatSummaryText(report));
  }
  if (!out.Finish()) return WriteFailed(out);
  if (page) {
    const std::string html = sim::SessionPageHtml(report, pageEvents, pageContext);
    errno = 0;
    int error = std::fwrite(html.data(), 1, html.size(), page.get()) == html.size() ? 0 : (errno != 0 ? errno : EIO);
    if (std::fclose(page.release()) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    if (error != 0) {
      Error("cannot write the page " + *args.htmlPath + ": " + std::strerror(error));
      return 2;
    }
  }
  return report.violations.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe on standard output is a write error with its reason, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}
