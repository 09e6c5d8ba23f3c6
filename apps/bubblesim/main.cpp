// bubblesim: plays a session of the game on the simulated device from a scenario and reports
// what happened: a timeline of session events and a summary with the invariant checks.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "engine/log.h"
#include "progress_bar.h"
#include "sim/fleet.h"
#include "sim/fleet_ranks.h"
#include "sim/fleet_variants.h"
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
    "                 [--html FILE] [--variants VARIANTS.json --variant NAME]\n"
    "       bubblesim fleet SCENARIO.json --players N [--variants VARIANTS.json] [--jobs J] [--json]\n"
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
    "  --variants F     with --variant NAME: play the scenario as variant NAME of the variants\n"
    "                   file F changes it (a fleet player's session: add --player K)\n"
    "  --print-default  print the built-in default scenario and exit\n"
    "  --version        print the version and exit\n"
    "  --help           this text (bubblesim fleet --help: the fleet run's)\n"
    "\n"
    "The scenario format is described in docs/scenarios.md.\n";

constexpr const char* kFleetUsage =
    "usage: bubblesim fleet SCENARIO.json --players N [--variants VARIANTS.json] [--jobs J] [--json]\n"
    "                       [--html FILE]\n"
    "\n"
    "Plays players 1..N of the scenario (player k as `bubblesim SCENARIO.json --player k` plays\n"
    "it) in every variant of the variants file (the same players in each; without a file one\n"
    "variant, \"base\"), and reports per variant the per-player means with 95% intervals, the\n"
    "return rates, the monitors broken and by whom, and the paired differences to the first\n"
    "variant. The output is the same whatever J is. The exit status is 0 when no player broke a\n"
    "monitor, 1 when one did, 2 for bad arguments, a bad file or a session that failed.\n"
    "\n"
    "  --players N      the number of players, from 1\n"
    "  --variants F     the variants file (docs/fleet.md)\n"
    "  --jobs J         sessions played at once (default: every core)\n"
    "  --json           machine-readable output, every player's row included\n"
    "  --html FILE      also write the fleet as a page to look at in a browser (docs/report.md)\n"
    "  --help           this text\n";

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
  std::string variantsPath;
  std::string variant;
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

// A number argument in [low, high]; nullopt with the usage error given to `fail`. `what` says
// what it must be ("a non-negative integer").
std::optional<uint64_t> NumberArgument(const std::string& name, const std::string& text, uint64_t low, uint64_t high,
                                       const std::string& what, std::string& fail) {
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  const bool digits = !text.empty() && end == text.data() + text.size();
  if (digits && (ec == std::errc::result_out_of_range || (ec == std::errc() && n > high))) {
    fail = name + " is too large: must be at most " + std::to_string(high) + ", not '" + text + "'";
    return std::nullopt;
  }
  if (!digits || ec != std::errc() || n < low) {
    fail = name + " must be " + what + ", not '" + text + "'";
    return std::nullopt;
  }
  return n;
}

// What an option that takes a value needs, for its message when it has none.
struct ValueName {
  const char* option;
  const char* needs;  // "--seed needs a value"
};

// Parses `argv` (argv[0] is the program or the subcommand) with `app`, which allows extras. The
// errors are the program's own: a flag given a value, an option missing its value, an unknown
// option and a second scenario file, in the order of the arguments; another error of the
// parser is passed on as it words it. Empty when the arguments are good.
std::string ParseArguments(CLI::App& app, int argc, char** argv, std::initializer_list<ValueName> values) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0) continue;
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    const CLI::Option* option = nullptr;
    for (const CLI::Option* o : app.get_options()) {
      if (o->check_lname(name.substr(2))) option = o;
    }
    if (!option) continue;
    if (option->get_expected_max() == 0) {
      if (eq != std::string::npos) return "option '" + name + "' takes no value";
      continue;
    }
    const bool missing = eq == std::string::npos ? i + 1 >= argc : eq + 1 == arg.size();
    if (missing) {
      for (const ValueName& v : values) {
        if (name == v.option) return name + " needs " + v.needs;
      }
      return name + " needs a value";
    }
    if (eq == std::string::npos) ++i;  // its value
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return e.what();
  }
  const std::vector<std::string> extras = app.remaining();
  for (const std::string& extra : extras) {
    if (extra.size() > 1 && extra[0] == '-') return "unknown option '" + extra + "'";
  }
  if (!extras.empty()) {
    const CLI::Option* positional = app.get_option("scenario");
    const std::string first = positional->count() > 0 ? positional->as<std::string>() : "";
    return "one scenario file at most ('" + first + "' and '" + extras.front() + "')";
  }
  return "";
}

// The variants of a run: those of `path` applied to `base`, or the base alone.
std::optional<std::vector<sim::Variant>> LoadVariants(const std::string& path, const sim::Scenario& base, bool quiet) {
  try {
    return path.empty() ? sim::BaseVariant(base) : sim::LoadVariantsFile(path, base);
  } catch (const sim::ScenarioError& e) {
    if (!quiet) Error(std::string("bad variants: ") + e.what());
    return std::nullopt;
  }
}

