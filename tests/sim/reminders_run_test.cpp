// Reminders on the phone's local clock in a played session: shown at their local times while the
// app is in the background or not running, an absence across a daylight-saving change moving the
// real instants by the change, and the first-delivered count at the next launch.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim/scenario.h"
#include "sim/scenario_runner.h"
#include "sim/session_report.h"

namespace {

namespace ev = sim::ev;

struct Delivered {
  double time;
  std::string id;
  std::string at;
  std::string app;
};

struct ZoneCase {
  const char* name;
  const char* clockStart;  // UTC, 10:00 local
  int minutes;             // the local offset at the start
  const char* change;      // a later zone change, or empty
  bool killedInBackground;
  // The first two reminders, on the phone's timeline and on the local clock.
  double firstTime;
  const char* firstAt;
  double secondTime;
  const char* secondAt;
};

void PrintTo(const ZoneCase& c, std::ostream* os) { *os << c.name; }

class RemindersOnTheLocalClock : public testing::TestWithParam<ZoneCase> {};

TEST_P(RemindersOnTheLocalClock, FireAtTheirLocalTimes) {
  const ZoneCase& c = GetParam();
  const std::string away = c.killedInBackground ? R"({"background": 60, "killed": true}, {"launch": "3d"}, {"wait": 1})"
                                                : R"({"background": 259200})";
  const std::string text = std::string(R"({"run": {"maxSeconds": 300000},
      "device": {"clockStart": ")") +
                           c.clockStart + R"(", "timeZoneMinutes": )" + std::to_string(c.minutes) +
                           R"(, "timeZoneChanges": [)" + c.change + R"(]},
      "scene": {"adEvents": []},
      "player": {"actions": [{"wait": 5}, )" +
                           away + "]}}";
  sim::RunOptions options;
  options.prefsStore = sim::PrefsStore::Memory;
  std::vector<Delivered> delivered;
  int removedAtLaunch = 0;
  bool launched = false;
  options.onEvent = [&](const sim::SessionEvent& e) {
    if (e.Is(ev::kApp, "launch")) launched = true;
    if (e.Is(ev::kNotification, "delivered")) {
      delivered.push_back(
          {e.time, std::string(e.Field("id")), std::string(e.Field("at")), std::string(e.Field("app"))});
    }
    if (launched && e.Is(ev::kNotification, "removed")) ++removedAtLaunch;
  };
  sim::ScenarioRunner runner(sim::ParseScenario(text, "zone.json"), std::move(options));
  const sim::SessionReport report = runner.Run();
  EXPECT_TRUE(report.violations.empty());

  ASSERT_EQ(delivered.size(), 2u);
  const char* app = c.killedInBackground ? "not running" : "background";
  EXPECT_EQ(delivered[0].id, "0");
  EXPECT_EQ(delivered[0].at, c.firstAt);
  EXPECT_EQ(delivered[0].app, app);
  EXPECT_NEAR(delivered[0].time, c.firstTime, 0.05);
  EXPECT_EQ(delivered[1].id, "1");
  EXPECT_EQ(delivered[1].at, c.secondAt);
  EXPECT_NEAR(delivered[1].time, c.secondTime, 0.05);
  if (c.killedInBackground) {
    EXPECT_EQ(removedAtLaunch, 2) << "the next launch clears the bar";
  }
}

// Away from 10:00:05 local: 5 hours, then 48 local hours more; across a change the second is an
// hour sooner (summer time) or later (winter time) in real time.
constexpr double kFirst = 5 + 5 * 3600.0;
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Zones, RemindersOnTheLocalClock,
    testing::Values(
        ZoneCase{"no_change", "2026-03-28T09:00:00Z", 60, "", false,
                 kFirst, "2026-03-28 15:00:05", kFirst + 48 * 3600.0, "2026-03-30 15:00:05"},
        ZoneCase{"summer_time", "2026-03-28T09:00:00Z", 60, R"({"at": "2026-03-29T01:00:00Z", "minutes": 120})", false,
                 kFirst, "2026-03-28 15:00:05", kFirst + 47 * 3600.0, "2026-03-30 15:00:05"},
        ZoneCase{"winter_time", "2026-10-24T08:00:00Z", 120, R"({"at": "2026-10-25T01:00:00Z", "minutes": 60})", false,
                 kFirst, "2026-10-24 15:00:05", kFirst + 49 * 3600.0, "2026-10-26 15:00:05"},
        ZoneCase{"summer_time_not_running", "2026-03-28T09:00:00Z", 60,
                 R"({"at": "2026-03-29T01:00:00Z", "minutes": 120})", true,
                 kFirst, "2026-03-28 15:00:05", kFirst + 47 * 3600.0, "2026-03-30 15:00:05"}),
    [](const testing::TestParamInfo<ZoneCase>& param) { return std::string(param.param.name); });
// clang-format on

// The review is asked for in the first launch only, and the monitor holds across the launches.
TEST(ReviewAcrossLaunches, AskedOnceOnThePhone) {
  sim::RunOptions options;
  options.prefsStore = sim::PrefsStore::Memory;
  int requested = 0;
  options.onEvent = [&](const sim::SessionEvent& e) {
    if (e.Is(ev::kReview, "requested")) ++requested;
  };
  sim::ScenarioRunner runner(sim::ParseScenario(R"({"player": {"actions": [
      {"wait": 95}, {"play": 1}, {"play": 2}, {"quit": true},
      {"launch": "1d"}, {"wait": 95}, {"play": 3}]}})",
                                                "review.json"),
                             std::move(options));
  const sim::SessionReport report = runner.Run();
  EXPECT_EQ(requested, 1);
  EXPECT_EQ(report.summary.reviewRequests, 1);
  EXPECT_TRUE(report.violations.empty());
}

}  // namespace
