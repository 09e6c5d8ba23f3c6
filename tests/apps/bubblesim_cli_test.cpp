// bubblesim as a user runs it: its exit statuses, its usage text and its output.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct CliRun {
  int status;
  std::string out;  // standard output and standard error together
};

CliRun Bubblesim(const std::string& args) {
  const std::string command = std::string(BUBBLESIM_BIN) + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, ""};
  std::string out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  const int raw = pclose(pipe);
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, out};
}

}  // namespace

TEST(BubblesimCli, BadArgumentsAreUsageErrorsWithStatusTwo) {
  const char* bad[] = {"--bogus", "--seconds", "--seconds abc", "--seconds -5", "--seconds 0",
                       "--seconds 1e9", "--seed x", "--seed -1", "extra"};
  for (const char* args : bad) {
    const CliRun run = Bubblesim(args);
    EXPECT_EQ(run.status, 2) << args;
    EXPECT_NE(run.out.find("bubblesim: "), std::string::npos) << args;
    EXPECT_NE(run.out.find("usage: bubblesim"), std::string::npos) << args;
  }
}

TEST(BubblesimCli, HelpPrintsUsageAndSucceeds) {
  const CliRun run = Bubblesim("--help");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("usage: bubblesim", 0), 0u);
}

TEST(BubblesimCli, RunsTheSimulatedSecondsAndPrintsATimestampedLog) {
  const CliRun run = Bubblesim("--seconds 2");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("[frame 0 t=0.000] INFO ### [LogSender]: StartNotify"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[frame 120 t=2.000] INFO ### [LogSender]: StopNotify"), std::string::npos) << run.out;
  EXPECT_EQ(Bubblesim("--seconds 2").out, run.out) << "the same options give the same output";
  EXPECT_EQ(Bubblesim("--seconds 2 --quiet").out.find("StartNotify"), std::string::npos);
}
