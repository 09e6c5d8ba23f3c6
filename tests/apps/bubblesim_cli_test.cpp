// bubblesim as a user runs it: its exit statuses, its messages and its output.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "sim/invariant_monitors.h"
#include "temp_dir.h"

// Runs the bubblesim program as a child process and checks what a user would see: its exit status,
// the bytes on its two output streams and the files it leaves. Bubblesim goes through a shell and
// merges the streams, while Spawn starts the program directly, keeps them apart and can point
// standard output at a sink that fails. The first test walks a table of command lines; the later
// ones compare runs with each other, with their JSON form and with the excerpts in the docs. Many
// expectations are exact texts or figures, so a changed message, default scenario or timeline has
// to be matched here or in the docs.
extern char** environ;

namespace {

struct CliRun {
  // The exit status, or -1 when the pipe could not be opened or the shell did not exit normally.
  int status;
  std::string out;  // standard output and standard error together
};

// The shell splits and unquotes `args`, so a caller has to quote whatever the shell would treat
// specially. popen hands over standard output alone, hence the 2>&1.
CliRun Bubblesim(const std::string& args) {
  const std::string command = std::string(BUBBLESIM_BIN) + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, ""};
  std::string out;
  std::array<char, 4096> buf;
  // The loop reads to the end of the output before pclose: a child with more to say than the pipe
  // holds would otherwise block. Appending by count keeps zero bytes too.
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  // pclose gives a wait status, not an exit status: exit code 2 has to be unpacked with
  // WEXITSTATUS.
  const int raw = pclose(pipe);
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, out};
}

using testing_support::TempDir;

// Where bubblesim's standard output goes.
enum class Sink {
  Files,       // a file of its own (standard error another)
  Shared,      // the same file as standard error
  DiskFull,    // /dev/full: every write fails with ENOSPC
  ClosedPipe,  // a pipe whose reader has gone: every write fails with EPIPE
};

// A program that could not be started also leaves -1 here, so a test that expects 0 or 2 fails in
// that case as well.
struct Spawned {
  int status = -1;  // the exit status; -1 when it ended by a signal
  std::string out;
  std::string err;
};

// Runs `prefix` + bubblesim + `args` directly (no shell), standard output to `sink`.
Spawned Spawn(const std::vector<std::string>& args, Sink sink = Sink::Files,
              const std::vector<std::string>& prefix = {}) {
  // Files take the output instead of pipes, so the child can write as much as it likes to both
  // streams while this process merely waits. Two pipes would have to be drained at the same time.
  const TempDir files("bubblesim_cli");
  const std::string outPath = files.File("out");
  const std::string errPath = files.File("err");
  // The prefix comes first and is the program really started; bubblesim and its arguments follow
  // as that program's arguments. {"env", "TMPDIR=/x"} thus gives: env TMPDIR=/x bubblesim ARGS.
  std::vector<std::string> argv = prefix;
  argv.push_back(BUBBLESIM_BIN);
  argv.insert(argv.end(), args.begin(), args.end());
  // These pointers lead into the strings of `argv`, which must not change from here until the
  // spawn. The closing null is how posix_spawnp finds the end of the list.
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipeFds[2] = {-1, -1};
  // The child carries out the actions in the order they are added. Standard error is opened first
  // because the Shared case copies descriptor 2 onto 1 and needs it to be the file by then.
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  switch (sink) {
    case Sink::Files:
      posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      break;
    // A copied descriptor shares one file position with the original, so the two streams land in
    // the file in the order they are written. Opening the file twice would let them overwrite each
    // other.
    case Sink::Shared: posix_spawn_file_actions_adddup2(&actions, 2, 1); break;
    case Sink::DiskFull: posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0); break;
    case Sink::ClosedPipe:
      if (pipe(pipeFds) != 0) return {};
      // With the reading end closed before the spawn, the child's first write already finds no
      // reader. Such a write also raises SIGPIPE, whose default action ends the process, so the
      // exit status 2 expected in the table requires that the signal does not kill the program.
      close(pipeFds[0]);
      posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
      // The child keeps just the copy at descriptor 1.
      posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
      break;
  }
  pid_t pid = 0;
  // The p variant searches PATH for a name without a slash, which is how "env", "sh" and "setpriv"
  // are found. It returns an error number instead of setting errno, and zero means started.
  const int spawned = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's own copy of the writing end; it stays -1 for the sinks that use no pipe.
  if (pipeFds[1] >= 0) close(pipeFds[1]);
  Spawned result;
  if (spawned != 0) return result;
  int raw = 0;
  // The files are read after the child has ended, when its output is complete.
  waitpid(pid, &raw, 0);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.err = TempDir::Read(errPath);
  // With a shared sink both streams are in the standard error file. The text is handed over as
  // `out`, and `err` is emptied so that it does not appear twice.
  result.out = sink == Sink::Shared ? result.err : TempDir::Read(outPath);
  if (sink == Sink::Shared) result.err.clear();
  return result;
}

