// bubblesim as a user runs it: its exit statuses, its usage text and its output.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <array>
#include <cstdio>
#include <string>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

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
  const char* bad[] = {"--bogus", "--seed", "--seed x", "--seed -1", "a.json b.json", "--log-filter"};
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

// The log on the timeline's clock: a line written when the VPN test passes has the time of the
// test's event; a filter keeps only the lines it names; in JSON the lines are timeline objects.
TEST(BubblesimCli, TheLogRunsOnTheTimelinesClockFilteredAndInJson) {
  const CliRun text = Bubblesim("--no-progress --log-filter '###VpnCheck' --log-filter '#GDPR_Consent: Request'");
  ASSERT_EQ(text.status, 0);
  std::istringstream lines(text.out);
  std::string line, passedLog, passedEvent;
  int logLines = 0;
  while (std::getline(lines, line)) {
    const size_t bar = line.find("  | ");
    if (bar == std::string::npos) {
      if (line.find("vpn          test           passed=true") != std::string::npos && passedEvent.empty())
        passedEvent = line.substr(0, 10);
      continue;
    }
    ++logLines;
    const size_t text_at = line.find(' ', line.find("game=", bar)) + 1;
    EXPECT_TRUE(line.compare(text_at, 11, "###VpnCheck") == 0 ||
                line.compare(text_at, 22, "#GDPR_Consent: Request") == 0)
        << line;
    if (line.find("SET isTestPassed TO True") != std::string::npos && passedLog.empty()) passedLog = line.substr(0, 10);
  }
  EXPECT_GT(logLines, 3);
  EXPECT_FALSE(passedEvent.empty());
  EXPECT_EQ(passedLog, passedEvent) << text.out.substr(0, 3000);

  const nlohmann::json doc = nlohmann::json::parse(Bubblesim("--json --no-progress --log-filter '###VpnCheck'").out);
  int jsonLogLines = 0;
  double lastTime = 0;
  for (const nlohmann::json& entry : doc.at("timeline")) {
    EXPECT_GE(entry.at("t").get<double>(), lastTime) << entry;
    lastTime = entry["t"].get<double>();
    if (entry["category"] != "log") continue;
    ++jsonLogLines;
    EXPECT_EQ(entry["name"], "INFO");
    EXPECT_EQ(entry["fields"]["text"].get<std::string>().rfind("###VpnCheck", 0), 0u) << entry;
  }
  EXPECT_GT(jsonLogLines, 3);
  EXPECT_EQ(doc["summary"], nlohmann::json::parse(Bubblesim("--json --no-progress").out)["summary"]);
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
