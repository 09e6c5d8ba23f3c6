// bubblesim killed by SIGKILL while it writes its preference file: every write the store had
// acknowledged before the kill is in the file at the next launch, and the next launch opens it.
//
// The child runs with --trace-prefs, which writes "prefs write {...}" to standard error once the
// store has taken a change and "prefs committed" once a commit has kept the changes before it. A
// write followed by "committed" is acknowledged. The writes after the last "committed" were in
// flight when the kill landed: one commit holds them, so the file has all of them or none.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/prefs.h"
#include "temp_dir.h"

extern char** environ;

namespace {

// What the store holds for a key after a change: a value, or nothing (deleted).
using Stored = std::optional<engine::PrefValue>;

struct Write {
  std::string op;
  std::string key;
  Stored value;
};

Write ParseWrite(const std::string& json) {
  const nlohmann::json j = nlohmann::json::parse(json);
  Write w{j.at("op").get<std::string>(), j.value("key", ""), std::nullopt};
  if (j.contains("int")) w.value = j["int"].get<int32_t>();
  if (j.contains("floatBits")) w.value = std::bit_cast<float>(j["floatBits"].get<uint32_t>());
  if (j.contains("string")) w.value = j["string"].get<std::string>();
  return w;
}

// The state of the keys a write touched.
using State = std::map<std::string, Stored>;

void Apply(State& state, const Write& w) {
  if (w.op == "delete_all") {
    for (auto& [key, value] : state) value.reset();
  } else {
    state[w.key] = w.value;
  }
}

// The child's trace: the acknowledged state of every key it touched, and the writes in flight.
struct Trace {
  State acknowledged;
  int acknowledgedWrites = 0;
  std::vector<Write> inFlight;

  void Line(const std::string& line) {
    static const std::string kWrite = "prefs write ";
    if (line.rfind(kWrite, 0) == 0) {
      inFlight.push_back(ParseWrite(line.substr(kWrite.size())));
      acknowledged.try_emplace(inFlight.back().key);  // absent until acknowledged
    } else if (line == "prefs committed") {
      for (const Write& w : inFlight) Apply(acknowledged, w);
      acknowledgedWrites += static_cast<int>(inFlight.size());
      inFlight.clear();
    }
  }

  // The acknowledged state with the writes in flight: what the file holds if their commit landed.
  State WithInFlight() const {
    State state = acknowledged;
    for (const Write& w : inFlight) Apply(state, w);
    return state;
  }
};

// Each touched key's value in the store.
State Read(const engine::PrefsBackend& store, const State& keys) {
  State state;
  for (const auto& [key, ignored] : keys) state[key] = store.Get(key);
  return state;
}

struct Child {
  pid_t pid = -1;
  int errFd = -1;
};

Child Spawn(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return {};
  }
  return {pid, fds[0]};
}

// A child bubblesim run with `args` whose trace is read line by line; SIGKILL is sent once
// `killWhen(trace, lines read)` holds. Whatever the child wrote before it died has been read (a
// torn last line is not counted) and it has been waited for.
struct TracedRun {
  bool spawned = false;
  Trace trace;
  int lines = 0;
  bool sent = false;
  int status = 0;
};

TracedRun RunAndKill(const std::vector<std::string>& args, const std::function<bool(const Trace&, int)>& killWhen) {
  TracedRun run;
  Child child = Spawn(args);
  if (child.pid <= 0) return run;
  run.spawned = true;
  std::string pending;
  char buffer[4096];
  ssize_t n;
  while ((n = read(child.errFd, buffer, sizeof buffer)) > 0) {
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      run.trace.Line(pending.substr(0, end));
      pending.erase(0, end + 1);
      ++run.lines;
      if (!run.sent && killWhen(run.trace, run.lines)) {
        kill(child.pid, SIGKILL);
        run.sent = true;
      }
    }
  }
  close(child.errFd);
  if (waitpid(child.pid, &run.status, 0) != child.pid) run.spawned = false;
  return run;
}

