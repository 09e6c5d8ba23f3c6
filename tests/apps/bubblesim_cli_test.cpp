// bubblesim as a user runs it: its exit statuses, its usage text and its output.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <array>
#include <cstdio>
#include <string>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "temp_dir.h"

namespace {

struct CliRun {
  int status;
  std::string out;  // standard output and standard error together
};

// `environment` ("NAME=value ...") is set for the program only.
CliRun Bubblesim(const std::string& environment, const std::string& args) {
  const std::string command = environment + " " + std::string(BUBBLESIM_BIN) + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, ""};
  std::string out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  const int raw = pclose(pipe);
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, out};
}

CliRun Bubblesim(const std::string& args) { return Bubblesim("", args); }

// The body of the first code block after `marker` in `text`; empty when there is none.
std::string CodeBlockAfter(const std::string& text, const std::string& marker) {
  const size_t at = text.find(marker);
  if (at == std::string::npos) return "";
  const size_t open = text.find("```\n", at);
  if (open == std::string::npos) return "";
  const size_t begin = open + 4;
  const size_t close = text.find("\n```", begin);
  return close == std::string::npos ? "" : text.substr(begin, close + 1 - begin);
}

}  // namespace

TEST(BubblesimCli, BadArgumentsAreUsageErrorsWithStatusTwo) {
  const char* bad[] = {"--bogus", "--seed", "--seed x", "--seed -1", "a.json b.json", "--json --log", "--keep-prefs"};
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

TEST(BubblesimCli, ABadScenarioFileIsNamedWithItsFieldAndLine) {
  const std::string path = testing::TempDir() + "bubblesim_bad_scenario.json";
  {
    std::ofstream out(path);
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
  EXPECT_EQ(run.out.rfind("     0.000  app          boot\n", 0), 0u) << run.out.substr(0, 200);
  EXPECT_NE(run.out.find("\n== summary: default (seed 1) ==\n"), std::string::npos);
  EXPECT_NE(run.out.find("  ok   ad_before_vpn: "), std::string::npos);
  EXPECT_EQ(Bubblesim("--no-progress").out, run.out) << "the same run gives the same bytes";
  EXPECT_NE(Bubblesim("--no-progress --seed 2").out, run.out);
}

TEST(BubblesimCli, JsonOutputIsOneDocumentWithTimelineAndSummary) {
  const CliRun run = Bubblesim("--json --no-progress");
  ASSERT_EQ(run.status, 0) << run.out.substr(0, 500);
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  ASSERT_TRUE(doc.at("timeline").is_array());
  EXPECT_EQ(doc["timeline"][0]["category"], "app");
  EXPECT_EQ(doc["timeline"][0]["name"], "boot");
  EXPECT_EQ(doc["summary"]["scenario"], "default");
  EXPECT_EQ(doc["summary"]["monitors"].size(), 6u);
  EXPECT_TRUE(doc["summary"]["violations"].empty());
  EXPECT_EQ(doc["summary"]["game"]["levelsWon"], 12);
  const nlohmann::json summaryOnly = nlohmann::json::parse(Bubblesim("--json --no-timeline --no-progress").out);
  EXPECT_FALSE(summaryOnly.contains("timeline"));
  EXPECT_EQ(summaryOnly["summary"], doc["summary"]);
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
  const std::string timeline = CodeBlockAfter(doc.str(), "The start of the default scenario's timeline");
  const std::string summary = CodeBlockAfter(doc.str(), "the summary. The default scenario's:");
  ASSERT_NE(timeline.find("app          boot"), std::string::npos) << "the excerpt was not found";
  ASSERT_NE(summary.find("== summary: default"), std::string::npos) << "the excerpt was not found";

  const CliRun run = Bubblesim("--no-progress");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.substr(0, timeline.size()), timeline);
  const size_t at = run.out.find("\n\n== summary: ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(run.out.substr(at + 2), summary);
}

// The preference file: temporary unless kept; a kept one is where the next run starts; one that is
// not a preference store stops the run and is left as it was.
TEST(BubblesimCli, ThePreferenceFileIsTemporaryUnlessKept) {
  const testing_support::TempDir temp("bubblesim_prefs_cli");
  const std::string root = temp.path();
  std::filesystem::create_directories(root + "/tmp");
  const std::string scenario = root + "/consent.json";
  std::ofstream(scenario) << R"({"services": {"mediation": {"consentDialog": "applies"}},
    "player": {"actions": [{"consent": "accept", "timeout": 10}, {"wait": 3}]}})";

  const CliRun temporary = Bubblesim("TMPDIR=" + root + "/tmp", scenario + " --no-progress");
  ASSERT_EQ(temporary.status, 0) << temporary.out;
  EXPECT_TRUE(std::filesystem::is_empty(root + "/tmp")) << "the temporary file was left behind";

  const std::string kept = root + "/kept";
  const CliRun first = Bubblesim(scenario + " --no-progress --keep-prefs " + kept);
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_EQ(first.out, temporary.out);
  EXPECT_TRUE(std::filesystem::exists(kept + "/prefs.sqlite"));
  EXPECT_NE(first.out.find("consent      panel          state=shown"), std::string::npos);
  // The next run finds the stored decision: no panel, and the player's wait for it times out.
  const CliRun second = Bubblesim(scenario + " --no-progress --keep-prefs " + kept);
  ASSERT_EQ(second.status, 0) << second.out;
  EXPECT_EQ(second.out.find("consent      panel          state=shown"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("player       consent        result=\"no panel\""), std::string::npos) << second.out;

  const std::string foreign = root + "/foreign";
  std::filesystem::create_directories(foreign);
  testing_support::TempDir::Write(foreign + "/prefs.sqlite", "not a database, but somebody's file");
  const CliRun bad = Bubblesim(scenario + " --no-progress --keep-prefs " + foreign);
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.out.find("bubblesim: the run failed: preference file '" + foreign + "/prefs.sqlite'"),
            std::string::npos)
      << bad.out;
  EXPECT_EQ(testing_support::TempDir::Read(foreign + "/prefs.sqlite"), "not a database, but somebody's file");
}
