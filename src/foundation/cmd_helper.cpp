/*
 * Runs an external program to its end on the calling thread and reports how it ended together with
 * what it printed. RunCommand and RunCMD turn a start error into an exception; both go through
 * their ForResult forms, which build an argument list, call RunProcess and then the callback.
 * RunProcess checks the folder, spawns the child, drains its output and only then collects its
 * exit status. No state is kept between runs.
 */
#include "foundation/cmd_helper.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#if __has_include("engine/world.h")
#include "engine/world.h"
#endif

extern char** environ;

// The folder the callback-and-wait calls run in: the current World's persistent data folder.
static std::string PersistentDataFolder() {
#if __has_include("engine/world.h")
  if (engine::World* world = engine::World::Current()) {
    return world->application().persistentDataPath;
  }
#endif
  return ".";
}

namespace {

// The result keeps started false and exitCode -1, so Finish skips the callback and
// ThrowIfNotStarted throws on the error set here.
ProcessResult NotStarted(std::error_code error, std::string message) {
  ProcessResult result;
  result.error = error;
  result.errorMessage = std::move(message);
  return result;
}

ProcessResult NotStarted(int errnoValue, const std::string& what) {
  return NotStarted(std::error_code(errnoValue, std::generic_category()), what + ": " + std::strerror(errnoValue));
}

// A relative program path is resolved here, before the child changes folder, so that it means
// the same as it does to the caller.
std::string ResolveProgram(const std::string& program) {
  // Absolute paths and bare names pass through unchanged. A bare name must stay free of slashes,
  // because RunProcess takes that as the sign to search PATH. With the caller in /home/app,
  // "tools/gen" becomes "/home/app/tools/gen".
  if (program.empty() || program.front() == '/' || program.find('/') == std::string::npos) {
    return program;
  }
  std::string cwd(4096, '\0');
  // ERANGE means the buffer is too small, so it grows from 4096 to 8192 and so on; on any other
  // failure the relative path is returned as it was given.
  while (getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return program;
    cwd.resize(cwd.size() * 2);
  }
  // Cuts the unused zero bytes off; left in, they would end the C string before the program name.
  cwd.resize(std::strlen(cwd.c_str()));
  return cwd + "/" + program;
}

// Owns the spawn attribute and file action objects for one start.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attr_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attr() { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

// Runs the callback for any process that started, whatever its exit status, and on the caller's
// thread, since RunProcess has already waited.
ProcessResult Finish(ProcessResult result, const std::function<void()>& callback) {
  if (result.started && callback) callback();
  return result;
}

// Tests error rather than started, so a run that was skipped because nothing was asked for does
// not throw.
void ThrowIfNotStarted(const ProcessResult& result) {
  if (result.error) throw std::system_error(result.error, result.errorMessage);
}

}  // namespace