// The body of the first code block after `marker` in `text`; empty when there is none.
std::string CodeBlockAfter(const std::string& text, const std::string& marker) {
  const size_t at = text.find(marker);
  if (at == std::string::npos) return "";
  // The opening fence must be bare. One with a language tag is passed over, and its closing fence
  // would then be taken for an opening one.
  const size_t open = text.find("```\n", at);
  if (open == std::string::npos) return "";
  const size_t begin = open + 4;
  const size_t close = text.find("\n```", begin);
  // The newline before the closing fence belongs to the result, so it can be compared with program
  // output as it is. In "m\n```\nab\n```" the body begins at 6 and `close` is 8, which gives the
  // three characters "ab\n".
  return close == std::string::npos ? "" : text.substr(begin, close + 1 - begin);
}

}  // namespace

// What a user's command line, file or output gets: one case per row. `err` is the whole of
// standard error; `out` a part of standard output ("" asks for none at all).
TEST(BubblesimCli, TheCommandLineTable) {
  // A folder of this process's own: other test runs may share the temporary folder.
  const TempDir temp("bubblesim_cli");
  chmod(temp.path().c_str(), 0755);  // open to the user of the unreadable case below
  // The slash at the end shows up in the Directory case, where this very string is the scenario
  // argument and is echoed in the message.
  const std::string dir = temp.path() + "/";
  // Valid JSON whose number exceeds the largest 64-bit signed integer, so the range check has to
  // refuse it, not the parser.
  TempDir::Write(dir + "cli_seed.json", "{\"seed\": 1e30}");
  TempDir::Write(dir + "cli_year.json", "{\"device\": {\"clockStart\": \"1969-12-31T23:00:00Z\"}}");
  // The file sets no consentDialog, which makes the consent action impossible. The valid wait
  // before it puts the faulty action at index 1, as the expected message says.
  TempDir::Write(dir + "cli_consent.json", "{\"player\": {\"actions\": [{\"wait\": 1}, {\"consent\": \"accept\"}]}}");
  // The doubled backslash writes a JSON escape into the file. Reading it yields a real escape
  // character, which the summary must print in escaped form again. The fleet cases use this file
  // as an ordinary playable scenario.
  TempDir::Write(dir + "cli_name.json", "{\"name\": \"a\\u001b[31mb\", \"player\": {\"actions\": [{\"wait\": 1}]}}");
  TempDir::Write(dir + "cli_variants.json", "{\"variants\": [{\"name\": \"a\"}, {\"name\": \"b\"}]}");
  TempDir::Write(dir + "cli_bad_variants.json",
                 "{\"variants\": [\n  {\"name\": \"a\"},\n  {\"name\": \"b\", \"scene\": {\"interstitialIntervals\": "
                 "{\"between\": -1}}},\n]}");
  const std::string locked = dir + "cli_locked.json";
  TempDir::Write(locked, "{}");
  // Without permission bits the open fails for an ordinary user, though the file exists and holds
  // valid JSON.
  chmod(locked.c_str(), 0);
  // Root reads any file: the unreadable case runs as nobody then.
  const std::vector<std::string> asUser =
      geteuid() == 0 ? std::vector<std::string>{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}
                     : std::vector<std::string>{};
  // The limit is 4 * 1024 * 1024 = 4194304 bytes. /dev/zero has no end, so its case finishes only
  // if reading stops at the limit.
  const std::string tooLarge = "the file is larger than the limit of 4194304 bytes (4 MiB)";
  // Ends the messages about the command line itself. Messages about a file's content end without
  // this hint.
  const std::string usage = " (try --help)\n";

  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string out;
    // The defaults let most rows stop after `out`. The fields are filled by position, so a row
    // that needs a prefix must name its sink too.
    Sink sink = Sink::Files;
    std::vector<std::string> prefix = {};
  } cases[] = {
      // Usage errors: one line, no usage text.
      {"UnknownOption", {"--bogus"}, 2, "bubblesim: unknown option '--bogus'" + usage, ""},
      {"SeedWithoutValue", {"--seed"}, 2, "bubblesim: --seed needs a value" + usage, ""},
      {"LogFilterWithoutPrefix", {"--log-filter"}, 2, "bubblesim: --log-filter needs a prefix" + usage, ""},
      {"SeedNotANumber", {"--seed", "x"}, 2, "bubblesim: --seed must be a non-negative integer, not 'x'" + usage, ""},
      {"NegativeSeed", {"--seed=-1"}, 2, "bubblesim: --seed must be a non-negative integer, not '-1'" + usage, ""},
      {"SeedTooLarge",
       {"--seed", "99999999999999999999"},
       2,
       "bubblesim: --seed is too large: must be at most 9223372036854775807, not '99999999999999999999'" + usage,
       ""},
      {"FlagWithAValue", {"--json=yes"}, 2, "bubblesim: option '--json' takes no value" + usage, ""},
      {"TwoScenarios",
       {"a.json", "b.json"},
       2,
       "bubblesim: one scenario file at most ('a.json' and 'b.json')" + usage,
       ""},
      {"ControlCharactersEchoedEscaped",
       {"--b\x1b[2Jad"},
       2,
       "bubblesim: unknown option '--b\\u001b[2Jad'" + usage,
       ""},
      {"SeedWithEquals", {"--seed=2", "--no-timeline", "--no-progress"}, 0, "", "== summary: default (seed 2) =="},
      {"TheLastSeedCounts",
       {"--seed", "5", "--seed=2", "--no-timeline", "--no-progress"},
       0,
       "",
       "== summary: default (seed 2) =="},
      {"PlayerZero", {"--player", "0"}, 2, "bubblesim: --player must be a player number from 1, not '0'" + usage, ""},
      {"PlayerTooLarge",
       {"--player=1000000001"},
       2,
       "bubblesim: --player is too large: must be at most 1000000000, not '1000000001'" + usage,
       ""},
      {"PlayerAndSeed",
       {"--player", "3", "--seed", "3"},
       2,
       "bubblesim: --seed and --player cannot be given together" + usage,
       ""},
      {"PlayerPlaysItsSeed",
       {"--player=3", "--no-timeline", "--no-progress"},
       0,
       "",
       "== summary: default (seed 3) =="},
      {"KeepPrefsWithoutFolder", {"--keep-prefs"}, 2, "bubblesim: --keep-prefs needs a folder" + usage, ""},
      {"VariantWithoutItsFile", {"--variant", "a"}, 2, "bubblesim: --variants and --variant go together" + usage, ""},
      {"VariantNotInTheFile",
       {"--variants", dir + "cli_variants.json", "--variant", "c"},
       2,
       "bubblesim: no variant 'c' in " + dir + "cli_variants.json" + usage,
       ""},
      // The fleet's command line.
      {"FleetWithoutScenario", {"fleet", "--players", "2"}, 2, "bubblesim: fleet needs a scenario file" + usage, ""},
      {"FleetWithoutPlayers", {"fleet", "a.json"}, 2, "bubblesim: fleet needs --players N" + usage, ""},
      {"FleetHtmlWithoutFile",
       {"fleet", "a.json", "--players", "2", "--html"},
       2,
       "bubblesim: --html needs a file" + usage,
       ""},
      {"FleetPlayersWithoutValue",
       {"fleet", "a.json", "--players"},
       2,
       "bubblesim: --players needs a number" + usage,
       ""},
      {"FleetNoPlayers",
       {"fleet", "a.json", "--players", "0"},
       2,
       "bubblesim: --players must be a number of players from 1, not '0'" + usage,
       ""},
      {"FleetTooManyPlayers",
       {"fleet", "a.json", "--players=1000000001"},
       2,
       "bubblesim: --players is too large: must be at most 1000000000, not '1000000001'" + usage,
       ""},
      {"FleetNoJobs",
       {"fleet", "a.json", "--players", "2", "--jobs", "x"},
       2,
       "bubblesim: --jobs must be a number of threads from 1, not 'x'" + usage,
       ""},
      {"FleetUnknownOption",
       {"fleet", "a.json", "--players", "2", "--seed", "3"},
       2,
       "bubblesim: unknown option '--seed'" + usage,
       ""},
      {"FleetTwoScenarios",
       {"fleet", "a.json", "b.json", "--players", "2"},
       2,
       "bubblesim: one scenario file at most ('a.json' and 'b.json')" + usage,
       ""},
      {"FleetJsonWithAValue",
       {"fleet", "a.json", "--players", "2", "--json=1"},
       2,
       "bubblesim: option '--json' takes no value" + usage,
       ""},
      {"FleetComesFirst",
       {"a.json", "fleet"},
       2,
       "bubblesim: one scenario file at most ('a.json' and 'fleet')" + usage,
       ""},
      {"FleetMissingScenario",
       {"fleet", "/nonexistent.json", "--players", "2"},
       2,
       "bubblesim: bad scenario: /nonexistent.json:0: cannot open the file: No such file or directory\n",
       ""},
      {"FleetBadVariants",
       {"fleet", dir + "cli_name.json", "--players", "2", "--variants", dir + "cli_bad_variants.json"},
       2,
       "bubblesim: bad variants: " + dir +
           "cli_bad_variants.json:3: variants[1].scene.interstitialIntervals.between: must be between 0 and 31536000, "
           "found -1\n",
       ""},
      {"FleetSessionsThatCannotBePlayed",
       {"fleet", dir + "cli_name.json", "--players", "2"},
       2,
       "bubblesim: player 1 of variant base could not be played: ",
       "",
       Sink::Files,
       {"env", "TMPDIR=/nonexistent"}},
      {"FleetHelp", {"fleet", "--help"}, 0, "", "usage: bubblesim fleet SCENARIO.json --players N"},
      {"Version", {"--version"}, 0, "", "bubblesim " BUBBLE_VERSION_TEXT "\n"},
      {"Help", {"--help"}, 0, "", "usage: bubblesim [SCENARIO.json]"},
      // Files that are no scenario, and values out of range.
      {"MissingFile",
       {"/nonexistent.json"},
       2,
       "bubblesim: bad scenario: /nonexistent.json:0: cannot open the file: No such file or directory\n",
       ""},
      {"Directory", {dir}, 2, "bubblesim: bad scenario: " + dir + ":0: is a directory, not a scenario file\n", ""},
      {"EndlessDevice", {"/dev/zero"}, 2, "bubblesim: bad scenario: /dev/zero:0: " + tooLarge + "\n", ""},
      {"Unreadable",
       {locked},
       2,
       "bubblesim: bad scenario: " + locked + ":0: cannot open the file: Permission denied\n",
       "",
       Sink::Files,
       asUser},
      {"NumberTooLarge",
       {dir + "cli_seed.json"},
       2,
       "bubblesim: bad scenario: " + dir +
           "cli_seed.json:1: seed: too large: must be at most 9223372036854775807, found 1e+30\n",
       ""},
      {"YearOutOfRange",
       {dir + "cli_year.json"},
       2,
       "bubblesim: bad scenario: " + dir +
           "cli_year.json:1: device.clockStart: the year must be between 1971 and 9998, not \"1969-12-31T23:00:00Z\"\n",
       ""},
      {"ConsentThatCannotBeAsked",
       {dir + "cli_consent.json"},
       2,
       "bubblesim: bad scenario: " + dir +
           "cli_consent.json:1: player.actions[1].consent: no consent panel shows unless "
           "services.mediation.consentDialog is \"applies\"\n",
       ""},
      // What the run prints.
      {"ControlCharactersInTheSummaryEscaped",
       {dir + "cli_name.json", "--no-timeline", "--no-progress"},
       0,
       "",
       "== summary: a\\u001b[31mb (seed 1) =="},
      {"JsonBooleansAreBooleans",
       {"--json", "--no-timeline", "--no-progress"},
       0,
       "",
       "\"vpnTested\": true,\n  \"vpnPassed\": true,"},
      // Output that cannot be written.
      {"DiskFull",
       {"--no-progress"},
       2,
       "bubblesim: cannot write the output: No space left on device\n",
       "",
       Sink::DiskFull},
      {"ClosedPipe",
       {"--json", "--no-progress"},
       2,
       "bubblesim: cannot write the output: Broken pipe\n",
       "",
       Sink::ClosedPipe},
      {"HelpOnAFullDisk",
       {"--help"},
       2,
       "bubblesim: cannot write the output: No space left on device\n",
       "",
       Sink::DiskFull},
  };
  // The rows are checked with EXPECT, so a failing one does not hide those after it; `name` tells
  // which row a failure belongs to.
  for (const auto& c : cases) {
    const Spawned run = Spawn(c.args, c.sink, c.prefix);
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.err;
    // An expected text ending in ": " leaves the reason open, and just the start is compared, as
    // for the sessions that cannot be played. The size is tested first because size() - 2 would
    // wrap around for an empty text.
    if (c.err.size() > 2 && c.err.compare(c.err.size() - 2, 2, ": ") == 0) {
      EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << c.name << "\n" << run.err;  // the reason follows
    } else {
      EXPECT_EQ(run.err, c.err) << c.name;
    }
    // A refused command line must print nothing at all on standard output, so an empty expectation
    // is an exact one, while any other is searched for as a part.
    if (c.out.empty()) {
      EXPECT_EQ(run.out, "") << c.name;
    } else {
      EXPECT_NE(run.out.find(c.out), std::string::npos) << c.name << "\n" << run.out.substr(0, 2000);
    }
  }
}

