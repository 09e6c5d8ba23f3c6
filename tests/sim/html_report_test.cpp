// The report pages: the same bytes for the same run, nothing a scenario or an event says can break
// out of its text, the lanes, marks, revenue and monitors of a real session with the events of a
// broken rule highlighted, and the fleet page's charts.

#include "sim/html_report.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "sim/page_fixtures.h"
#include "temp_dir.h"

namespace {

using testing_support::Session;

// Resumes the search after the whole match, so overlapping matches are not counted: "aa" in "aaaa"
// gives 2. `what` must not be empty, since the search would then never move on.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The page's data block, parsed.
nlohmann::json PageData(const std::string& html) {
  // The tag is matched byte for byte, attribute order included. A page without it records a
  // failure and gives a null value; ASSERT_NE cannot be used because the function returns
  // something.
  const std::string open = "<script id=\"page-data\" type=\"application/json\">";
  const size_t from = html.find(open);
  EXPECT_NE(from, std::string::npos);
  if (from == std::string::npos) return {};
  const size_t begin = from + open.size();
  // The block ends at the first literal "</script>" after the tag, so the parse succeeds only
  // while the page keeps that text out of its data. Malformed JSON throws and fails the test.
  return nlohmann::json::parse(html.substr(begin, html.find("</script>", begin) - begin));
}

// Returns a reference into `data`, which must outlive it. An unknown name is recorded as a
// failure, and the static stand-alone lane with no events or spans keeps the reference valid.
const nlohmann::json& Lane(const nlohmann::json& data, const std::string& name) {
  for (const nlohmann::json& lane : data["lanes"]) {
    if (lane["name"] == name) return lane;
  }
  ADD_FAILURE() << "no lane " << name;
  static const nlohmann::json none = {{"events", nlohmann::json::array()}, {"spans", nlohmann::json::array()}};
  return none;
}

// The events of `lane` drawn on its row `row` (those whose text has `text`).
int EventsOnRow(const nlohmann::json& lane, const std::string& row, const std::string& text = "") {
  // An event stores the position of its row in lane["rows"], not the row's name, so the name is
  // first turned into that index.
  const auto& rows = lane["rows"];
  const auto at = std::find(rows.begin(), rows.end(), row);
  EXPECT_NE(at, rows.end()) << row;
  const int index = static_cast<int>(at - rows.begin());
  // The default empty `text` is found at position 0 of every string, so it filters nothing out. An
  // unknown row gives an index one past the last row, which no event in range has.
  return static_cast<int>(
      std::count_if(lane["events"].begin(), lane["events"].end(), [index, &text](const nlohmann::json& e) {
        return e[1] == index && e[3].get<std::string>().find(text) != std::string::npos;
      }));
}

// Has to format exactly as the page does, as the result is searched for as text: 0.5 gives
// "$0.5000".
std::string Money(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "$%.4f", v);
  return buffer;
}

// Plays the default scenario once for the whole suite and hands it out as const, so the tests can
// share one run in whatever order they execute.
class SessionPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { session_ = new Session(testing_support::Play(sim::DefaultScenario())); }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }
  static const Session& session() { return *session_; }

 private:
  static Session* session_;
};
Session* SessionPage::session_ = nullptr;

TEST_F(SessionPage, TheSameRunWritesTheSameBytes) {
  // Playing again covers the simulation as well as the page. If this comparison fails while the
  // last one, on the same input twice, holds, the difference comes from the run and not from the
  // rendering.
  const Session again = testing_support::Play(sim::DefaultScenario());
  const std::string page = sim::SessionPageHtml(session().report, session().events);
  EXPECT_EQ(page, sim::SessionPageHtml(again.report, again.events));
  EXPECT_EQ(page, sim::SessionPageHtml(session().report, session().events));
}

