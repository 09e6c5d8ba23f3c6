/*
 * Posts a series of reminders when the app loses focus and withdraws it when focus returns.
 * PushController connects the service, registers the channel and forwards focus changes to
 * NotificationData, which does the scheduling. Two stored values link one absence to the next: the
 * time of the last scheduling and the flag that the first reminder was delivered. Clean reads the
 * former to settle the latter, and the flag then decides the delay before the next series.
 */
#include "engagement/push_controller.h"

#include <algorithm>

#include "engagement/engagement_remote.h"
#include "engine/culture.h"
#include "engine/prefs.h"
#include "engine/world.h"
#include "foundation/player_prefs_manager.h"
#include "platform/platform.h"

namespace {

engine::World& CurrentWorld() { return *engine::World::Current(); }

template <RemoteReadable T>
T Remote(const std::string& key, T def) {
  return EngagementRemote<T>(key, std::move(def));
}

// Null on a host without notifications; Clean, Schedulle and Start test for it before using the
// service.
platform::Notifications* Service() {
  platform::Platform& p = CurrentWorld().platform();
  return p.hasNotifications() ? &p.notifications() : nullptr;
}

engine::DateTime LocalNow() { return CurrentWorld().clock().Now(); }

}  // namespace

// --- NotificationData --------------------------------------------------------------------------

std::string PushController::NotificationData::Title() const {
  return Remote<std::string>(keyRemoteTitle, textTitle.empty() ? CurrentWorld().application().productName : textTitle);
}
std::string PushController::NotificationData::Text() const { return Remote<std::string>(keyRemoteText, textText); }
int PushController::NotificationData::NightFrom() const { return Remote<int>(keyRemoteNightFrom, nightFrom); }
int PushController::NotificationData::NightTo() const { return Remote<int>(keyRemoteNightTo, nightTo); }
int PushController::NotificationData::TimeToShowFirst() const {
  return Remote<int>(keyRemoteTimeShowFirst, timeToShowFirst);
}
int PushController::NotificationData::TimeToShow() const { return Remote<int>(keyRemoteTimeShow, timeToShow); }

bool PushController::NotificationData::IsFirstDelivered() const {
  // Series 0 uses the key "p0_d"; a missing value counts as not delivered.
  return CurrentWorld().prefs().GetInt("p" + std::to_string(id) + "_d", 0) == 1;
}

void PushController::NotificationData::IsFirstDelivered(bool value) const {
  CurrentWorld().prefs().SetInt("p" + std::to_string(id) + "_d", value ? 1 : 0);
}

engine::DateTime PushController::NotificationData::TimeSchedulled() const {
  const engine::DateTime now = LocalNow();
  try {
    return PlayerPrefsManager::GetDateTime("p" + std::to_string(id) + "_stime", now);
  } catch (const engine::FormatError&) {
    // Read on every focus change: a damaged value is the default, not a failure of the caller.
    return now;
  }
}

void PushController::NotificationData::TimeSchedulled(engine::DateTime value) const {
  PlayerPrefsManager::SetDateTime("p" + std::to_string(id) + "_stime", value);
  // Saved at once because this runs as the app loses focus, when the system may end the process
  // without further notice.
  PlayerPrefsManager::Save();
}

engine::DateTime PushController::NotificationData::GetTimeForId(int i, int64_t offset) const {
  // With the defaults and no offset, reminders 0, 1 and 2 fall after 5, 53 and 101 hours before
  // the first delivery, and after 48, 96 and 144 hours once it is recorded.
  const int64_t base = IsFirstDelivered() ? TimeToShow() : TimeToShowFirst();
  // In 64 bits: remote values cannot wrap the sum round to a small or negative count.
  const int64_t hours = offset + base + int64_t{i} * TimeToShow();
  if (hours >= MAX_HOURS) return {engine::DateTime::kMaxTicks, engine::DateTimeKind::Local};
  Log(std::to_string(hours));
  engine::DateTime t = LocalNow().AddSeconds(static_cast<double>(hours) * 3600.0);
  t.kind = engine::DateTimeKind::Local;
  return t;
}

