#pragma once
// The simulated notifications of one phone: it outlives the app's processes, so the scenario
// runner keeps one across launches (a Device makes its own when given none). A posted
// notification is shown once the device's local clock reaches its fire time: in a running app's
// frames through a due-queue check, and while the app is in the background or not running when
// the host calls DeliverDue (no frame runs then). A shown notification stays "delivered" until it
// is cancelled or removed. The received event is raised, on the main thread, only for one shown
// while the app runs in the foreground.
//
// Local time: the fire time is a wall-clock time, so a daylight-saving or time-zone change moves
// the instant it fires at (an hour skipped forward fires at the jump). SecondsUntilNext tells a
// host how far it may move the clock without passing a fire time or a clock change.
//
// Every post, delivery, cancellation and removal goes to the session events ("notification").
// Main thread only. Deterministic.

#include <limits>
#include <map>
#include <string>
#include <vector>

#include "engine/date_time.h"
#include "engine/world.h"
#include "platform/notifications.h"
#include "sim/due_queue.h"
#include "sim/session_event.h"
#include "sim/sim_services_pump.h"

namespace sim {

class SimNotifications final : public platform::Notifications {
 public:
  struct Entry {
    std::string channel;
    platform::Notification notification;
    platform::NotificationStatus status = platform::NotificationStatus::Scheduled;
  };
  enum class App : unsigned char { Foreground, Background, NotRunning };

  SimNotifications() = default;
  ~SimNotifications() override;

  // Old systems cannot tell statuses: Status then answers Unavailable for every id.
  void SetStatusAvailable(bool available) { statusAvailable_ = available; }
  // The UTC instants at which the device's local offset changes.
  void SetClockChanges(std::vector<engine::DateTime> utcInstants);
  // Where events go; null stops them.
  void SetSessionEvents(SessionEvents* events) { events_ = events; }
  // Serves the running app of `world` (its clock and frames) until Detach.
  void Attach(engine::World& world);
  void Detach();

  // Shows every scheduled notification whose fire time `clock`'s local time has reached, in
  // order of fire time and then id. Returns how many.
  int DeliverDue(const engine::DeviceClock& clock, App app);
  // Real seconds until the next fire time at `clock`'s current offset, or until the next clock
  // change when that comes first; 0 when one is due; infinity when nothing is scheduled.
  double SecondsUntilNext(const engine::DeviceClock& clock) const;

  // --- platform::Notifications --------------------------------------------------------------
  void RegisterChannel(const platform::NotificationChannel& channel) override;
  platform::NotificationStatus Status(int id) override;
  void Cancel(int id) override;
  void CancelAllScheduled() override;
  void RemoveAllDisplayed() override;
  void Post(const platform::Notification& notification, const std::string& channel, int id) override;

  const std::map<std::string, platform::NotificationChannel>& channels() const { return channels_; }
  const std::map<int, Entry>& entries() const { return entries_; }
  int posted() const { return posted_; }
  int delivered() const { return delivered_; }

 private:
  void Report(const char* name, int id, const std::string& at = {}, const char* app = nullptr);
  void ScheduleCheck();
  // Drops every entry in `status`, reporting each as `eventName`.
  void EraseAll(platform::NotificationStatus status, const char* eventName);

  bool statusAvailable_ = true;
  std::vector<engine::DateTime> clockChanges_;
  SessionEvents* events_ = nullptr;
  engine::World* world_ = nullptr;
  std::map<std::string, platform::NotificationChannel> channels_;
  std::map<int, Entry> entries_;
  // The pending due-queue check (older ones are stale).
  bool checkPending_ = false;
  double checkDue_ = 0;
  uint64_t checkGeneration_ = 0;
  int posted_ = 0;
  int delivered_ = 0;
  SimServicesPump::Registration pump_;
  DueQueue queue_{{.failureText = "SimNotifications: a check raised", .epsilon = 1e-6, .laterFrame = false}};
};

}  // namespace sim