TEST_F(SessionPage, ShowsTheLanesRevenueRefusalsAndMonitorsOfTheRun) {
  const sim::SessionReport& report = session().report;
  const std::string page = sim::SessionPageHtml(report, session().events);

  EXPECT_NE(page.find("<body data-page=\"session\">"), std::string::npos);
  // The policy forbids loading from elsewhere and admits just inline script, inline style and
  // data: images, which is enough for a page that holds everything it needs.
  EXPECT_NE(page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src "
                      "'unsafe-inline'; style-src 'unsafe-inline'; img-src data:\">"),
            std::string::npos);
  // Counting, rather than finding, also catches a section written twice, which would leave two
  // elements with one id.
  for (const char* id : {"lanes", "revenue", "refusals", "summary", "monitors"}) {
    EXPECT_EQ(Count(page, "<section id=\"" + std::string(id) + "\">"), 1u) << id;
  }
  EXPECT_EQ(Count(page, "<div id=\"tooltip\" hidden>"), 1u);
  // Nothing that would make the browser fetch (the SVG namespace is a name, not a request).
  for (const char* fetch : {"src=", "href=", "url(", "@import", "https:"}) EXPECT_EQ(Count(page, fetch), 0u) << fetch;
  // Equal counts mean that each "http:" on the page belongs to the SVG namespace.
  EXPECT_EQ(Count(page, "http:"), Count(page, "http://www.w3.org/2000/svg"));

  const std::vector<std::string> lanes = {"launches", "network", "consent",      "vpn",
                                          "game",     "banner",  "interstitial", "rewarded"};
  for (const std::string& lane : lanes) EXPECT_EQ(Count(page, "class=\"lane\" data-lane=\"" + lane + "\""), 1u) << lane;

  // The revenue lines: one per format that earned and the total, with the run's own figures.
  double total = 0;
  int impressions = 0;
  for (const auto& [format, counts] : report.summary.ads) {
    // A format without revenue gets no line, and its impressions stay out of the total's count
    // too: three unpaid impressions would leave the "total" text unchanged.
    if (counts.revenue <= 0) continue;
    total += counts.revenue;
    impressions += counts.impressions;
    // The path data has to begin with a move command, so an empty path does not pass for a drawn
    // line.
    EXPECT_NE(page.find("class=\"revenue-line\" data-format=\"" + format + "\" d=\"M"), std::string::npos) << format;
    EXPECT_NE(page.find(format + ": " + Money(counts.revenue) + " from " + std::to_string(counts.impressions) +
                        " paid impressions"),
              std::string::npos)
        << format;
  }
  // Guards against a run that earned nothing, in which the loop above would have checked no format
  // at all.
  ASSERT_GT(total, 0);
  EXPECT_NE(page.find("data-format=\"total\" d=\"M"), std::string::npos);
  EXPECT_NE(page.find("total: " + Money(total) + " from " + std::to_string(impressions) + " paid impressions"),
            std::string::npos);

  const sim::AdFormatCounts& banner = report.summary.ads.at("banner");
  ASSERT_EQ(banner.refusedBy.at("not_loaded"), 1);
  // The "<" after the 1 closes the number, so a count such as 10 or 12 does not match.
  EXPECT_NE(page.find("<td>banner</td><td>not_loaded</td><td class=\"n\">1<"), std::string::npos);

  // The same twelve monitors that the StatusesListEveryMonitor test names in order; adding a
  // monitor means changing both places.
  ASSERT_EQ(report.monitors.size(), 12u);
  for (const sim::MonitorLine& m : report.monitors) {
    // The class is matched up to its closing quote, so a monitor marked "monitor violated" would
    // not be counted here.
    EXPECT_EQ(Count(page, "<li class=\"monitor\" data-monitor=\"" + m.id + "\">"), 1u) << m.id;
  }
  EXPECT_EQ(Count(page, "class=\"monitor violated\""), 0u);

  // The lanes' data: every event in time order inside the run, the formats' events on their rows.
  const nlohmann::json data = PageData(page);
  ASSERT_EQ(data["lanes"].size(), lanes.size());
  const double start = data["start"];
  const double end = data["end"];
  // The run ends where its last launch does: that launch's start plus its length, compared to
  // within a thousandth of a second.
  EXPECT_NEAR(end, report.launches.back().at + report.launches.back().seconds, 1e-3);
  for (const nlohmann::json& lane : data["lanes"]) {
    SCOPED_TRACE(lane["name"].get<std::string>());
    EXPECT_FALSE(lane["events"].empty());
    // Starting from the run's start checks the first event against it as well. Equal times are
    // allowed, and since the times never go down, comparing the last one with `end` covers them
    // all.
    double last = start;
    for (const nlohmann::json& e : lane["events"]) {
      EXPECT_GE(e[0].get<double>(), last);
      last = e[0];
      // The row index must point into the lane's own row names, or the event would have nowhere to
      // be drawn.
      EXPECT_LT(e[1].get<size_t>(), lane["rows"].size());
    }
    EXPECT_LE(last, end);
  }
  for (const char* format : {"banner", "interstitial", "rewarded"}) {
    SCOPED_TRACE(format);
    const sim::AdFormatCounts& counts = report.summary.ads.at(format);
    const nlohmann::json& lane = Lane(data, format);
    // The category and name, with the timeline's column padding, pick out the "asked" events
    // themselves from whatever else shares the row. A change of the column widths breaks this
    // match.
    EXPECT_EQ(EventsOnRow(lane, "asked", "  ads          asked "), counts.asked);
    // These two are lower bounds, because a row may also hold other events than the ones the
    // summary counts.
    EXPECT_GE(EventsOnRow(lane, "loading"), counts.loads + counts.loadFailures);
    EXPECT_GE(EventsOnRow(lane, "impression"), counts.impressions);
  }
  EXPECT_EQ(EventsOnRow(Lane(data, "banner"), "refused"), 1);

  // The spans: a level in play for every level started, the app's time in the background.
  std::map<std::string, int> spans;
  // A span is its start, its end and its label. The key joins lane and label, as in "game/level",
  // so equal labels in different lanes are counted apart.
  for (const nlohmann::json& lane : data["lanes"]) {
    for (const nlohmann::json& s : lane["spans"]) {
      ++spans[lane["name"].get<std::string>() + "/" + s[2].get<std::string>()];
      EXPECT_LE(s[0].get<double>(), s[1].get<double>());
    }
  }
  EXPECT_EQ(spans["game/level"], report.summary.levelsStarted);
  EXPECT_GE(spans["launches/background"], 1);
  EXPECT_EQ(spans["consent/panel"], 1);
  // Looking up a missing key in the map adds it with 0, so this passes when no such span was
  // drawn.
  EXPECT_EQ(spans["network/tunnel"], 0);
  // A tunnel up from boot shows from the start.
  const nlohmann::json tunnel =
      PageData(sim::SessionPageHtml(report, session().events, {{"lo", "wlan0", "tun0"}}))["lanes"][1]["spans"];
  // The report and events are unchanged and draw no tunnel span by themselves, so this one can
  // come only from "tun0" in the interface list. Index 1 is taken to be the network lane.
  ASSERT_EQ(tunnel.size(), 1u);
  EXPECT_EQ(tunnel[0][0], 0.0);
  EXPECT_EQ(tunnel[0][2], "tunnel");
}