// One pass with two flags: quoted says whether whitespace is literal, inArgument whether there is
// an argument to emit. The text `a  "b c" ""` gives three arguments: a, b c and an empty one.
std::vector<std::string> CMDHelper::SplitArguments(const std::string& param) {
  std::vector<std::string> args;
  std::string current;
  bool inArgument = false;  // a quote alone ("") makes an argument too
  bool quoted = false;
  for (size_t i = 0; i < param.size(); ++i) {
    const char c = param[i];
    if (quoted) {
      // The escaped character is consumed together with its backslash, so an escaped quote never
      // reaches the branch that closes the quoted part.
      if (c == '\\' && i + 1 < param.size() && (param[i + 1] == '"' || param[i + 1] == '\\')) {
        current += param[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        current += c;
      }
    } else if (c == '"') {
      quoted = true;
      inArgument = true;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      // In a run of spaces only the first finds inArgument set, so no empty arguments arise. The
      // clear is needed because a moved-from string has no defined content.
      if (inArgument) args.push_back(std::move(current));
      current.clear();
      inArgument = false;
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (quoted) throw std::invalid_argument("unterminated quote in argument text: " + param);
  if (inArgument) args.push_back(std::move(current));
  return args;
}

ProcessResult CMDHelper::RunProcess(const std::vector<std::string>& argv, const std::string& workingDirectory) {
  if (argv.empty() || argv.front().empty()) {
    return NotStarted(std::make_error_code(std::errc::invalid_argument), "no program given");
  }
  // Checking the folder first lets the message name the folder; a failure inside the spawn would
  // be reported as a program that cannot start.
  if (!workingDirectory.empty()) {
    struct stat info {};
    if (stat(workingDirectory.c_str(), &info) != 0) {
      return NotStarted(errno, "cannot use working folder '" + workingDirectory + "'");
    }
    if (!S_ISDIR(info.st_mode)) {
      return NotStarted(ENOTDIR, "cannot use working folder '" + workingDirectory + "'");
    }
  }
  const std::string program = ResolveProgram(argv.front());

  int pipeFds[2];
  // Close-on-exec keeps the pipe out of programs started at the same time by other threads; one
  // holding the write end would delay the end of output.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return NotStarted(errno, "cannot create output pipe");

  SpawnSetup setup;
  // The child gets default signal handling and an empty mask, whatever the app has set up (an
  // ignored SIGPIPE would otherwise be inherited).
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(setup.attr(), &all);
  posix_spawnattr_setsigmask(setup.attr(), &none);
  posix_spawnattr_setflags(setup.attr(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // Both pipe ends are close-on-exec; the duplicate on standard output is not.
  posix_spawn_file_actions_adddup2(setup.actions(), pipeFds[1], STDOUT_FILENO);
  // The folder change happens in the child alone, so the caller's own working folder stays
  // untouched.
  if (!workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(setup.actions(), workingDirectory.c_str());
  }

  std::vector<char*> args;
  // The array holds pointers into program and argv, which both outlive the spawn call, and needs
  // the closing null pointer. The child sees the resolved path as its argv[0].
  args.reserve(argv.size() + 1);
  args.push_back(const_cast<char*>(program.c_str()));
  for (size_t i = 1; i < argv.size(); ++i) args.push_back(const_cast<char*>(argv[i].c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  const bool searchPath = program.find('/') == std::string::npos;
  // Both calls return the error number instead of setting errno, so spawnError goes straight into
  // the message.
  const int spawnError = searchPath
                             ? posix_spawnp(&pid, program.c_str(), setup.actions(), setup.attr(), args.data(), environ)
                             : posix_spawn(&pid, program.c_str(), setup.actions(), setup.attr(), args.data(), environ);
  // The parent must give up its write end before reading: while it holds one, read would never
  // report the end of output.
  close(pipeFds[1]);
  if (spawnError != 0) {
    close(pipeFds[0]);
    return NotStarted(spawnError, "cannot start '" + argv.front() + "'");
  }

  ProcessResult result;
  result.started = true;
  char buffer[65536];
  // Output is drained before waitpid. In the other order, a child that fills the pipe would block
  // on its write and never exit.
  for (;;) {
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n > 0) {
      result.output.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;  // end of output, or a read error: closing the pipe below cannot leave it blocked
    }
  }
  close(pipeFds[0]);

  int status = 0;
  // Retries when a signal interrupts the wait; a successful wait also reaps the child, so no
  // zombie process remains.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      // Only possible when someone else reaped the child (SIGCHLD set to be ignored).
      result.errorMessage = std::string("cannot learn how the process ended: ") + std::strerror(errno);
      // started stays true and error stays empty here, so the callback still runs and nothing is
      // thrown; exitCode remains -1.
      return result;
    }
  }
  // A program that exits with 3 gives exitCode 3 and termSignal 0; one killed by SIGKILL gives
  // termSignal 9 and exitCode -1.
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.termSignal = WTERMSIG(status);
  }
  return result;
}

ProcessResult CMDHelper::RunCommandForResult(const std::string& exePath, const std::string& param,
                                             std::function<void()> callback, bool isSilent, bool isWait) {
  static_cast<void>(isSilent);  // no windows on this platform
  if (!callback && !isWait) return {};
  // exePath becomes one element without being split, so a path containing spaces needs no quotes;
  // only param follows the quoting rules.
  std::vector<std::string> argv{exePath};
  try {
    for (std::string& arg : SplitArguments(param)) argv.push_back(std::move(arg));
  } catch (const std::invalid_argument& e) {
    return NotStarted(std::make_error_code(std::errc::invalid_argument), "cannot start '" + exePath + "': " + e.what());
  }
  return Finish(RunProcess(argv, PersistentDataFolder()), callback);
}

ProcessResult CMDHelper::RunCMDForResult(const std::string& param, std::function<void()> callback, bool isSilent,
                                         bool isWait) {
  static_cast<void>(isSilent);
  if (!callback && !isWait) return {};
  // param travels as a single argument and skips SplitArguments. A command the shell cannot find
  // still counts as started, with the shell's exit status 127.
  return Finish(RunProcess({"/bin/sh", "-c", param}, PersistentDataFolder()), callback);
}

void CMDHelper::RunCommand(const std::string& exePath, const std::string& param, std::function<void()> callback,
                           bool isSilent, bool isWait) {
  ThrowIfNotStarted(RunCommandForResult(exePath, param, std::move(callback), isSilent, isWait));
}

void CMDHelper::RunCMD(const std::string& param, std::function<void()> callback, bool isSilent, bool isWait) {
  ThrowIfNotStarted(RunCMDForResult(param, std::move(callback), isSilent, isWait));
}
