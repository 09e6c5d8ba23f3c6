#pragma once
// The phone's local notifications: channels, and notifications posted with an explicit id that
// the operating system shows at their fire time, whether the app runs or not.
//
// Threads: every call is made on the main thread. onNotificationReceived is raised on the main
// thread, for a notification shown while the app runs in the foreground.

#include <optional>
#include <string>
#include <vector>

#include "engine/date_time.h"
#include "engine/event.h"

namespace platform {

enum class NotificationImportance : int { None = 0, Low = 2, Default = 3, High = 4 };
enum class LockScreenVisibility : int { Secret = -1, Private = 0, Public = 1 };

struct NotificationChannel {
  std::string id;
  std::string name;
  std::string description;
  std::string group;  // empty: none
  NotificationImportance importance = NotificationImportance::Default;
  bool canBypassDnd = false;
  bool canShowBadge = false;
  bool enableLights = false;
  bool enableVibration = false;
  std::vector<long> vibrationPattern;  // empty: none
  LockScreenVisibility lockScreenVisibility = LockScreenVisibility::Private;
};

// A notification. Every field has the zero value unless set: no style, number 0, no auto-cancel,
// no group, sort key, intent data or colour, no repeat.
struct Notification {
  std::string title;
  std::string text;
  std::string smallIcon;
  std::string largeIcon;
  // When it is shown, on the device's local clock.
  engine::DateTime fireTime;
  int style = 0;
  int number = 0;
  bool shouldAutoCancel = false;
  std::string group;
  std::string sortKey;
  std::string intentData;
  std::optional<unsigned> color;
  std::optional<double> repeatIntervalSeconds;
};

// The status of a notification by id.
enum class NotificationStatus : int {
  Unavailable = -1,  // the system cannot tell
  Unknown = 0,       // no such notification (never posted, cancelled or removed)
  Scheduled = 1,     // posted, not shown yet
  Delivered = 2,     // shown, still in the notification bar
};

struct ReceivedNotification {
  int id = 0;
  std::string channel;
  Notification notification;
};

class Notifications : public engine::EventOwner<Notifications> {
 public:
  virtual ~Notifications() = default;

  virtual void RegisterChannel(const NotificationChannel& channel) = 0;
  virtual NotificationStatus Status(int id) = 0;
  // Cancels the notification `id`, scheduled or shown.
  virtual void Cancel(int id) = 0;
  // Cancels every scheduled notification of the app; shown ones stay.
  virtual void CancelAllScheduled() = 0;
  // Removes every shown notification of the app from the notification bar.
  virtual void RemoveAllDisplayed() = 0;
  // Posts `notification` on `channel` under `id`, replacing one with the same id.
  virtual void Post(const Notification& notification, const std::string& channel, int id) = 0;

  engine::OwnedEvent<Notifications, const ReceivedNotification&> onNotificationReceived;

 protected:
  Notifications() = default;
  Notifications(const Notifications&) = delete;
  Notifications& operator=(const Notifications&) = delete;
};

}  // namespace platform