std::optional<sim::Scenario> LoadScenario(const std::optional<std::string>& path, bool quiet) {
  try {
    return path ? sim::LoadScenarioFile(*path) : sim::DefaultScenario();
  } catch (const sim::ScenarioError& e) {
    if (!quiet) Error(std::string("bad scenario: ") + e.what());
    return std::nullopt;
  }
}

// The page file of --html. The page goes into a new file beside PATH, made before the run so that
// a path that cannot be written fails at once, and renamed over PATH once it is whole: a run that
// fails or is killed leaves what was at PATH as it was (and a failure removes its new file).
class PageFile {
 public:
  explicit PageFile(std::string path) : path_(std::move(path)) {}
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;
  ~PageFile() { Discard(); }
  // False (with the error line written) when the file cannot be made.
  bool Open() {
    struct stat st {};
    if (stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Fail(EISDIR);
    const size_t slash = path_.rfind('/');
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    // A hidden name of this process beside the page, made new (never an existing file) with the
    // permissions of any file the user makes.
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
      temp_ = path_.substr(0, nameAt) + "." + path_.substr(nameAt) + "." + std::to_string(getpid()) + "-" +
              std::to_string(attempt);
      fd = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && (errno != EEXIST || attempt == 99)) {
        const int error = errno;
        temp_.clear();
        return Fail(error);
      }
    }
    file_ = fdopen(fd, "wb");
    if (!file_) {
      const int error = errno;
      close(fd);
      Discard();
      return Fail(error);
    }
    return true;
  }
  // Writes the page and puts it at PATH: 0, or 2 with the error line written.
  int Write(const std::string& html) {
    errno = 0;
    int error = std::fwrite(html.data(), 1, html.size(), file_) == html.size() ? 0 : (errno != 0 ? errno : EIO);
    if (std::fclose(file_) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    file_ = nullptr;
    if (error == 0 && std::rename(temp_.c_str(), path_.c_str()) != 0) error = errno;
    if (error == 0) {
      temp_.clear();
      return 0;
    }
    Discard();
    Fail(error);
    return 2;
  }

 private:
  bool Fail(int error) {
    Error("cannot write the page " + path_ + ": " + std::strerror(error));
    return false;
  }
  void Discard() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temp_.empty()) std::remove(temp_.c_str());
    temp_.clear();
  }

  std::string path_;
  std::string temp_;  // the new file until it is renamed
  std::FILE* file_ = nullptr;
};

// bubblesim fleet ...: argv[0] is "fleet". Every rank parses the same arguments and reads the
// same files; only rank 0 writes.
int FleetMain(int argc, char** argv, const sim::FleetRanks& ranks) {
  const bool quiet = ranks.rank() != 0;
  auto usageError = [quiet](const std::string& message) { return quiet ? 2 : UsageError(message); };
  Output out;
  CLI::App app{"bubblesim fleet"};
  app.set_help_flag();
  app.allow_extras();
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);  // the last one given counts
  std::string scenarioPath, playersText, jobsText, variantsPath, htmlPath;
  bool json = false, help = false;
  app.add_option("scenario", scenarioPath);
  app.add_option("--players", playersText);
  app.add_option("--jobs", jobsText);
  app.add_option("--variants", variantsPath);
  app.add_option("--html", htmlPath);
  app.add_flag("--json", json);
  app.add_flag("-h,--help", help);
  const std::string bad = ParseArguments(
      app, argc, argv,
      {{"--players", "a number"}, {"--jobs", "a number"}, {"--variants", "a file"}, {"--html", "a file"}});
  if (!bad.empty()) return usageError(bad);
  if (help) {
    if (quiet) return 0;
    out.Write(kFleetUsage);
    return out.Finish() ? 0 : WriteFailed(out);
  }
  if (scenarioPath.empty()) return usageError("fleet needs a scenario file");
  if (app.count("--html") > 0 && htmlPath.empty()) return usageError("--html needs a file");
  if (playersText.empty()) return usageError("fleet needs --players N");
  std::string fail;
  sim::FleetOptions options;
  const std::optional<uint64_t> players =
      NumberArgument("--players", playersText, sim::kFirstPlayer, sim::kLastPlayer, "a number of players from 1", fail);
  if (!players) return usageError(fail);
  options.players = *players;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  options.jobs = cores;
  if (!jobsText.empty()) {
    const std::optional<uint64_t> jobs =
        NumberArgument("--jobs", jobsText, 1, 4096, "a number of threads from 1", fail);
    if (!jobs) return usageError(fail);
    options.jobs = static_cast<unsigned>(*jobs);
  }
  options.json = json;
  options.scenarioPath = scenarioPath;
  options.variantsPath = variantsPath;
  const std::optional<sim::Scenario> scenario = LoadScenario(scenarioPath, quiet);
  if (!scenario) return 2;
  const std::optional<std::vector<sim::Variant>> variants = LoadVariants(variantsPath, *scenario, quiet);
  if (!variants) return 2;

  // Only rank 0 writes the page; every rank learns whether its file could be made.
  std::optional<PageFile> page;
  if (app.count("--html") > 0) {
    options.page = true;
    if (!quiet && !page.emplace(htmlPath).Open()) return ranks.Broadcast(2);
    if (ranks.Broadcast(0) != 0) return 2;
  }

  const sim::FleetResult result = sim::RunFleet(ranks, scenario->name, *variants, options);
  if (quiet) return result.status;
  if (!result.error.empty()) Error(result.error);
  out.Write(result.output);
  if (!out.Finish()) return WriteFailed(out);
  if (page && result.error.empty() && page->Write(result.page) != 0) return 2;
  return result.status;
}