// bubblesim's page is the page of the run it printed; a page that cannot be written is exit 2.
TEST_F(SessionPage, BubblesimWritesThePageOfItsRun) {
  testing_support::TempDir dir("html_page");
  struct Case {
    std::string page;
    int status;
    std::string says;
  } cases[] = {
      {dir.File("page.html"), 0, "== summary: default (seed 1) =="},
      {dir.File("missing/page.html"), 2,
       "bubblesim: cannot write the page " + dir.File("missing/page.html") + ": No such file or directory"},
      {dir.path(), 2, "bubblesim: cannot write the page " + dir.path() + ": Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    const std::string out = dir.File("out.txt");
    // Standard error goes to the same file as standard output, so one search serves both the
    // summary and the error messages. std::system gives a wait status, which has to be unpacked
    // before the exit code can be compared.
    const int raw = std::system(
        (std::string(BUBBLESIM_BIN) + " --no-timeline --no-progress --html '" + c.page + "' > '" + out + "' 2>&1")
            .c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), c.status);
    EXPECT_NE(testing_support::TempDir::Read(out).find(c.says), std::string::npos)
        << testing_support::TempDir::Read(out);
  }
  // The first case wrote this file and the failing ones left it alone. The command named no
  // scenario, so it played the default one, and the interface list has to be given here to get
  // identical bytes.
  EXPECT_EQ(testing_support::TempDir::Read(dir.File("page.html")),
            sim::SessionPageHtml(session().report, session().events, {{"lo", "wlan0"}}));

  // A run that fails after the page file was made leaves the page there before it as it was, and
  // nothing else in its folder.
  testing_support::TempDir kept("html_kept");
  testing_support::TempDir::Write(kept.File("page.html"), "the last run's page");
  // Nothing can be created under /dev/null, as it is not a directory, so the preferences path
  // makes the run fail although the page's own path is writable.
  const int raw =
      std::system((std::string(BUBBLESIM_BIN) + " --no-timeline --no-progress --keep-prefs /dev/null/x --html '" +
                   kept.File("page.html") + "' > /dev/null 2>&1")
                      .c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 2);
  EXPECT_EQ(testing_support::TempDir::Read(kept.File("page.html")), "the last run's page");
  std::vector<std::string> names;
  // Listing the folder shows a temporary file left behind, which reading the page alone would
  // miss.
  for (const auto& entry : std::filesystem::directory_iterator(kept.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"page.html"});
}