// `text` without each drawn progress bar ("\r[#...] 12%  34 s simulated") and the clearing that
// follows it ("\r" spaces "\r"); `bars` counts them. A bar not followed by its clearing stays.
std::string WithoutBars(std::string text, int& bars) {
  bars = 0;
  size_t at = 0;
  // `at` stays put after an erase: the rest of the text has moved up to it, and the next bar may
  // begin right there.
  while ((at = text.find("\r[", at)) != std::string::npos) {
    // The carriage return that ends the drawing also begins the clearing.
    const size_t drawnEnd = text.find('\r', at + 1);
    // The 14 is the two characters "\r[" plus the 12 of " s simulated", so the compared part
    // cannot reach back over the bracket. Stopping here leaves the odd bar in the text, and the
    // caller's comparison then fails and shows it.
    if (drawnEnd == std::string::npos || drawnEnd < at + 14 || text.compare(drawnEnd - 12, 12, " s simulated") != 0) {
      break;
    }
    // At least one space must lie between the two carriage returns. In "A\n\r[#] 1 s simulated\r
    // \rB" the bar starts at 2, is drawn up to 20 and cleared up to 24; erasing 23 characters
    // leaves "A\nB".
    const size_t cleared = text.find_first_not_of(' ', drawnEnd + 1);
    if (cleared == std::string::npos || cleared == drawnEnd + 1 || text[cleared] != '\r') break;
    text.erase(at, cleared + 1 - at);
    ++bars;
  }
  return text;
}

