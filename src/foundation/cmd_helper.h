#pragma once
// Starts external programs and waits for them; serves desktop tooling, the game does not use it
// at run time. Main thread only: every run blocks the calling thread until the process exits.
//
// Processes are started with posix_spawn, never through a shell (RunCMD excepted, whose job is to
// run a shell command line). The child's standard output goes to a pipe that is read until the
// child closes it, so a child writing any amount never blocks; standard input and standard error
// are the app's own. The working folder of RunCommand and RunCMD is the app's persistent data
// folder (Application::persistentDataPath of the current World, "." when there is none).
// Processes have no window on this platform, so isSilent changes nothing.
//
// How the argument text becomes an argument list (SplitArguments), like a simple command line and
// without any shell: runs of whitespace (space, tab, newline, carriage return, vertical tab, form
// feed) separate arguments. A double quote starts or ends a quoted part, in which whitespace is
// kept; quoted and unquoted parts that touch form one argument (a"b c"d is the single argument
// `ab cd`) and "" is an empty argument. Inside quotes \" stands for a quote and \\ for one
// backslash; any other backslash is kept as it is. Outside quotes a backslash is an ordinary
// character (C:\dir stays C:\dir). Nothing else has a meaning: $ ` * ? ~ ' | ; & < > and the like
// reach the program unchanged. A quote left open is an error.
//
// The program: an absolute path is used as it is, a relative path containing a slash is taken
// relative to the caller's working folder (not the child's), a bare name is looked up in PATH.
//
// Errors: a process that cannot be started (bad argument text, program missing or not
// executable, working folder missing) never runs the callback. RunCommand and RunCMD then throw
// std::system_error with a message naming the program or folder; the ...ForResult forms and
// RunProcess throw nothing for these and return a ProcessResult with started false and the
// error. A program that starts and then fails is not an error here: see exitCode / termSignal.

#include <functional>
#include <string>
#include <system_error>
#include <vector>

// What became of one run.
struct ProcessResult {
  // The process was started; since every run waits, it has also ended.
  bool started = false;
  // Why it was not started (empty when it started, or when nothing was asked to run).
  std::error_code error;
  std::string errorMessage;
  // The exit status when the process exited, -1 otherwise.
  int exitCode = -1;
  // The signal that ended the process, 0 when it exited.
  int termSignal = 0;
  // Everything the process wrote to its standard output.
  std::string output;

  bool Succeeded() const { return started && termSignal == 0 && exitCode == 0; }
};

class CMDHelper {
 public:
  // Runs exePath with the arguments split from param in the persistent data folder. When callback
  // is empty and isWait is false, returns at once and starts nothing. Otherwise starts the
  // process, blocks until it has exited, then calls callback (if set) on the calling thread.
  static void RunCommand(const std::string& exePath, const std::string& param, std::function<void()> callback,
                         bool isSilent, bool isWait);
  // Runs param as a command line of the platform's command shell: `/bin/sh -c param` (the
  // desktop form hands it to "cmd /C"; here the shell is /bin/sh). The shell gives it its full
  // meaning (pipes, redirections, variables). Otherwise as RunCommand.
  static void RunCMD(const std::string& param, std::function<void()> callback, bool isSilent, bool isWait);

  // The same runs, returning the result instead of throwing when the process cannot be started.
  // When nothing was asked to run the result has started false and no error.
  static ProcessResult RunCommandForResult(const std::string& exePath, const std::string& param,
                                           std::function<void()> callback, bool isSilent, bool isWait);
  static ProcessResult RunCMDForResult(const std::string& param, std::function<void()> callback, bool isSilent,
                                       bool isWait);

  // The argument list of param, by the rules above. Throws std::invalid_argument when a quote is
  // left open.
  static std::vector<std::string> SplitArguments(const std::string& param);

  // Starts argv[0] with the arguments argv[1...] in workingDirectory (the caller's own when
  // empty), captures its standard output and waits for it to exit. Blocks until the process has
  // exited and its standard output is closed (a background child it leaves holding the output
  // keeps this waiting).
  static ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& workingDirectory);
};
