#pragma once
// Local reminder notifications that bring a lapsed player back. When the app loses focus the
// series of SCHEDULLE_COUNT reminders is posted, spaced `TimeToShow` hours apart and moved out of
// the night window; when it gains focus (and at start) every reminder is cancelled and every shown
// one removed, so reminders only fire while the player stays away. The first reminder of the
// player's first absence comes after `TimeToShowFirst` hours instead. Title, text, spacing and
// night window are remote values read fresh each time, with the series' fields as read defaults.
//
// The first reminder counts as delivered ("p" + id + "_d" = 1, permanent) when, at a return, some
// reminder of the series is still scheduled while another is shown or unknown; or when more than
// `TimeToShowFirst` hours have passed since the series was last scheduled (its local time is
// recorded under the date-time key "p" + id + "_stime" each time it is scheduled; a stored text
// that is not a date-time reads as absent).
//
// A scene singleton. Main thread only.

#include <string>

#include "engine/date_time.h"
#include "engine/event.h"
#include "foundation/singleton_mono.h"
#include "platform/notifications.h"

class PushController final : public SingletonMono<PushController> {
 public:
  static constexpr const char* CHANNEL_ID = "QzPushNotificationsController";
  static constexpr int SCHEDULLE_COUNT = 20;
  // Hours from which a fire time is the latest representable date-time.
  static constexpr int64_t MAX_HOURS = 999'999;

  // The reminder series.
  class NotificationData {
   public:
    int id = 0;
    std::string keyRemoteTitle = "notification_title";
    std::string keyRemoteText = "notification_text";
    std::string keyRemoteNightFrom = "notification_night_from";
    std::string keyRemoteNightTo = "notification_night_to";
    std::string keyRemoteTimeShowFirst = "notification_timeshow_first";
    std::string keyRemoteTimeShow = "notification_timeshow";
    std::string textTitle;  // empty: the app's product name
    std::string textText = "Don't miss your bonus!";
    int nightFrom = 22;
    int nightTo = 12;
    int timeToShowFirst = 5;
    int timeToShow = 48;
    bool isLog = true;

    std::string Title() const;
    std::string Text() const;
    int NightFrom() const;
    int NightTo() const;
    int TimeToShowFirst() const;
    int TimeToShow() const;

    bool IsFirstDelivered() const;
    void IsFirstDelivered(bool value) const;
    // The local time the series was last scheduled; the current local time when none is stored
    // (or the stored text is not a date-time).
    engine::DateTime TimeSchedulled() const;
    void TimeSchedulled(engine::DateTime value) const;

    // Cancels every scheduled reminder and removes every shown one, counting the first as
    // delivered first when the statuses or the time say so.
    void Clean() const;
    // Clean, then posts the series.
    void Schedulle() const;
    platform::Notification GetNotification(engine::DateTime time) const;
    int Id(int cntr) const { return cntr + id * 1000; }

   private:
    engine::DateTime GetTimeForId(int i, int64_t offset) const;
    void Log(const std::string& msg) const;
  };

  PushController() = default;
  PushController(const PushController& other) : SingletonMono(other), isLog(other.isLog) {}

  // Log lines "###PUSH: " (and the series' hours) while set. Scene setting.
  bool isLog = true;
  // Made afresh at start (a scene value is replaced).
  NotificationData notifications;
  bool isCreated() const { return _created; }

  void Start() override;
  void OnApplicationFocus(bool focused) override;
  void OnDestroy() override;

 private:
  void OnReceived(const platform::ReceivedNotification& received);

  bool _created = false;
  engine::Connection _received;
};
