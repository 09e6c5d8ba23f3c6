// A small program the tests start as a child process. One subcommand per run:
//
//   prefs-set-and-hang <file> <key> <int>   opens the preference file, sets the integer and
//                                           commits, sets <key>.uncommitted without committing,
//                                           prints "ready", then waits until it is killed
//   prefs-set-over-limit <file> <key> <max file bytes>
//                                           limits the size of files it may write, then sets a
//                                           1 MiB string that cannot fit; prints the PrefsError
//                                           and what the key reads; lifts the limit, commits
//                                           again and prints "saved"
//   world-pause-and-hang <file>             a World on the preference file, whose component
//                                           writes "frames" in every frame and "paused" = 1 in
//                                           its pause hook; runs 3 frames, pauses the app, prints
//                                           "paused", then waits until it is killed
//   prefs-create-killed-at <file> <n> <torn>
//                                           opens (and so creates) the preference file and sets
//                                           "lives" to 42 on a file system that kills the process
//                                           at its n-th changing file operation (torn 1: a write
//                                           there is half done); prints "completed <operations>"
//                                           when it got through
//   print-args [args...]                    writes each argument followed by a NUL byte
//   print-cwd                               writes the working folder
//   write-bytes <n>                         writes n bytes: 'a' to 'z' repeated
//   touch <path>                            creates an empty file
//   exit <code>                             exits with that status
//   raise <signal>                          ends itself with that signal

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "engine/prefs.h"
#include "engine/world.h"
#include "kill_at_io_vfs.h"

namespace {

int Usage() {
  std::cerr << "bubble_test_helper: unknown or incomplete subcommand\n";
  return 2;
}

int PrefsSetAndHang(const std::string& file, const std::string& key, int value) {
  std::unique_ptr<engine::PrefsBackend> prefs = engine::OpenSqlitePrefs(file);
  prefs->Set(key, static_cast<int32_t>(value));
  prefs->Commit();
  prefs->Set(key + ".uncommitted", static_cast<int32_t>(value));
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  for (;;) pause();
}

int PrefsSetOverLimit(const std::string& file, const std::string& key, long maxBytes) {
  engine::PlayerPrefs prefs(engine::OpenSqlitePrefs(file));
  prefs.SetString(key, "small");
  // Writing past the limit fails with EFBIG instead of ending the process. Only the soft limit
  // is lowered, so that it can be lifted again.
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  const rlim_t before = limit.rlim_cur;
  limit.rlim_cur = static_cast<rlim_t>(maxBytes);
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
    std::perror("setrlimit");
    return 1;
  }
  try {
    prefs.SetString(key, std::string(1 << 20, 'x'));
    std::cout << "no error\n";
    return 1;
  } catch (const engine::PrefsError& e) {
    std::cout << "error: " << e.what() << "\n";
  }
  const std::string value = prefs.GetString(key, "<none>");
  std::cout << "value: " << (value.size() > 16 ? std::to_string(value.size()) + " bytes" : value) << "\n";
  limit.rlim_cur = before;
  setrlimit(RLIMIT_FSIZE, &limit);
  prefs.Save();
  std::cout << "saved\n";
  return 0;
}

// Writes the frame count in every frame and a mark in its pause hook.
class PauseWriter final : public engine::Component {
 public:
  void Update() override { world().prefs().SetInt("frames", static_cast<int32_t>(world().frameCount())); }
  void OnApplicationPause(bool paused) override {
    if (paused) world().prefs().SetInt("paused", 1);
  }
};

int WorldPauseAndHang(const std::string& file) {
  engine::WorldOptions options;
  options.prefs = engine::OpenSqlitePrefs(file);
  engine::World world(std::move(options));
  world.CreateGameObject("writer")->AddComponent<PauseWriter>();
  world.RunFrames(3);
  world.SetPaused(true);
  std::fputs("paused\n", stdout);
  std::fflush(stdout);
  for (;;) pause();
}

int PrefsCreateKilledAt(const std::string& file, long killAt, bool tornWrite) {
  helper::InstallKillAtIoVfs(killAt, tornWrite);
  {
    std::unique_ptr<engine::PrefsBackend> prefs = engine::OpenSqlitePrefs(file);
    prefs->Set("lives", int32_t{42});
    prefs->Commit();
  }
  std::cout << "completed " << helper::CountedIoOperations() << "\n";
  return 0;
}

int PrintArgs(int argc, char** argv) {
  for (int i = 2; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, stdout);
  return 0;
}

int PrintCwd() {
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) == nullptr) return 1;
  std::fputs(buffer, stdout);
  return 0;
}

int WriteBytes(long count) {
  // A whole number of alphabets, so that consecutive blocks continue the pattern.
  std::string block;
  for (int i = 0; i < 26 * 157; ++i) block += static_cast<char>('a' + i % 26);
  for (long written = 0; written < count;) {
    const long n = std::min<long>(count - written, static_cast<long>(block.size()));
    std::fwrite(block.data(), 1, static_cast<size_t>(n), stdout);
    written += n;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "prefs-set-and-hang" && argc == 5) {
    return PrefsSetAndHang(argv[2], argv[3], std::atoi(argv[4]));
  }
  if (command == "prefs-set-over-limit" && argc == 5) {
    return PrefsSetOverLimit(argv[2], argv[3], std::atol(argv[4]));
  }
  if (command == "prefs-create-killed-at" && argc == 5) {
    return PrefsCreateKilledAt(argv[2], std::atol(argv[3]), std::atoi(argv[4]) != 0);
  }
  if (command == "world-pause-and-hang" && argc == 3) return WorldPauseAndHang(argv[2]);
  if (command == "print-args") return PrintArgs(argc, argv);
  if (command == "print-cwd" && argc == 2) return PrintCwd();
  if (command == "write-bytes" && argc == 3) return WriteBytes(std::atol(argv[2]));
  if (command == "touch" && argc == 3) {
    std::ofstream out(argv[2]);
    return out ? 0 : 1;
  }
  if (command == "exit" && argc == 3) return std::atoi(argv[2]);
  if (command == "raise" && argc == 3) {
    signal(std::atoi(argv[2]), SIG_DFL);
    raise(std::atoi(argv[2]));
    return 1;
  }
  return Usage();
}