TEST(HtmlReport, HostileTextStaysText) {
  // Joins a closing tag, a new script, a comment opener, both quotes, an ampersand, a byte that is
  // not valid UTF-8 and an escape character, so one string tries each kind of escaping.
  const std::string hostile = "</script><script>alert(1)</script><!--\"'&\xff\x1b[2J";
  sim::SessionReport report;
  report.scenario = hostile;
  report.monitors.push_back({"two_dialogs", "never two <dialogs>", 0});
  sim::SessionEvent e;
  e.time = 1.5;
  e.category = sim::ev::kDialog;
  e.name = "open";
  // The tag is in capitals because HTML ignores the case of tag names, so a page that escaped just
  // the lower-case form would still be broken by it.
  e.fields = {{"id", "x"}, {"title", "</SCRIPT><img src=x onerror=alert(2)>"}};

  for (const std::string& page :
       {sim::SessionPageHtml(report, {e}),
        sim::FleetPageHtml({hostile, "95%", {{hostile, {0.1, 0.2}, {}, {{hostile, {{hostile, 3}}}}}}})}) {
    std::string lower = page;
    // Lower-casing lets the counts below catch tags in either case. The parameter is unsigned char
    // because tolower is undefined for negative values other than EOF, such as a signed 0xff.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // Only the page's own script blocks open and close.
    const size_t scripts = Count(lower, "<script");
    EXPECT_EQ(Count(lower, "</script"), scripts);
    EXPECT_LE(scripts, 2u);
    for (const char* markup : {"<script>alert", "<img", "<!--", "<dialogs>"})
      EXPECT_EQ(Count(lower, markup), 0u) << markup;
    EXPECT_NE(page.find("&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;&lt;!--&quot;&#39;&amp;\xef\xbf\xbd"
                        "\\u001b[2J"),
              std::string::npos);
    EXPECT_EQ(page.find('\xff'), std::string::npos);
    EXPECT_EQ(page.find('\x1b'), std::string::npos);
  }
  // The event's text reaches the script whole.
  const nlohmann::json data = PageData(sim::SessionPageHtml(report, {e}));
  // Escaping must be undone by parsing: the title comes back with its original capitals and
  // brackets. Dialog events are drawn in the "launches" lane, and this is the only event.
  const std::string text = Lane(data, "launches")["events"][0][3];
  EXPECT_NE(text.find("title=\"</SCRIPT><img src=x onerror=alert(2)>\""), std::string::npos) << text;
}

TEST(HtmlReport, TheEventsOfABrokenRuleAreMarked) {
  const Session session = sim::testing::ViolationSession();
  const sim::SessionReport& report = session.report;
  ASSERT_EQ(report.violations.size(), 1u);
  ASSERT_EQ(report.violations[0].monitor, "two_dialogs");

  // The whole timeline, and one without the offending event: the page draws it all the same.
  std::vector<sim::SessionEvent> without = session.events;
  // Relies on the session having an event at exactly 30.5, the one that broke the rule.
  without.erase(
      std::find_if(without.begin(), without.end(), [](const sim::SessionEvent& e) { return e.time == 30.5; }));
  const std::vector<sim::SessionEvent>* timelines[] = {&session.events, &without};
  // Both timelines must give the same marks, so an event missing from the timeline has to be taken
  // from the violation in the report.
  for (const std::vector<sim::SessionEvent>* timeline : timelines) {
    const std::string page = sim::SessionPageHtml(report, *timeline);
    EXPECT_EQ(Count(page, "<li class=\"monitor violated\" data-monitor=\"two_dialogs\">"), 1u);
    EXPECT_EQ(Count(page, "monitor violated"), 1u);
    EXPECT_NE(page.find("<button class=\"goto\" data-v=\"0\">show at 30.500 s</button>"), std::string::npos);

    const nlohmann::json data = PageData(page);
    std::set<double> flagged;
    for (const nlohmann::json& lane : data["lanes"]) {
      for (const nlohmann::json& e : lane["events"]) {
        // An event has a fifth element just when it belongs to a violation; it lists the indexes
        // of those violations, here 0.
        if (e.size() < 5) continue;
        EXPECT_EQ(lane["name"], "launches");
        EXPECT_EQ(e[1], 1);  // the dialogs' row
        EXPECT_EQ(e[4], nlohmann::json::array({0}));
        flagged.insert(e[0].get<double>());
      }
    }
    // Both the dialog already open at 30.0 and the one that broke the rule at 30.5 are marked. The
    // times compare exactly because binary floating point holds both without rounding.
    EXPECT_EQ(flagged, (std::set<double>{30.0, 30.5}));
    EXPECT_EQ(data["violations"][0]["from"], 30.0);
    EXPECT_EQ(data["violations"][0]["to"], 30.5);
  }
}