// A bar sharing its terminal with the timeline never lands inside a line: take every drawn bar
// and its clearing out of the output, and what remains is the run without a bar, byte for byte.
TEST(BubblesimCli, TheProgressBarOnTheTimelinesTerminalLeavesEveryLineWhole) {
  // Both streams go to one file, as they would to one terminal, so a bar drawn in the middle of a
  // timeline line would show in the comparison.
  const Spawned withBar = Spawn({"--progress"}, Sink::Shared);
  ASSERT_EQ(withBar.status, 0);
  const Spawned plain = Spawn({"--no-progress"}, Sink::Shared);
  int bars = 0;
  EXPECT_EQ(WithoutBars(withBar.out, bars), plain.out);
  // Without this a run that drew no bar would pass the comparison trivially.
  EXPECT_GE(bars, 1);
}

// An allocation that fails is reported as such. The sanitizers end the process on a failed
// allocation themselves, so this runs in builds without them.
TEST(BubblesimCli, AnAllocationFailureIsReported) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocator ends the process itself";
#endif
  // Just under the file limit, an array of two million numbers: far more than 300 MB once read.
  std::string text = "{\"x\": [0";
  while (text.size() < (4u << 20) - 8) text += ",0";
  // The text starts with 8 characters and grows by 2 until it has 4194296; these two make it
  // 4194298, six bytes under the limit. It has to stay below, or the program would refuse the file
  // for its size before reading the array.
  text += "]}";
  const TempDir temp("bubblesim_cli");
  const std::string path = temp.File("big_array.json");
  TempDir::Write(path, text);
  // ulimit -v counts in units of 1024 bytes. Spawn puts the program right after the script, so it
  // arrives as $0 and the path as $@. The exec replaces the shell, and the status waited for is
  // bubblesim's own.
  const Spawned run = Spawn({path}, Sink::Files, {"sh", "-c", "ulimit -v 300000 && exec \"$0\" \"$@\""});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "bubblesim: out of memory\n");
}

