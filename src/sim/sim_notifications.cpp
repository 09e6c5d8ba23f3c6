/*
 * Holds posted notifications and marks them delivered once local time reaches their fire time. In
 * a running app, Post and Attach call ScheduleCheck, which puts one job in the due queue for the
 * moment SecondsUntilNext gives; that job calls DeliverDue and plans the next check. Without an
 * attached World no check is planned, and the host calls DeliverDue itself. entries_ is shared by
 * all these paths and survives Detach, so a later Attach picks up what is still scheduled.
 */
#include "sim/sim_notifications.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace sim {

namespace {

const char* AppName(SimNotifications::App app) {
  switch (app) {
    case SimNotifications::App::Foreground: return "foreground";
    case SimNotifications::App::Background: return "background";
    case SimNotifications::App::NotRunning: return "not running";
  }
  return "?";
}

}  // namespace

SimNotifications::~SimNotifications() { Detach(); }

void SimNotifications::SetClockChanges(std::vector<engine::DateTime> utcInstants) {
  clockChanges_ = std::move(utcInstants);
  // Sorted so that SecondsUntilNext can stop at the first change after the current time.
  std::sort(clockChanges_.begin(), clockChanges_.end());
}

void SimNotifications::Attach(engine::World& world) {
  Detach();
  world_ = &world;
  pump_ = SimServicesPump::Of(world).Add(queue_, [this] {
    queue_.Run(world_->realtimeSinceStartup(), world_->frameCount(), Delivery::MainThread);
  });
  queue_.SetLog(&world.log());
  ScheduleCheck();
}

void SimNotifications::Detach() {
  pump_ = {};
  world_ = nullptr;
  // Checks of the World that went are stale: they find no World and return.
  ++checkGeneration_;
  checkPending_ = false;
  // Empties the queue of the old World's checks. The generation has to be raised before this, so
  // that each of them returns without delivering.
  queue_.Run(std::numeric_limits<double>::infinity(), std::numeric_limits<int64_t>::max(), Delivery::MainThread);
}

void SimNotifications::Report(const char* name, int id, const std::string& at, const char* app) {
  if (!events_) return;
  std::vector<std::pair<std::string, std::string>> fields{{"id", std::to_string(id)}};
  if (!at.empty()) fields.emplace_back("at", at);
  if (app) fields.emplace_back("app", app);
  events_->Report(ev::kNotification, name, std::move(fields));
}

void SimNotifications::ScheduleCheck() {
  if (!world_) return;
  const double seconds = SecondsUntilNext(world_->clock());
  if (seconds == std::numeric_limits<double>::infinity()) return;
  const double due = world_->realtimeSinceStartup() + seconds;
  // One check is enough: the earliest.
  if (checkPending_ && checkDue_ <= due) return;
  // A sooner check replaces the pending one by raising the generation. With a check due at 50, a
  // notification due at 80 changes nothing, while one due at 30 plans a new check, and the job at
  // 50 later finds its generation outdated and returns.
  checkPending_ = true;
  checkDue_ = due;
  const uint64_t generation = ++checkGeneration_;
  queue_.Schedule(due, world_->frameCount(), [this, generation] {
    if (generation != checkGeneration_ || !world_) return;
    // Cleared before delivery: if it stayed set, ScheduleCheck would take this finished check for
    // a pending earlier one and plan nothing more.
    checkPending_ = false;
    DeliverDue(world_->clock(), App::Foreground);
    ScheduleCheck();
  });
}

int SimNotifications::DeliverDue(const engine::DeviceClock& clock, App app) {
  const engine::DateTime local = clock.Now();
  std::vector<std::pair<engine::DateTime, int>> due;
  for (const auto& [id, e] : entries_) {
    if (e.status == platform::NotificationStatus::Scheduled && e.notification.fireTime.ticks <= local.ticks) {
      due.emplace_back(e.notification.fireTime, id);
    }
  }
  std::sort(due.begin(), due.end());
  for (const auto& [at, id] : due) {
    Entry& e = entries_.at(id);
    // The status changes before the event is raised, so a handler that looks the notification up
    // finds it delivered.
    e.status = platform::NotificationStatus::Delivered;
    ++delivered_;
    Report("delivered", id, at.ToString(), AppName(app));
    if (app == App::Foreground)
      Raise(onNotificationReceived, platform::ReceivedNotification{id, e.channel, e.notification});
  }
  return static_cast<int>(due.size());
}

double SimNotifications::SecondsUntilNext(const engine::DeviceClock& clock) const {
  double seconds = std::numeric_limits<double>::infinity();
  const engine::DateTime local = clock.Now();
  for (const auto& [id, e] : entries_) {
    if (e.status != platform::NotificationStatus::Scheduled) continue;
    const double until =
        static_cast<double>(e.notification.fireTime.ticks - local.ticks) / engine::DateTime::kTicksPerSecond;
    // An overdue notification counts as 0 seconds, not as a negative wait.
    seconds = std::min(seconds, std::max(0.0, until));
  }
  if (seconds == std::numeric_limits<double>::infinity()) return seconds;
  const engine::DateTime utc = clock.UtcNow();
  // The wait above assumes today's offset, so it is cut at the next change and worked out again
  // there. At 01:30 with a fire time of 03:30 it is 7200 seconds; if clocks jump from 02:00 to
  // 03:00, the result is 1800, and another 1800 remain after the jump.
  for (const engine::DateTime& change : clockChanges_) {
    if (change > utc) {
      seconds = std::min(seconds, static_cast<double>(change.ticks - utc.ticks) / engine::DateTime::kTicksPerSecond);
      break;
    }
  }
  return seconds;
}

void SimNotifications::RegisterChannel(const platform::NotificationChannel& channel) {
  channels_[channel.id] = channel;
}

platform::NotificationStatus SimNotifications::Status(int id) {
  if (!statusAvailable_) return platform::NotificationStatus::Unavailable;
  const auto it = entries_.find(id);
  return it == entries_.end() ? platform::NotificationStatus::Unknown : it->second.status;
}

void SimNotifications::Cancel(int id) {
  const auto it = entries_.find(id);
  if (it == entries_.end()) return;
  // Read before the erase, which invalidates the iterator.
  const bool scheduled = it->second.status == platform::NotificationStatus::Scheduled;
  entries_.erase(it);
  Report(scheduled ? "cancelled" : "removed", id);
}

void SimNotifications::EraseAll(platform::NotificationStatus status, const char* eventName) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.status == status) {
      Report(eventName, it->first);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

void SimNotifications::CancelAllScheduled() { EraseAll(platform::NotificationStatus::Scheduled, "cancelled"); }

void SimNotifications::RemoveAllDisplayed() { EraseAll(platform::NotificationStatus::Delivered, "removed"); }

void SimNotifications::Post(const platform::Notification& notification, const std::string& channel, int id) {
  if (!channels_.count(channel)) {
    throw std::logic_error("SimNotifications: post on the channel '" + channel + "', which was never registered");
  }
  // Posting an id again replaces its entry, even a delivered one, and makes it scheduled again;
  // posted_ counts both posts.
  entries_[id] = Entry{channel, notification, platform::NotificationStatus::Scheduled};
  ++posted_;
  Report("scheduled", id, notification.fireTime.ToString());
  ScheduleCheck();
}

}  // namespace sim