// A scenario that writes the store all along: the consent answer, then levels (gems), adverts
// (unit counters, daily-cap counts) and rewarded videos.
std::string WriterScenario() {
  nlohmann::json actions = nlohmann::json::array();
  actions.push_back({{"consent", "accept"}, {"after", 1}});
  actions.push_back({{"wait", 2}});
  // Losing the focus, the reminders write their schedule ("p0_d" among it).
  actions.push_back({{"background", 600}});
  for (int level = 1; level <= 120; ++level) {
    actions.push_back({{"play", level}, {"seconds", 5}});
    if (level % 10 == 0) {
      actions.push_back({{"rewarded", true}});
      actions.push_back({{"wait", 35}});
    }
  }
  nlohmann::json s = {{"name", "store_writer"},
                      {"services", {{"mediation", {{"consentDialog", "applies"}}}}},
                      {"game", {{"levels", 200}}},
                      {"scene",
                       {{"components", {{"AdNetworksManagerCap", true}}},
                        {"adEvents",
                         nlohmann::json::array({{{"state", "Map"}, {"ad", "interstitial"}, {"every", 1}}})}}},
                      {"player", {{"actions", actions}}}};
  return s.dump();
}

struct KillMoment {
  int afterLines;  // kill once this many trace lines were read
  // Or, when set: kill once the commit after a write of this key was read.
  const char* afterCommitOf = nullptr;
  bool held = false;
};

TEST(BubblesimKill, EveryAcknowledgedWriteSurvivesASigkillAndTheNextLaunchOpensTheFile) {
  const testing_support::TempDir temp("bubblesim_kill");
  const std::filesystem::path root = temp.path();
  const std::string writer = (root / "writer.json").string();
  const std::string next = (root / "next.json").string();
  std::ofstream(writer) << WriterScenario();
  // The next launch: a panel would show within its time-out if the consent were not stored.
  std::ofstream(next) << R"({"services": {"mediation": {"consentDialog": "applies"}},
    "player": {"actions": [{"consent": "accept", "timeout": 15}, {"wait": 5}]}})";

  // Kill moments spread over the run (about 600 trace lines), odd counts landing between a write
  // and its acknowledgement.
  // The last comes just after the app went to the background: what it wrote there is kept.
  std::vector<KillMoment> moments = {{1},  {2},  {5},   {8},   {13},  {21},  {34},
                                     {55}, {89}, {144}, {233}, {377}, {450}, {0, "p0_d"}};
  int tried = 0;
  int held = 0;
  std::set<int> acknowledgedCounts;
  int killsInFlight = 0;  // kills that came with writes not yet committed
  for (KillMoment& moment : moments) {
    const std::string name =
        moment.afterCommitOf ? std::string(moment.afterCommitOf) : std::to_string(moment.afterLines);
    SCOPED_TRACE(moment.afterCommitOf ? "kill after the commit of " + name : "kill after " + name + " trace lines");
    const std::string dir = (root / ("k" + name)).string();
    const TracedRun run =
        RunAndKill({BUBBLESIM_BIN, writer, "--no-timeline", "--no-progress", "--trace-prefs", "--keep-prefs", dir},
                   [&moment](const Trace& t, int lines) {
                     return moment.afterCommitOf ? t.acknowledged.contains(moment.afterCommitOf) &&
                                                       t.acknowledged.at(moment.afterCommitOf).has_value()
                                                 : lines == moment.afterLines;
                   });
    ASSERT_TRUE(run.spawned);
    const Trace& trace = run.trace;
    const int lines = run.lines;
    const int status = run.status;
    ASSERT_TRUE(run.sent) << "the run ended after " << lines << " trace lines, before its kill";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    ++tried;
    acknowledgedCounts.insert(trace.acknowledgedWrites);
    killsInFlight += trace.inFlight.empty() ? 0 : 1;

    // The file opens, and holds each acknowledged value; the writes in flight are there all
    // together or not at all.
    std::unique_ptr<engine::PrefsBackend> store;
    ASSERT_NO_THROW(store = engine::OpenSqlitePrefs(dir + "/prefs.sqlite"));
    const State actual = Read(*store, trace.acknowledged);
    const State landed = trace.WithInFlight();
    const bool allHeld = actual == trace.acknowledged || actual == landed;
    if (!allHeld) {
      std::string differing;
      for (const auto& [key, value] : actual) {
        if (value != trace.acknowledged.at(key)) differing += " " + key + (value == landed.at(key) ? " (landed)" : "");
      }
      ADD_FAILURE() << "an acknowledged write was lost, or the last commit landed in part (" << trace.inFlight.size()
                    << " writes in flight); keys not as acknowledged:" << differing;
    }
    if (moment.afterCommitOf) {
      EXPECT_TRUE(actual.at(moment.afterCommitOf).has_value()) << "the background's write is lost";
    }
    store.reset();

    // The next launch starts from the same file.
    const std::string command = std::string(BUBBLESIM_BIN) + " " + next + " --no-progress --keep-prefs " + dir;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int raw = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << out;
    const auto saved = trace.acknowledged.find("_isConsentSaved");
    if (saved != trace.acknowledged.end() && saved->second == Stored(int32_t{1})) {
      EXPECT_EQ(out.find("consent      panel          state=shown"), std::string::npos) << out;
    }
    moment.held = allHeld && WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
    held += moment.held ? 1 : 0;
  }
  std::printf("kills tried %d, held every acknowledged write %d, with writes in flight %d\n", tried, held,
              killsInFlight);
  RecordProperty("kills_tried", tried);
  RecordProperty("kills_held", held);
  EXPECT_EQ(tried, static_cast<int>(moments.size()));
  EXPECT_EQ(held, tried);
  // Not vacuous: the kills came at many different points of the run, after writes had landed.
  EXPECT_GE(acknowledgedCounts.size(), moments.size() / 2);
  EXPECT_GE(*acknowledgedCounts.rbegin(), 100);
}