int Run(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "fleet") {
    // The ranks join first: under MPI their start-up reads the arguments.
    int fleetArgc = argc - 1;
    char** fleetArgv = argv + 1;
    const sim::FleetRanks ranks(&fleetArgc, &fleetArgv);
    return FleetMain(fleetArgc, fleetArgv, ranks);
  }
  Output out;
  Args args;
  CLI::App app{"bubblesim"};
  app.set_help_flag();
  app.allow_extras();
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);  // the last one given counts
  std::string seedText, playerText, scenarioPath, htmlPath;
  bool help = false, version = false, printDefault = false, progressOn = false;
  app.add_option("scenario", scenarioPath);
  app.add_option("--seed", seedText);
  app.add_option("--player", playerText);
  app.add_option("--log-filter", args.logFilters)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--keep-prefs", args.keepPrefs);
  app.add_option("--html", htmlPath);
  app.add_option("--variants", args.variantsPath);
  app.add_option("--variant", args.variant);
  app.add_flag("--json", args.json);
  app.add_flag("--log", args.log);
  app.add_flag("--trace-prefs", args.tracePrefs);
  CLI::Option* noTimeline = app.add_flag("--no-timeline");
  // The last of the two counts.
  CLI::Option* progressFlag = app.add_flag("--progress,!--no-progress", progressOn);
  app.add_flag("-h,--help", help);
  app.add_flag("--version", version);
  app.add_flag("--print-default", printDefault);
  const std::string bad = ParseArguments(app, argc, argv,
                                         {{"--seed", "a value"},
                                          {"--player", "a value"},
                                          {"--log-filter", "a prefix"},
                                          {"--keep-prefs", "a folder"},
                                          {"--html", "a file"},
                                          {"--variants", "a file"},
                                          {"--variant", "a name"}});
  if (!bad.empty()) return UsageError(bad);
  if (help) {
    out.Write(kUsage);
    return out.Finish() ? 0 : WriteFailed(out);
  }
  if (version) {
    out.Write("bubblesim " BUBBLE_VERSION "\n");
    return out.Finish() ? 0 : WriteFailed(out);
  }
  if (printDefault) {
    out.Write(sim::DefaultScenarioText());
    return out.Finish() ? 0 : WriteFailed(out);
  }
  std::string fail;
  if (app.count("--seed") > 0) {
    args.seed = NumberArgument("--seed", seedText, 0, kMaxSeed, "a non-negative integer", fail);
    if (!args.seed) return UsageError(fail);
  }
  if (app.count("--player") > 0) {
    args.player =
        NumberArgument("--player", playerText, sim::kFirstPlayer, sim::kLastPlayer, "a player number from 1", fail);
    if (!args.player) return UsageError(fail);
  }
  if (app.count("--keep-prefs") > 0 && args.keepPrefs.empty()) return UsageError("--keep-prefs needs a folder");
  if (app.count("--html") > 0) {
    if (htmlPath.empty()) return UsageError("--html needs a file");
    args.htmlPath = htmlPath;
  }
  if (!args.logFilters.empty()) args.log = true;
  args.timeline = noTimeline->count() == 0;
  if (progressFlag->count() > 0) args.progress = progressOn;
  if (app.count("scenario") > 0) args.scenarioPath = scenarioPath;
  if (args.variantsPath.empty() != args.variant.empty()) return UsageError("--variants and --variant go together");
  if (args.seed && args.player) return UsageError("--seed and --player cannot be given together");

  const std::optional<sim::Scenario> loaded = LoadScenario(args.scenarioPath, false);
  if (!loaded) return 2;
  sim::Scenario scenario = *loaded;
  if (!args.variant.empty()) {
    const std::optional<std::vector<sim::Variant>> variants = LoadVariants(args.variantsPath, scenario, false);
    if (!variants) return 2;
    const auto it = std::find_if(variants->begin(), variants->end(),
                                 [&args](const sim::Variant& v) { return v.name == args.variant; });
    if (it == variants->end()) return UsageError("no variant '" + args.variant + "' in " + args.variantsPath);
    scenario = it->scenario;
  }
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
  std::optional<PageFile> page;
  if (args.htmlPath) {
    if (!page.emplace(*args.htmlPath).Open()) return 2;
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
  if (page && page->Write(sim::SessionPageHtml(report, pageEvents, pageContext)) != 0) return 2;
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