TEST(BubblesimCli, ABadScenarioFileIsNamedWithItsFieldAndLine) {
  const std::string path = testing::TempDir() + "bubblesim_bad_scenario.json";
  {
    // The inner block closes the stream, which flushes the text to the file before the program
    // opens it.
    std::ofstream out(path);
    // A fill of 2 is the bad value, and it is written on the third line so that the test can tell
    // a real line number from a constant 1.
    out << "{\n  \"services\": {\"mediation\": {\n    \"defaultUnit\": {\"fill\": 2}}}\n}\n";
  }
  const CliRun run = Bubblesim(path + " --no-progress");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("bubblesim: bad scenario: " + path + ":3:"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("services.mediation.defaultUnit.fill"), std::string::npos) << run.out;
  EXPECT_EQ(Bubblesim("/nonexistent.json").status, 2);
  std::remove(path.c_str());
}

TEST(BubblesimCli, WithoutArgumentsPlaysTheDefaultAndEndsWithTheSummary) {
  const CliRun run = Bubblesim("--no-progress");
  ASSERT_EQ(run.status, 0) << run.out;
  // Found at position 0, so nothing comes before the boot line, not even a message on standard
  // error, which is merged in here.
  EXPECT_EQ(run.out.rfind("     0.000  app          boot\n", 0), 0u) << run.out.substr(0, 200);
  EXPECT_NE(run.out.find("\n== summary: default (seed 1) ==\n"), std::string::npos);
  EXPECT_NE(run.out.find("  ok   ad_before_vpn: "), std::string::npos);
  // Repeating the run shows that nothing from outside, such as the real clock, gets into the
  // output. The run with seed 2 then shows that the seed does have an effect.
  EXPECT_EQ(Bubblesim("--no-progress").out, run.out) << "the same run gives the same bytes";
  EXPECT_NE(Bubblesim("--no-progress --seed 2").out, run.out);
}

