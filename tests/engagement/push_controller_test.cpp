// The reminder series on a simulated phone: fire times as a table over the local time of the
// absence and the remote values; the first-delivered flag at a return (by the statuses, and by the
// recorded scheduling time when statuses are unavailable); shown ids not reused; the title.

#include "engagement/push_controller.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engagement/engagement_rig.h"
#include "engine/log.h"
#include "engine/world.h"
#include "platform/platform.h"
#include "sim/device.h"

namespace {

using engine::DateTime;
using Remote = std::map<std::string, std::string>;

// A phone whose local clock reads `hour`:`minute` on 2026-01-05 when it boots.
sim::DeviceOptions At(int hour, int minute, const Remote& remote = {}) {
  sim::DeviceOptions o = engagement_test::Options(remote);
  o.clockStart = DateTime::FromCivil(2026, 1, 5, hour, minute, 0);
  return o;
}

// Boots, lets the remote values arrive, and sends the app away: the series is posted.
void BootAndLeave(sim::Device& device) {
  device.Boot();
  device.world().StepSeconds(2);
  device.world().SetFocus(false);
}

std::string FireTime(sim::Device& device, int id) {
  const auto& entries = device.notifications().entries();
  const auto it = entries.find(id);
  return it == entries.end() ? "none" : it->second.notification.fireTime.ToString();
}

struct SeriesCase {
  const char* name;
  int hour;
  int minute;
  Remote remote;
  bool firstDelivered;
  // Fire times of the reminders 0, 1 and 19 (the booted clock has moved on 2 s).
  const char* first;
  const char* second;
  const char* last;
};

void PrintTo(const SeriesCase& c, std::ostream* os) { *os << c.name; }

class ReminderSeries : public testing::TestWithParam<SeriesCase> {};

TEST_P(ReminderSeries, FiresAtTheHoursOfTheRule) {
  const SeriesCase& c = GetParam();
  sim::Device device(At(c.hour, c.minute, c.remote));
  if (c.firstDelivered) device.world().prefs().SetInt("p0_d", 1);
  BootAndLeave(device);
  EXPECT_EQ(device.notifications().posted(), PushController::SCHEDULLE_COUNT);
  EXPECT_EQ(FireTime(device, 0), c.first);
  EXPECT_EQ(FireTime(device, 1), c.second);
  EXPECT_EQ(FireTime(device, 19), c.last);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, ReminderSeries,
    testing::Values(
        // 10:00 + 5 + 48 i hours.
        SeriesCase{"first_absence_at_10", 10, 0, {}, false,
                   "2026-01-05 15:00:02", "2026-01-07 15:00:02", "2026-02-12 15:00:02"},
        // 00:00 is night: moved to 12:00, and every later one 12 hours with it.
        SeriesCase{"first_absence_at_19", 19, 0, {}, false,
                   "2026-01-06 12:00:02", "2026-01-08 12:00:02", "2026-02-13 12:00:02"},
        // 22:00 is night (start included): 14 hours on.
        SeriesCase{"night_start_included", 17, 0, {}, false,
                   "2026-01-06 12:00:02", "2026-01-08 12:00:02", "2026-02-13 12:00:02"},
        // 12:00 is day (end excluded).
        SeriesCase{"night_end_excluded", 7, 0, {}, false,
                   "2026-01-05 12:00:02", "2026-01-07 12:00:02", "2026-02-12 12:00:02"},
        // Once the first was delivered the first delay is 48 hours: 10:00 two days on is night.
        SeriesCase{"after_the_first_delivered", 10, 0, {}, true,
                   "2026-01-07 12:00:02", "2026-01-09 12:00:02", "2026-02-14 12:00:02"},
        SeriesCase{"remote_window_and_delay", 10, 0,
                   {{"notification_night_from", "20"}, {"notification_night_to", "8"},
                    {"notification_timeshow_first", "10"}, {"notification_timeshow", "24"}}, false,
                   "2026-01-06 08:00:02", "2026-01-07 08:00:02", "2026-01-25 08:00:02"},
        // 5 + 60000 i reaches 999 999 from i = 17: the latest representable time.
        SeriesCase{"capped_at_999999_hours", 10, 0, {{"notification_timeshow", "60000"}}, false,
                   "2026-01-05 15:00:02", "2032-11-09 15:00:02", "9999-12-31 23:59:59"}),
    [](const testing::TestParamInfo<SeriesCase>& param) { return std::string(param.param.name); });
// clang-format on

TEST(Reminders, EveryReminderCarriesTheSeriesSettings) {
  for (const auto& [remote, title] :
       std::vector<std::pair<Remote, std::string>>{{{}, "Bubbles"},
                                                   {{{"notification_title", "Come back"}}, "Come back"}}) {
    sim::Device device(At(10, 0, remote));
    BootAndLeave(device);
    const auto& channels = device.notifications().channels();
    ASSERT_EQ(channels.count("QzPushNotificationsController"), 1u);
    const platform::NotificationChannel& ch = channels.at("QzPushNotificationsController");
    EXPECT_EQ(ch.name, "QzPushChannel");
    EXPECT_EQ(ch.importance, platform::NotificationImportance::Default);
    EXPECT_TRUE(ch.canShowBadge);
    EXPECT_FALSE(ch.enableVibration);
    for (const auto& [id, e] : device.notifications().entries()) {
      EXPECT_EQ(e.channel, "QzPushNotificationsController");
      EXPECT_EQ(e.notification.title, title) << "product name unless the remote title is set";
      EXPECT_EQ(e.notification.text, "Don't miss your bonus!");
      EXPECT_EQ(e.notification.smallIcon, "push48");
      EXPECT_EQ(e.notification.largeIcon, "push192");
    }
  }
}

// A return one hour into the first absence: everything is cancelled and the first reminder now
// counts as delivered, so the next absence starts with the 48-hour delay.
TEST(Reminders, AReturnCancelsTheSeriesAndCountsTheFirstAsDelivered) {
  sim::Device device(At(8, 0));
  BootAndLeave(device);
  engine::World& world = device.world();
  world.Suspend(3600);
  world.SetFocus(true);
  EXPECT_TRUE(device.notifications().entries().empty());
  EXPECT_EQ(world.prefs().GetInt("p0_d"), 1);
  world.SetFocus(false);
  EXPECT_EQ(FireTime(device, 0), "2026-01-07 12:00:02");  // 09:00 + 48 h is night
}

// Without statuses the scheduling time decides: more than the first delay since the series was
// scheduled counts the first as delivered; a stored time that does not read is the default.
TEST(Reminders, WithoutStatusesTheSchedulingTimeCountsTheFirst) {
  struct Case {
    const char* name;
    double away;
    const char* stored;  // the stored text of the scheduling time, or null
    bool firstDelivered;
  };
  for (const Case& c : {Case{"one_hour", 3600, nullptr, false}, Case{"six_hours", 6 * 3600, nullptr, true},
                        Case{"unreadable_time", 6 * 3600, "yesterday", false}}) {
    sim::Device device(At(8, 0));
    device.notifications().SetStatusAvailable(false);
    BootAndLeave(device);
    engine::World& world = device.world();
    if (c.stored) world.prefs().SetString("__p0_stime_dt", c.stored);
    world.Suspend(c.away);
    world.SetFocus(true);
    EXPECT_EQ(world.prefs().GetInt("p0_d"), c.firstDelivered ? 1 : 0) << c.name;
  }
}

// A notification service whose ids 0 and 1 are still shown in the bar.
class ShownTwo final : public platform::Notifications {
 public:
  std::vector<int> posted;
  void RegisterChannel(const platform::NotificationChannel&) override {}
  platform::NotificationStatus Status(int id) override {
    return id < 2 ? platform::NotificationStatus::Delivered : platform::NotificationStatus::Unknown;
  }
  void Cancel(int) override {}
  void CancelAllScheduled() override {}
  void RemoveAllDisplayed() override {}
  void Post(const platform::Notification&, const std::string&, int id) override { posted.push_back(id); }
};

TEST(Reminders, ShownIdsAreNotReused) {
  platform::Platform platform;
  ShownTwo service;
  platform.set_notifications(&service);
  engine::WorldOptions options;
  options.platform = &platform;
  engine::World world(std::move(options));
  world.CreateGameObject("PushController")->AddComponent<PushController>();
  world.RunFrames(1);
  world.SetFocus(false);
  ASSERT_EQ(service.posted.size(), 20u);
  EXPECT_EQ(service.posted.front(), 2) << "ids 0 and 1 are still shown";
  EXPECT_EQ(service.posted.back(), 21);
}

// Shown while the app runs: the received line; nothing more happens.
TEST(Reminders, AReminderShownInTheForegroundIsLogged) {
  sim::Device device(At(10, 0));
  engine::World& world = device.world();
  engine::LogCapture log(world.log());
  device.Boot();
  world.RunFrames(1);
  platform::Notification n;
  n.title = "t";
  n.text = "b";
  n.fireTime = world.clock().Now().AddSeconds(1);
  device.notifications().Post(n, PushController::CHANNEL_ID, 7);
  world.StepSeconds(2);
  EXPECT_TRUE(log.Contains("###PUSH: 7 t b QzPushNotificationsController"));
  EXPECT_EQ(device.notifications().delivered(), 1);
}

}  // namespace