void PushController::NotificationData::Clean() const {
  platform::Notifications* service = Service();
  if (!service) return;
  // The evidence has to be read before the cancelling below, which changes the statuses. Once set,
  // the flag skips this block.
  if (!IsFirstDelivered()) {
    bool scheduled = false, delivered = false, unknown = false;
    // Covers twice the series length because Schedulle may shift ids past shown reminders: with 5
    // skipped, the series occupies 5 to 24.
    for (int n = 0; n < 2 * SCHEDULLE_COUNT; ++n) {
      switch (service->Status(Id(n))) {
        case platform::NotificationStatus::Scheduled: scheduled = true; break;
        case platform::NotificationStatus::Delivered: delivered = true; break;
        case platform::NotificationStatus::Unknown: unknown = true; break;
        case platform::NotificationStatus::Unavailable: break;
      }
    }
    if (scheduled && (delivered || unknown)) {
      IsFirstDelivered(true);
    } else if ((LocalNow().ticks - TimeSchedulled().ticks) >
               int64_t{TimeToShowFirst()} * 3600 * engine::DateTime::kTicksPerSecond) {
      // With the default of 5 hours the limit is 180,000,000,000 ticks. A series never scheduled
      // reads as scheduled now, so its elapsed time is about zero and does not get here.
      IsFirstDelivered(true);
    }
  }
  service->CancelAllScheduled();
  service->RemoveAllDisplayed();
}

void PushController::NotificationData::Schedulle() const {
  platform::Notifications* service = Service();
  if (!service) return;
  // Clean must come before the new time is stored, since it measures the absence from the old one.
  Clean();
  TimeSchedulled(LocalNow());
  int64_t offset = 0;
  int skip = 0;
  for (int i = 0; i < SCHEDULLE_COUNT; ++i) {
    // An id whose reminder is still shown is not reused.
    while (service->Status(Id(skip + i)) == platform::NotificationStatus::Delivered) ++skip;
    engine::DateTime t = GetTimeForId(i, offset);
    const int h = t.hour();
    const int from = NightFrom();
    const int to = NightTo();
    // The test describes a window that crosses midnight, such as 22 to 12.
    if (h >= from || h < to) {
      // Moves the reminder to the hour at which the night ends. Leaving at 18:00 with a 5-hour
      // delay gives 23:00, so the offset grows by 12 - 23 + 24 = 13 and the reminder fires at
      // 12:00. At 3:00 it would grow by 12 - 3 = 9. The offset carries over to later reminders,
      // which keeps their spacing.
      offset += h < from ? to - h : to - h + 24;
      t = GetTimeForId(i, offset);  // not checked again
    }
    // Since skip only grows within the loop, two reminders of the series do not share an id.
    service->Post(GetNotification(t), CHANNEL_ID, Id(skip + i));
  }
}

platform::Notification PushController::NotificationData::GetNotification(engine::DateTime time) const {
  platform::Notification n;
  n.title = Title();
  n.text = Text();
  n.smallIcon = "push48";
  n.largeIcon = "push192";
  n.fireTime = time;
  return n;
}

void PushController::NotificationData::Log(const std::string& msg) const {
  if (isLog) CurrentWorld().log().Info("###PUSH: " + msg);
}

// --- PushController ----------------------------------------------------------------------------

void PushController::Start() {
  platform::Notifications* service = Service();
  if (service) {
    _received = service->onNotificationReceived.Subscribe(
        [this](const platform::ReceivedNotification& received) { OnReceived(received); });
    // Schedulle posts under this channel's id, so it is registered before a focus change can post
    // anything.
    platform::NotificationChannel channel;
    channel.id = CHANNEL_ID;
    channel.name = "QzPushChannel";
    channel.description = "Game notifications";
    channel.importance = platform::NotificationImportance::Default;
    channel.canBypassDnd = false;
    channel.canShowBadge = true;
    channel.enableLights = false;
    channel.enableVibration = false;
    channel.lockScreenVisibility = platform::LockScreenVisibility::Private;
    service->RegisterChannel(channel);
  }
  notifications = NotificationData{};
  notifications.isLog = isLog;
  _created = true;
  notifications.Clean();
}

void PushController::OnApplicationFocus(bool focused) {
  // A focus change can come before Start, when the series still holds its scene values and the
  // channel is not registered.
  if (!_created) return;
  if (focused) {
    notifications.Clean();
  } else {
    notifications.Schedulle();
  }
}

void PushController::OnDestroy() {
  // The handler captures this controller, so it is disconnected before the controller goes away.
  _received.Disconnect();
  SingletonMono<PushController>::OnDestroy();
}

// Only logs; receiving a reminder changes neither the series nor the delivered flag.
void PushController::OnReceived(const platform::ReceivedNotification& received) {
  if (isLog) {
    world().log().Info("###PUSH: " + std::to_string(received.id) + " " + received.notification.title + " " +
                       received.notification.text + " " + received.channel);
  }
}
