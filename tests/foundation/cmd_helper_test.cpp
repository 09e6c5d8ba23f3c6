/*
 * Runs real child processes through CMDHelper and checks how arguments are split, when a process
 * starts at all, which folder it runs in, and how output, exit status and start failures come
 * back. The split tests need no process; the others share a fixture with a fresh temporary folder
 * and mostly start the helper binary with a subcommand such as touch or print-cwd. RunProcess
 * takes a ready argument vector and a folder, RunCommandForResult splits a parameter string first,
 * and RunCMD hands its string to the shell. Effects are seen through files in the folder or
 * through the returned ProcessResult.
 */
#include "foundation/cmd_helper.h"

#include "engine/world.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const std::string kHelper = BUBBLE_TEST_HELPER_BIN;

// Owns one uniquely named folder for as long as the object lives. Copying is deleted because two
// owners would both remove the same folder.
class TempDir {
 public:
  TempDir() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable string and
    // holds the real folder name only after the call.
    std::string pattern = (fs::temp_directory_path() / "bubble_cmd_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    // The error_code overload reports a failed removal instead of throwing; an exception leaving a
    // destructor would terminate the whole test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  bool Empty() const { return fs::is_empty(path_); }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The arguments the helper's print-args received (each is followed by a NUL).
std::vector<std::string> PrintedArgs(const std::string& output) {
  std::vector<std::string> args;
  size_t start = 0;
  // Each pass cuts at the next NUL and moves start one past it. For a, NUL, NUL, b, NUL this gives
  // "a", "" and "b", and start ends at 5, the size of the output. Text after the last NUL would
  // leave start short and fail the check below.
  for (size_t end; (end = output.find('\0', start)) != std::string::npos; start = end + 1) {
    args.push_back(output.substr(start, end - start));
  }
  EXPECT_EQ(start, output.size()) << "output not NUL-terminated";
  return args;
}

struct SplitCase {
  const char* text;
  std::vector<std::string> args;
};

TEST(CMDHelperSplitArgumentsTest, SplitsLikeASimpleCommandLine) {
  const std::vector<SplitCase> cases = {
      {"", {}},
      {" \t\r\n\v\f ", {}},
      {"a b  c", {"a", "b", "c"}},
      {"  leading\ttrailing\n", {"leading", "trailing"}},
      {"\"a b\" c", {"a b", "c"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\"", {""}},
      {"x \"\" y", {"x", "", "y"}},
      {R"("say \"hi\"")", {R"(say "hi")"}},
      {R"("a\\b")", {R"(a\b)"}},
      {R"("a\nb")", {R"(a\nb)"}},
      {R"(C:\dir\file)", {R"(C:\dir\file)"}},
      {R"(a\ b)", {R"(a\)", "b"}},
      {"$(touch x) ; `y` | z > w * ~ 'q r' &",
       {"$(touch", "x)", ";", "`y`", "|", "z", ">", "w", "*", "~", "'q", "r'", "&"}},
      {"\"$HOME\"", {"$HOME"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CMDHelper::SplitArguments(c.text), c.args);
  }
}

TEST(CMDHelperSplitArgumentsTest, QuoteLeftOpenIsAnError) {
  // The third text does end in a quote mark, but the backslash before it makes it part of the
  // argument, so the opening quote is still unmatched.
  for (const char* text : {"\"open", "a \"b c", R"("ends with an escaped quote\")"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(CMDHelper::SplitArguments(text), std::invalid_argument);
  }
}

class CMDHelperRunTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(CMDHelperRunTest, NeitherCallbackNorWaitStartsNothing) {
  const std::string marker = dir_.File("made");
  // The last argument is the wait. A result with neither started nor error set marks a deliberate
  // no-op, as opposed to a start that failed.
  const ProcessResult result = CMDHelper::RunCommandForResult(kHelper, "touch " + marker, {}, false, false);
  EXPECT_FALSE(result.started);
  EXPECT_FALSE(result.error);
  // The fourth argument is true here and false in the calls around it, so neither value makes up
  // for the missing callback and wait.
  CMDHelper::RunCommand(kHelper, "touch " + marker, {}, true, false);
  CMDHelper::RunCMD("touch " + marker, {}, false, false);
  EXPECT_FALSE(fs::exists(marker));

  // The same command with a wait does run.
  CMDHelper::RunCommand(kHelper, "touch " + marker, {}, false, true);
  EXPECT_TRUE(fs::exists(marker));
}

TEST_F(CMDHelperRunTest, CallbackRunsOnceAfterTheProcessHasFinished) {
  const std::string marker = dir_.File("made");
  int calls = 0;
  // A callback alone is enough to start the process and wait for it.
  CMDHelper::RunCommand(
      kHelper, "touch " + marker,
      [&] {
        ++calls;
        // The check sits inside the callback because a check after the call could not tell whether
        // the callback ran before the process had finished.
        EXPECT_TRUE(fs::exists(marker));
      },
      false, false);
  EXPECT_EQ(calls, 1);

  // Callback and wait are both given here, and the count still rises by one only, from 1 to 2.
  CMDHelper::RunCMD(
      "rm " + marker, [&] { ++calls; }, false, true);
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(CMDHelperRunTest, RunsInTheGivenWorkingFolder) {
  const ProcessResult result = CMDHelper::RunProcess({kHelper, "print-cwd"}, dir_.path());
  ASSERT_TRUE(result.Succeeded()) << result.errorMessage;
  // The expected side is made canonical because the temporary path may contain a symbolic link,
  // which the child's reported folder has resolved.
  EXPECT_EQ(fs::path(result.output), fs::canonical(dir_.path()));

  // A relative program path means what it means to the caller, not to the child.
  const std::string relative = (fs::path(".") / fs::relative(kHelper)).string();
  ASSERT_NE(relative.find('/'), std::string::npos);
  const ProcessResult viaRelative = CMDHelper::RunProcess({relative, "print-cwd"}, dir_.path());
  ASSERT_TRUE(viaRelative.Succeeded()) << viaRelative.errorMessage;
  EXPECT_EQ(viaRelative.output, result.output);
}

TEST_F(CMDHelperRunTest, CommandAndShellCallsRunInThePersistentDataFolder) {
  {
    // This World is the current one until the enclosing block ends, which is what lets the second
    // half of the test run without any.
    engine::World world;
    world.application().persistentDataPath = dir_.path();
    const ProcessResult command = CMDHelper::RunCommandForResult(kHelper, "print-cwd", {}, false, true);
    ASSERT_TRUE(command.Succeeded()) << command.errorMessage;
    EXPECT_EQ(fs::path(command.output), fs::canonical(dir_.path()));
    const ProcessResult shell = CMDHelper::RunCMDForResult("pwd -P", {}, false, true);
    EXPECT_EQ(shell.output, fs::canonical(dir_.path()).string() + "\n");
  }
  // Without a current World the folder is ".", the caller's own.
  ASSERT_EQ(engine::World::Current(), nullptr);
  const ProcessResult result = CMDHelper::RunCommandForResult(kHelper, "print-cwd", {}, false, true);
  ASSERT_TRUE(result.Succeeded()) << result.errorMessage;
  EXPECT_EQ(fs::path(result.output), fs::current_path());
}

TEST_F(CMDHelperRunTest, CapturesOutputLargerThanAPipeBuffer) {
  // 1 MiB plus 7 is 1048583 bytes, far more than a pipe usually holds. The child blocks in its
  // write until someone reads, so a parent that waited for the exit before reading would hang
  // here. The extra 7 keeps the size off any round buffer boundary.
  const size_t size = (1u << 20) + 7;
  const ProcessResult result = CMDHelper::RunProcess({kHelper, "write-bytes", std::to_string(size)}, dir_.path());
  ASSERT_TRUE(result.Succeeded()) << result.errorMessage;
  ASSERT_EQ(result.output.size(), size);
  for (size_t i = 0; i < size; ++i) {
    // Byte i is the letter at i mod 26, so byte 27 must be 'b'. A chunk put in the wrong place can
    // thus show up even when the total size is right. FAIL returns at the first mismatch, which
    // avoids up to a million reports.
    if (result.output[i] != static_cast<char>('a' + i % 26)) {
      FAIL() << "byte " << i << " is wrong";
    }
  }
}

TEST_F(CMDHelperRunTest, ReportsHowTheProcessEnded) {
  // Exit code and signal exclude each other: a normal exit has signal 0, and a process killed by a
  // signal has exit code -1. Succeeded holds for code 0 alone, so "exit 7" is started and free of
  // error but not a success.
  struct EndCase {
    std::string param;
    int exitCode;
    int termSignal;
  };
  for (const EndCase& c :
       {EndCase{"exit 0", 0, 0}, EndCase{"exit 7", 7, 0}, EndCase{"raise " + std::to_string(SIGTERM), -1, SIGTERM}}) {
    SCOPED_TRACE(c.param);
    int calls = 0;
    const ProcessResult result = CMDHelper::RunCommandForResult(
        kHelper, c.param, [&] { ++calls; }, false, true);
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.termSignal, c.termSignal);
    EXPECT_EQ(result.Succeeded(), c.exitCode == 0);
    EXPECT_EQ(calls, 1);  // a program that ran and failed still ran
  }
}

TEST_F(CMDHelperRunTest, ProcessThatCannotStartIsReportedAndSkipsTheCallback) {
  const std::string notExecutable = dir_.File("script");
  std::ofstream(notExecutable) << "#!/bin/sh\necho hi\n";
  // Without an execute bit the start is refused, although the file exists and its content is a
  // valid script.
  fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write);

  struct StartCase {
    std::string program;
    std::string param;
    std::optional<std::errc> error;  // none: depends on the PATH entries (ENOENT or EACCES)
    std::string named;               // what the message must name
  };
  const std::vector<StartCase> cases = {
      {dir_.File("missing"), "", std::errc::no_such_file_or_directory, dir_.File("missing")},
      {"bubble-no-such-program-in-path", "", std::nullopt, "bubble-no-such-program-in-path"},
      {notExecutable, "", std::errc::permission_denied, notExecutable},
      {kHelper, "touch \"unterminated", std::errc::invalid_argument, "unterminated quote"},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.program + " " + c.param);
    int calls = 0;
    const ProcessResult result = CMDHelper::RunCommandForResult(
        c.program, c.param, [&] { ++calls; }, false, true);
    EXPECT_FALSE(result.started);
    EXPECT_TRUE(result.error);
    if (c.error) {
      EXPECT_EQ(result.error, std::make_error_code(*c.error));
    }
    EXPECT_THAT(result.errorMessage, HasSubstr(c.named));
    // RunCommand returns no result, so it must throw the same code and name the same thing in its
    // message. ADD_FAILURE is reached only if it did not throw. The counter covers both calls and
    // must still be 0 after them.
    try {
      CMDHelper::RunCommand(
          c.program, c.param, [&] { ++calls; }, false, true);
      ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), result.error);
      EXPECT_THAT(e.what(), HasSubstr(c.named));
    }
    EXPECT_EQ(calls, 0);
  }

  // A missing working folder gives the same error code as a missing program, so only the folder's
  // name in the message tells the two apart.
  const ProcessResult noFolder = CMDHelper::RunProcess({kHelper, "exit", "0"}, dir_.File("gone"));
  EXPECT_FALSE(noFolder.started);
  EXPECT_EQ(noFolder.error, std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_THAT(noFolder.errorMessage, HasSubstr(dir_.File("gone")));
}

TEST_F(CMDHelperRunTest, RunCommandPassesShellSyntaxLiterally) {
  // If a shell read this string, its substitutions, its second command and its redirection would
  // create files in the folder. The folder staying empty therefore shows that none of them was
  // acted on.
  const std::string param = "print-args \"$(touch " + dir_.File("x") + ")\" ; touch " + dir_.File("y") + " `touch " +
                            dir_.File("z") + "` > " + dir_.File("out") + " * \"$HOME\" | cat";
  const ProcessResult result = CMDHelper::RunProcess(
      [&] {
        // The program path goes first, because RunProcess takes the executable and its arguments
        // as one vector.
        std::vector<std::string> argv{kHelper};
        for (std::string& a : CMDHelper::SplitArguments(param)) argv.push_back(a);
        return argv;
      }(),
      dir_.path());
  ASSERT_TRUE(result.Succeeded()) << result.errorMessage;
  const std::vector<std::string> literal = {"$(touch " + dir_.File("x") + ")",
                                            ";",
                                            "touch",
                                            dir_.File("y"),
                                            "`touch",
                                            dir_.File("z") + "`",
                                            ">",
                                            dir_.File("out"),
                                            "*",
                                            "$HOME",
                                            "|",
                                            "cat"};
  EXPECT_EQ(PrintedArgs(result.output), literal);
  EXPECT_TRUE(dir_.Empty());

  // RunCommand takes the same path.
  const ProcessResult viaRunCommand = CMDHelper::RunCommandForResult(kHelper, param, {}, false, true);
  EXPECT_EQ(viaRunCommand.output, result.output);
  EXPECT_TRUE(dir_.Empty());
}

TEST_F(CMDHelperRunTest, RunCMDGoesThroughTheShell) {
  const std::string out = dir_.File("out.txt");
  CMDHelper::RunCMD("echo hello | tr a-z A-Z > " + out, {}, false, true);
  EXPECT_EQ(ReadFile(out), "HELLO\n");

  // The shell has to evaluate 6 * 7 for the output to be 42. Exit code 3 shows that the output is
  // kept when the command fails.
  const ProcessResult result = CMDHelper::RunCMDForResult("x=6; printf '%s' \"$((x * 7))\"; exit 3", {}, true, true);
  EXPECT_EQ(result.output, "42");
  EXPECT_EQ(result.exitCode, 3);
}

}  // namespace