// The counts of players a variant's histogram bins hold.
int PlayersInBins(const std::string& page, const std::string& variant) {
  // `variant` must be given as the page writes it, with its entities, because it is searched for
  // in the raw HTML.
  const size_t from = page.find("<div class=\"variant\" data-variant=\"" + variant + "\">");
  EXPECT_NE(from, std::string::npos) << variant;
  const size_t to = page.find("</div>", from);
  int players = 0;
  // The first "</div>" bounds the variant's block, so the block must hold no inner div. When no
  // bin is left, find returns npos, the largest value, which ends the loop too.
  for (size_t at = page.find("class=\"bin\"", from); at < to; at = page.find("class=\"bin\"", at + 1)) {
    // The count follows the first ": " in the bin's tip; stoi reads the digits and stops at the
    // next other character.
    const size_t colon = page.find(": ", page.find("data-tip=\"", at));
    players += std::stoi(page.substr(colon + 2));
  }
  return players;
}

TEST(HtmlReport, FleetPageDrawsEachVariantAgainstTheFirst) {
  const sim::FleetPageData data = sim::testing::SampleFleet();
  const std::string page = sim::FleetPageHtml(data);
  EXPECT_EQ(page, sim::FleetPageHtml(data));
  EXPECT_NE(page.find("<body data-page=\"fleet\">"), std::string::npos);
  for (const char* id : {"fleet-distribution", "paired-differences", "fleet-refusals"}) {
    EXPECT_EQ(Count(page, "<section id=\"" + std::string(id) + "\">"), 1u) << id;
  }
  // Every player in one bin of the common scale, the largest value included.
  for (const char* name : {"control", "delay 30", "&lt;b&gt;bold&lt;/b&gt;"})
    EXPECT_EQ(PlayersInBins(page, name), 5) << name;

  // Differences: the variants after the first, per figure; an interval without zero stands out.
  const std::string diffs = page.substr(page.find("<section id=\"paired-differences\">"));
  EXPECT_EQ(Count(diffs, "data-figure=\"revenue per player\""), 1u);
  EXPECT_EQ(Count(diffs, "data-figure=\"interstitials per hour\""), 1u);
  // `diffs` runs on to the end of the page, where the refusals table may name control, so it is
  // cut at its own section. Control is the baseline and gets no row against itself.
  EXPECT_EQ(Count(diffs.substr(0, diffs.find("</section>")), "data-variant=\"control\""), 0u);
  // The interval from +0.0100 to +0.0900 lies wholly above zero, so the row is significant. The
  // next one runs from -0.2000 to +3.100, contains zero and stays plain.
  EXPECT_NE(diffs.find("<g class=\"row significant\" data-variant=\"delay 30\" data-tip=\"delay 30 against control: "
                       "revenue per player +0.0480 [+0.0100, +0.0900] (95% interval)\">"),
            std::string::npos);
  EXPECT_NE(diffs.find("<g class=\"row\" data-variant=\"delay 30\" data-tip=\"delay 30 against control: interstitials "
                       "per hour +1.500 [-0.2000, +3.100]"),
            std::string::npos);
  EXPECT_NE(diffs.find("<g class=\"row significant\" data-variant=\"&lt;b&gt;bold&lt;/b&gt;\""), std::string::npos);

  // Refusals: a row per format and reason, a column per variant, zero where a variant had none.
  EXPECT_NE(page.find(
                "<tr data-format=\"interstitial\" data-reason=\"interval\"><td>interstitial</td><td>interval</td>"
                "<td class=\"n\" data-variant=\"control\">40</td><td class=\"n\" data-variant=\"delay 30\">12</td>"
                "<td class=\"n\" data-variant=\"&lt;b&gt;bold&lt;/b&gt;\">0</td></tr>"),
            std::string::npos);
  EXPECT_NE(page.find("data-reason=\"not_loaded\""), std::string::npos);

  // One variant whose players all earned the same: one full bin, nothing to compare, no refusals.
  const std::string one = sim::FleetPageHtml({"default", "95%", {{"only", {0.1, 0.1, 0.1}, {}, {}}}});
  EXPECT_EQ(PlayersInBins(one, "only"), 3);
  EXPECT_NE(one.find("One variant only"), std::string::npos);
  EXPECT_NE(one.find("No advert request was refused"), std::string::npos);
}

}  // namespace