// Runs bubblesim to its end with `args` after the binary; its standard output.
std::string RunToEnd(const std::string& args) {
  const std::string command = std::string(BUBBLESIM_BIN) + " " + args + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// The player leaves the app (in a level, or on the map once the level is over) and the process is
// killed for real (SIGKILL) once the store has acknowledged what the pause wrote: the next launch,
// another process on the same file, takes one life exactly when the app left a level, and the
// launch after it takes nothing.
TEST(BubblesimKill, ALevelLeftAndKilledCostsOneLifeAtTheNextLaunchOnce) {
  struct Case {
    const char* name;
    const char* play;  // the level's action
    int32_t stored;    // "sl_ap" acknowledged at the pause
    int livesTaken;
  };
  const Case cases[] = {
      {"in_level", R"({"play": 1, "seconds": 600, "leaveAfter": 20})", 10, 1},
      {"on_map", R"({"play": 1, "seconds": 5, "leaveAfter": 60})", 5, 0},
  };
  const testing_support::TempDir temp("bubblesim_kill_lives");
  const std::filesystem::path root = temp.path();
  const std::string next = (root / "next.json").string();
  std::ofstream(next) << R"({"player": {"actions": [{"wait": 3}]}})";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string leave = (root / (std::string(c.name) + ".json")).string();
    std::ofstream(leave) << R"({"player": {"actions": [{"wait": 3}, )" << c.play << "]}}";
    const std::string dir = (root / c.name).string();
    // The kill is sent as soon as the acknowledgement is read; a child that was quicker and ended
    // by itself is run again from a fresh folder.
    bool killed = false;
    for (int attempt = 0; attempt < 10 && !killed; ++attempt) {
      std::filesystem::remove_all(dir);
      const TracedRun run =
          RunAndKill({BUBBLESIM_BIN, leave, "--no-timeline", "--no-progress", "--trace-prefs", "--keep-prefs", dir},
                     [&c](const Trace& trace, int) {
                       const auto note = trace.acknowledged.find("sl_ap");
                       return note != trace.acknowledged.end() && note->second == Stored(c.stored);
                     });
      ASSERT_TRUE(run.spawned);
      ASSERT_TRUE(run.sent) << "the pause wrote no sl_ap " << c.stored;
      const int status = run.status;
      killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }
    ASSERT_TRUE(killed) << "no attempt was killed before it ended by itself";
    {
      std::unique_ptr<engine::PrefsBackend> store = engine::OpenSqlitePrefs(dir + "/prefs.sqlite");
      EXPECT_EQ(store->Get("sl_ap"), Stored(c.stored));
    }

    const std::string second = RunToEnd(next + " --no-progress --keep-prefs " + dir);
    EXPECT_EQ(Count(second, "reason=spent count=1"), static_cast<size_t>(c.livesTaken)) << second;
    EXPECT_NE(second.find("lives: lost 0, spent by the system " + std::to_string(c.livesTaken)), std::string::npos)
        << second;
    EXPECT_NE(second.find("ok   abandoned_level_life"), std::string::npos) << second;
    const std::string third = RunToEnd(next + " --no-progress --keep-prefs " + dir);
    EXPECT_EQ(Count(third, "reason=spent"), 0u) << third;
    std::unique_ptr<engine::PrefsBackend> store = engine::OpenSqlitePrefs(dir + "/prefs.sqlite");
    EXPECT_EQ(store->Get("sim_lives"), c.livesTaken ? Stored(int32_t{4}) : Stored()) << "full lives are not written";
    EXPECT_EQ(store->Get("sl_ap"), Stored(int32_t{5}));
  }
}

}  // namespace