TEST(BubblesimCli, JsonOutputIsOneDocumentWithTimelineAndSummary) {
  const CliRun run = Bubblesim("--json --no-progress");
  ASSERT_EQ(run.status, 0) << run.out.substr(0, 500);
  // The parser throws on anything before or after the document, so this line is what proves that
  // the output is a single document. Progress is switched off because standard error shares the
  // stream.
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  ASSERT_TRUE(doc.at("timeline").is_array());
  EXPECT_EQ(doc["timeline"][0]["category"], "app");
  EXPECT_EQ(doc["timeline"][0]["name"], "boot");
  EXPECT_EQ(doc["summary"]["scenario"], "default");
  // The expected number comes from a freshly made set of monitors, so adding a monitor needs no
  // change here.
  EXPECT_EQ(doc["summary"]["monitors"].size(), sim::InvariantMonitors().statuses().size()) << "every monitor reports";
  EXPECT_TRUE(doc["summary"]["violations"].empty());
  // This figure belongs to the default scenario with its default seed; a change to either, or to
  // how the game plays, can move it.
  EXPECT_EQ(doc["summary"]["game"]["levelsWon"], 12);
  const nlohmann::json summaryOnly = nlohmann::json::parse(Bubblesim("--json --no-timeline --no-progress").out);
  EXPECT_FALSE(summaryOnly.contains("timeline"));
  EXPECT_EQ(summaryOnly["summary"], doc["summary"]);
}

// The log on the timeline's clock: a line written when the VPN test passes has the time of the
// test's event; a filter keeps only the lines it names; in JSON the lines are timeline objects.
TEST(BubblesimCli, TheLogRunsOnTheTimelinesClockFilteredAndInJson) {
  // The quotes are needed: a word starting with # begins a comment in the shell, and the second
  // filter contains a space. Lines matching either filter are kept.
  const CliRun text = Bubblesim("--no-progress --log-filter '###VpnCheck' --log-filter '#GDPR_Consent: Request'");
  ASSERT_EQ(text.status, 0);
  std::istringstream lines(text.out);
  std::string line, passedLog, passedEvent;
  int logLines = 0;
  while (std::getline(lines, line)) {
    // This separator marks a log line; lines without it are timeline events.
    const size_t bar = line.find("  | ");
    if (bar == std::string::npos) {
      // The first ten characters of a line are its time column, as in "     0.000". The first
      // passed test counts, and likewise the first matching log line below.
      if (line.find("vpn          test           passed=true") != std::string::npos && passedEvent.empty())
        passedEvent = line.substr(0, 10);
      continue;
    }
    ++logLines;
    // The message begins after the space that ends the game= value, so the search for that space
    // starts at "game=" and not at the separator.
    const size_t text_at = line.find(' ', line.find("game=", bar)) + 1;
    // The numbers 11 and 22 are the lengths of the two filter texts, which makes each comparison a
    // test of how the message begins.
    EXPECT_TRUE(line.compare(text_at, 11, "###VpnCheck") == 0 ||
                line.compare(text_at, 22, "#GDPR_Consent: Request") == 0)
        << line;
    if (line.find("SET isTestPassed TO True") != std::string::npos && passedLog.empty()) passedLog = line.substr(0, 10);
  }
  // Makes sure that the checks in the loop had lines to work on.
  EXPECT_GT(logLines, 3);
  // Two empty times would be equal, so the comparison below means something only once this one is
  // known to be filled.
  EXPECT_FALSE(passedEvent.empty());
  EXPECT_EQ(passedLog, passedEvent) << text.out.substr(0, 3000);

  const nlohmann::json doc = nlohmann::json::parse(Bubblesim("--json --no-progress --log-filter '###VpnCheck'").out);
  int jsonLogLines = 0;
  double lastTime = 0;
  for (const nlohmann::json& entry : doc.at("timeline")) {
    // Log lines and events are merged into one list by time. Equal times are allowed, since a log
    // line and an event can fall on the same moment.
    EXPECT_GE(entry.at("t").get<double>(), lastTime) << entry;
    lastTime = entry["t"].get<double>();
    if (entry["category"] != "log") continue;
    ++jsonLogLines;
    EXPECT_EQ(entry["name"], "INFO");
    EXPECT_EQ(entry["fields"]["text"].get<std::string>().rfind("###VpnCheck", 0), 0u) << entry;
  }
  EXPECT_GT(jsonLogLines, 3);
  // Logging must not influence the run: the summary is the same with and without it.
  EXPECT_EQ(doc["summary"], nlohmann::json::parse(Bubblesim("--json --no-progress").out)["summary"]);
  // Without a timeline to be merged into, the log gets an array of its own at the top level of the
  // document.
  const nlohmann::json logOnly = nlohmann::json::parse(Bubblesim("--json --no-timeline --no-progress --log").out);
  EXPECT_FALSE(logOnly.contains("timeline"));
  EXPECT_GT(logOnly.at("log").size(), 100u);
}

TEST(BubblesimCli, PrintDefaultGivesAScenarioThatRunsTheSame) {
  const CliRun printed = Bubblesim("--print-default");
  ASSERT_EQ(printed.status, 0);
  const std::string path = testing::TempDir() + "bubblesim_default_copy.json";
  {
    std::ofstream out(path);
    out << printed.out;
  }
  const CliRun fromFile = Bubblesim(path + " --no-timeline --no-progress");
  EXPECT_EQ(fromFile.status, 0);
  // The summary's heading carries the scenario's name and seed, so the printed copy has to
  // preserve these as well as the settings that shape the run.
  EXPECT_EQ(fromFile.out, Bubblesim("--no-timeline --no-progress").out);
  std::remove(path.c_str());
}

// The default run as docs/scenarios.md shows it is the program's real output: the start of its
// timeline and its whole summary.
TEST(BubblesimCli, TheDocumentedDefaultRunIsTheRealOne) {
  std::ifstream file(BUBBLE_DOCS_DIR "/scenarios.md");
  ASSERT_TRUE(file) << BUBBLE_DOCS_DIR "/scenarios.md";
  std::stringstream doc;
  doc << file.rdbuf();
  // The markers are sentences of the document itself. Rewording them there makes CodeBlockAfter
  // return an empty text.
  const std::string timeline = CodeBlockAfter(doc.str(), "The start of the default scenario's timeline");
  const std::string summary = CodeBlockAfter(doc.str(), "the summary. The default scenario's:");
  // An empty excerpt would match the start of whatever the program prints, so the test first makes
  // sure that it found the right block.
  ASSERT_NE(timeline.find("app          boot"), std::string::npos) << "the excerpt was not found";
  ASSERT_NE(summary.find("== summary: default"), std::string::npos) << "the excerpt was not found";

  const CliRun run = Bubblesim("--no-progress");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.substr(0, timeline.size()), timeline);
  // The timeline's last line break and the blank line after it come before the heading; skipping
  // these two characters starts the comparison at "== summary". From there to the end the output
  // must equal the excerpt.
  const size_t at = run.out.find("\n\n== summary: ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(run.out.substr(at + 2), summary);
}

// The preference file: temporary unless kept; a kept one is where the next run starts; one that is
// not a preference store stops the run and is left as it was.
TEST(BubblesimCli, ThePreferenceFileIsTemporaryUnlessKept) {
  const TempDir temp("bubblesim_prefs_cli");
  const std::string root = temp.path();
  const std::string tmp = root + "/tmp";
  // An empty folder serves as this run's TMPDIR, so anything the program leaves there can be
  // noticed without interference from other processes.
  mkdir(tmp.c_str(), 0700);
  const std::string scenario = root + "/consent.json";
  TempDir::Write(scenario, R"({"services": {"mediation": {"consentDialog": "applies"}},
    "player": {"actions": [{"consent": "accept", "timeout": 10}, {"wait": 3}]}})");
  const std::string panel = "consent      panel          state=shown";

  const Spawned temporary = Spawn({scenario, "--no-progress"}, Sink::Files, {"env", "TMPDIR=" + tmp});
  ASSERT_EQ(temporary.status, 0) << temporary.err;
  EXPECT_NE(temporary.out.find(panel), std::string::npos);
  // Listed here: Spawn puts the program first, so a shell given the listing would read the
  // program as its script.
  EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "the temporary file was left behind";

  // The test does not create this folder; the program has to do it.
  const std::string kept = root + "/kept";
  const Spawned first = Spawn({scenario, "--no-progress", "--keep-prefs", kept});
  ASSERT_EQ(first.status, 0) << first.err;
  // Where the preferences are stored must not change what the run prints.
  EXPECT_EQ(first.out, temporary.out);
  EXPECT_FALSE(TempDir::Read(kept + "/prefs.sqlite").empty());
  // The next run finds the stored decision: no panel, and the player's wait for it times out.
  const Spawned second = Spawn({scenario, "--no-progress", "--keep-prefs=" + kept});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out.find(panel), std::string::npos) << second.out;
  // A wait that times out is a result on the timeline, not an error, which is why the exit status
  // is still 0.
  EXPECT_NE(second.out.find("player       consent        result=\"no panel\""), std::string::npos) << second.out;

  const std::string foreign = root + "/foreign";
  mkdir(foreign.c_str(), 0700);
  TempDir::Write(foreign + "/prefs.sqlite", "not a database, but somebody's file");
  const Spawned bad = Spawn({scenario, "--no-progress", "--keep-prefs", foreign});
  EXPECT_EQ(bad.status, 2);
  // Just the start of the message is fixed: it must name the file, and the reason after it may
  // vary.
  EXPECT_EQ(bad.err.rfind("bubblesim: the run failed: preference file '" + foreign + "/prefs.sqlite'", 0), 0u)
      << bad.err;
  EXPECT_EQ(TempDir::Read(foreign + "/prefs.sqlite"), "not a database, but somebody's file");
}

// A fleet prints the same bytes on one thread as on eight; player k's row in it is the single
// run of player k (of the same variant), figure for figure.
TEST(BubblesimCli, AFleetIsTheSameOnEveryNumberOfJobsAndItsRowsAreTheSingleRuns) {
  const TempDir temp("bubblesim_fleet");
  const std::string variants = temp.File("variants.json");
  TempDir::Write(variants, R"({"variants": [{"name": "base"},
    {"name": "late", "scene": {"interstitialIntervals": {"between": 120}}}]})");
  const std::string scenario = std::string(BUBBLE_SCENARIOS_DIR) + "/default.json";
  const Spawned one = Spawn({"fleet", scenario, "--players", "4", "--variants", variants, "--jobs", "1"});
  const Spawned eight = Spawn({"fleet", scenario, "--players", "4", "--variants", variants, "--jobs", "8"});
  ASSERT_EQ(one.status, 0) << one.err;
  // Comparing whole outputs also covers the order of the rows and sums, which must not depend on
  // which thread finishes first.
  EXPECT_EQ(one.out, eight.out);
  EXPECT_NE(one.out.find("variant late: 4 players"), std::string::npos) << one.out;
  EXPECT_NE(one.out.find("  difference to base:\n"), std::string::npos);

  // A third number of jobs, one that does not divide the four players evenly.
  const Spawned json = Spawn({"fleet", scenario, "--players", "4", "--variants", variants, "--json", "--jobs", "3"});
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  for (const nlohmann::json& variant : doc.at("variants")) {
    // The first and the last player. Players count from 1 and rows from 0, so player 4 is found at
    // index 3.
    for (const int k : {1, 4}) {
      const nlohmann::json& row = variant.at("rows").at(k - 1);
      ASSERT_EQ(row["player"], k);
      const Spawned single = Spawn({scenario, "--player", std::to_string(k), "--variants", variants, "--variant",
                                    variant["name"].get<std::string>(), "--json", "--no-timeline", "--no-progress"});
      ASSERT_EQ(single.status, 0) << single.err;
      const nlohmann::json summary = nlohmann::json::parse(single.out).at("summary");
      const std::string at = variant["name"].get<std::string>() + " player " + std::to_string(k);
      int impressions = 0;
      double total = 0;
      for (const char* format : {"banner", "interstitial", "rewarded"}) {
        const nlohmann::json& ads = summary["ads"][format];
        // Revenue is a sum of fractions and is compared with a small tolerance; counts further
        // down must agree exactly. The total gets a wider tolerance because it adds up three
        // formats.
        EXPECT_NEAR(row["revenue"][format].get<double>(), ads["revenue"].get<double>(), 1e-6) << at << format;
        impressions += ads["impressions"].get<int>();
        total += ads["revenue"].get<double>();
        for (const auto& [reason, n] : ads["refusedBy"].items()) {
          // The fleet row keeps refusals in one flat map whose keys join format and reason, as in
          // "banner:" plus the reason, while the single run's summary nests them under each
          // format.
          EXPECT_EQ(row["refusals"][std::string(format) + ":" + reason], n) << at;
        }
      }
      EXPECT_NEAR(row["revenue"]["total"].get<double>(), total, 1e-5) << at;
      EXPECT_EQ(row["impressions"], impressions) << at;
      EXPECT_EQ(row["interstitials"], summary["ads"]["interstitial"]["shown"]) << at;
      EXPECT_EQ(row["rewards"], summary["ads"]["rewarded"]["rewards"]) << at;
      EXPECT_EQ(row["levels"]["started"], summary["game"]["levelsStarted"]) << at;
      EXPECT_EQ(row["levels"]["won"], summary["game"]["levelsWon"]) << at;
      EXPECT_EQ(row["levels"]["failed"], summary["game"]["levelsFailed"]) << at;
      EXPECT_EQ(row["monitorsViolated"].size(), summary["violations"].size()) << at;
      // The default session leaves for 31 minutes: that time is not play.
      EXPECT_LT(row["playSeconds"].get<double>(), summary["seconds"].get<double>() - 1800) << at;
    }
  }
}

// The fleet run that docs/fleet.md shows is the program's real output.
TEST(BubblesimCli, TheDocumentedFleetRunIsTheRealOne) {
  std::ifstream file(BUBBLE_DOCS_DIR "/fleet.md");
  ASSERT_TRUE(file) << BUBBLE_DOCS_DIR "/fleet.md";
  std::stringstream doc;
  doc << file.rdbuf();
  // The first "prints:" in the document counts, so using that word earlier in it would pick
  // another block.
  const std::string report = CodeBlockAfter(doc.str(), "prints:");
  ASSERT_NE(report.find("== fleet: default, 10 players, 3 variants =="), std::string::npos) << "not found";
  const std::string scenarios = BUBBLE_SCENARIOS_DIR;
  // No number of jobs is given, since the report must not depend on it.
  const Spawned run = Spawn({"fleet", scenarios + "/default.json", "--players", "10", "--variants",
                             scenarios + "/variants_interstitial_delay.json"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The excerpt is the complete report, so the comparison covers the output from its first byte to
  // its last. Standard error is kept apart and cannot disturb it.
  EXPECT_EQ(run.out, report);
}
