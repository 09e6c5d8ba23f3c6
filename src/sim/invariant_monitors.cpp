#include "sim/invariant_monitors.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine/date_time.h"

namespace sim {
namespace detail {

namespace {

constexpr std::string_view kInterstitial = "interstitial";
constexpr std::string_view kRewarded = "rewarded";

bool IsProcessStart(const SessionEvent& event) { return event.Is(ev::kApp, "boot") || event.Is(ev::kApp, "launch"); }
bool IsRelaunch(const SessionEvent& event) { return event.Is(ev::kApp, "launch"); }

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}

std::string OrNone(std::string_view value) { return value.empty() ? std::string("(none)") : std::string(value); }

}  // namespace

// One invariant. Observe sees every event in order and reports what breaks the invariant
// through Flag; each monitor keeps only the state its own rule needs.
class InvariantMonitor {
 public:
  InvariantMonitor(std::string id, std::string description)
      : id_(std::move(id)), description_(std::move(description)) {}
  virtual ~InvariantMonitor() = default;
  InvariantMonitor(const InvariantMonitor&) = delete;
  InvariantMonitor& operator=(const InvariantMonitor&) = delete;

  virtual void Observe(const SessionEvent& event, std::vector<Violation>& out) = 0;

  const std::string& id() const { return id_; }
  const std::string& description() const { return description_; }
  int count() const { return count_; }

 protected:
  // Records a violation at `offending`; `state` are the events that made the broken state (null
  // entries are skipped), listed before the offending one.
  void Flag(const SessionEvent& offending, std::string message, std::initializer_list<const SessionEvent*> state,
            std::vector<Violation>& out) {
    Violation violation{id_, offending.time, std::move(message), {}};
    for (const SessionEvent* event : state) {
      if (event) violation.events.push_back(*event);
    }
    violation.events.push_back(offending);
    out.push_back(std::move(violation));
    ++count_;
  }

 private:
  std::string id_;
  std::string description_;
  int count_ = 0;
};

namespace {

const SessionEvent* Ptr(const std::optional<SessionEvent>& event) { return event ? &*event : nullptr; }

// The advertising identifier and the app-set identifier leave the device only under both consents.
class GaidConsentMonitor final : public InvariantMonitor {
 public:
  GaidConsentMonitor()
      : InvariantMonitor("gaid_without_consent",
                         "no advertising or app-set identifier sent without the ads and analytics consents") {}

  void Observe(const SessionEvent& event, std::vector<Violation>& out) override {
    if (IsRelaunch(event)) {
      ads_.reset();
      analytics_.reset();
    } else if (event.Is(ev::kConsent, "decision")) {
      const std::string_view kind = event.Field("kind");
      if (kind == "ads") ads_ = event;
      if (kind == "analytics") analytics_ = event;
    } else if (event.Is(ev::kHttp, "request") || event.Is(ev::kCrash, "user_id")) {
      // "identifiers": the device's identifiers found anywhere in the request or the crash tag;
      // "gaid": a request's query value under that name, whatever it is (the statistics
      // requests' among them).
      const bool request = event.category == ev::kHttp;
      std::string carried(event.Field("identifiers"));
      if (request && carried.empty() && !event.Field("gaid").empty()) carried = "gaid";
      if (carried.empty() || (Given(ads_) && Given(analytics_))) return;
      const std::string what = request ? "request to " + OrNone(event.Field("endpoint")) : std::string("crash tag");
      Flag(event,
           what + " carried " + carried + " with ads consent " + State(ads_) + " and analytics consent " +
               State(analytics_),
           {Ptr(ads_), Ptr(analytics_)}, out);
    }
  }

 private:
  static bool Given(const std::optional<SessionEvent>& decision) {
    return decision && decision->Field("value") == "true";
  }
  static std::string State(const std::optional<SessionEvent>& decision) {
    return decision ? OrNone(decision->Field("value")) : "unknown";
  }

  std::optional<SessionEvent> ads_;  // the last decision of each kind in this process
  std::optional<SessionEvent> analytics_;
};

// Adverts of any format are loaded and shown only after the VPN test passed.
class VpnMonitor final : public InvariantMonitor {
 public:
  explicit VpnMonitor(bool checkPresent)
      : InvariantMonitor("ad_before_vpn", "no advert loaded or shown before the VPN test passed"),
        checkPresent_(checkPresent),
        passed_(!checkPresent) {}

  void Observe(const SessionEvent& event, std::vector<Violation>& out) override {
    if (IsRelaunch(event)) {
      passed_ = !checkPresent_;
      lastTest_.reset();
    } else if (event.Is(ev::kVpn, "test")) {
      passed_ = event.Field("passed") == "true";
      lastTest_ = event;
    } else if (event.category == ev::kAds && (event.name == "load" || event.name == "show")) {
      if (passed_) return;
      Flag(event,
           OrNone(event.Field("format")) + " advert " + (event.name == "load" ? "loaded" : "shown") +
               (lastTest_ ? " after the VPN test failed" : " before the VPN test ran"),
           {Ptr(lastTest_)}, out);
    }
  }

 private:
  bool checkPresent_;
  bool passed_;
  std::optional<SessionEvent> lastTest_;
};

}  // namespace

// Interstitials respect the interval rule unless they were asked for with the timers skipped.
// The rule: with D the first delay (before the first timed interstitial of the process, when not
// negative) or else the delay between adverts, a show needs D seconds since the process started
// and D seconds since the last interstitial or rewarded advert closed. An interstitial shown with
// the timers skipped does not count as the first one.
class IntervalMonitor final : public InvariantMonitor {
 public:
  explicit IntervalMonitor(const MonitorOptions& options)
      : InvariantMonitor("interstitial_interval",
                         "no interstitial shown before its interval allows it (unless timers skipped)"),
        firstDelay_(options.firstDelay),
        betweenDelay_(options.betweenDelay),
        tolerance_(options.toleranceSeconds) {}

  void SetRule(double firstDelay, double betweenDelay) {
    firstDelay_ = firstDelay;
    betweenDelay_ = betweenDelay;
  }

  void Observe(const SessionEvent& event, std::vector<Violation>& out) override {
    if (IsProcessStart(event)) {
      start_ = event;
      lastClose_.reset();
      asked_.reset();
      shownOnce_ = false;
      return;
    }
    if (event.category != ev::kAds) return;
    const std::string_view format = event.Field("format");
    if (event.name == "hidden" && (format == kInterstitial || format == kRewarded)) {
      lastClose_ = event;
    } else if (event.name == "asked" && format == kInterstitial) {
      asked_ = event;
    } else if (event.name == "show" && format == kInterstitial) {
      // The last request applies to this show only.
      const std::optional<SessionEvent> asked = std::exchange(asked_, std::nullopt);
      if (asked && asked->Field("timers") == "skipped") return;
      Check(event, asked, out);
      shownOnce_ = true;
    }
  }

 private:
  void Check(const SessionEvent& show, const std::optional<SessionEvent>& asked, std::vector<Violation>& out) {
    const bool first = !shownOnce_ && firstDelay_ >= 0;
    const double required = first ? firstDelay_ : betweenDelay_;
    const double startTime = start_ ? start_->time : 0.0;
    const bool sinceClose = lastClose_ && lastClose_->time > startTime;
    const double actual = show.time - (sinceClose ? lastClose_->time : startTime);
    if (actual >= required - tolerance_) return;
    Flag(show,
         std::string("interstitial shown ") + Seconds(actual) +
             (sinceClose ? " after the last advert closed" : " after app start") + ", " +
             (first ? "first" : "between") + " delay requires " + Seconds(required),
         {sinceClose ? Ptr(lastClose_) : Ptr(start_), Ptr(asked)}, out);
  }

  double firstDelay_;
  double betweenDelay_;
  double tolerance_;
  std::optional<SessionEvent> start_;      // boot or the last relaunch; none: time 0
  std::optional<SessionEvent> lastClose_;  // last interstitial or rewarded close in this process
  std::optional<SessionEvent> asked_;      // the interstitial request not yet shown
  bool shownOnce_ = false;                 // a timed interstitial was shown in this process
};

namespace {

// One native dialog at a time.
class DialogMonitor final : public InvariantMonitor {
 public:
  DialogMonitor() : InvariantMonitor("two_dialogs", "never two native dialogs open at once") {}

  void Observe(const SessionEvent& event, std::vector<Violation>& out) override {
    if (IsRelaunch(event)) {
      open_.clear();
    } else if (event.Is(ev::kDialog, "open")) {
      if (!open_.empty()) {
        const SessionEvent& other = open_.back();
        Flag(event,
             "dialog " + OrNone(event.Field("id")) + " opened while dialog " + OrNone(other.Field("id")) + " was open",
             {&other}, out);
      }
      open_.push_back(event);
    } else if (event.Is(ev::kDialog, "answer")) {
      const std::string_view id = event.Field("id");
      const auto it =
          std::find_if(open_.rbegin(), open_.rend(), [id](const SessionEvent& e) { return e.Field("id") == id; });
      if (it != open_.rend()) open_.erase(std::next(it).base());
    }
  }

 private:
  std::vector<SessionEvent> open_;  // in opening order; more than one only after a violation
};

// The rewarded callback runs at most once per rewarded show. The game numbers its rewarded
// requests 1, 2, 3, ... in each process, so the first call of each show is kept as a small record
// in a vector indexed by that number (a few bytes per show over a long run); the violation's
// context event is rebuilt from it. A show field that is not such a number keeps its whole event.
class RewardMonitor final : public InvariantMonitor {
 public:
  RewardMonitor() : InvariantMonitor("double_reward", "never two reward callbacks for one rewarded show") {}

  void Observe(const SessionEvent& event, std::vector<Violation>& out) override {
    if (IsRelaunch(event)) {
      firstCalls_.clear();
      otherFirstCalls_.clear();
    } else if (event.Is(ev::kAds, "reward_callback")) {
      const std::string_view show = event.Field("show");
      if (show.empty()) return;  // not attributable to a show
      const bool rewarded = event.Field("rewarded") == "true";
      std::optional<SessionEvent> first;
      if (const std::optional<size_t> number = ShowNumber(show)) {
        if (*number >= firstCalls_.size()) firstCalls_.resize(*number + 1);
        FirstCall& call = firstCalls_[*number];
        if (!call.seen) {
          call = {event.time, event.frame, rewarded, true};
          return;
        }
        first = SessionEvent{call.time,
                             call.frame,
                             ev::kAds,
                             "reward_callback",
                             {{"show", std::string(show)}, {"rewarded", call.rewarded ? "true" : "false"}}};
      } else {
        const auto [it, inserted] = otherFirstCalls_.try_emplace(std::string(show), event);
        if (inserted) return;
        first = it->second;
      }
      Flag(event,
           "reward callback called again for rewarded show " + std::string(show) + " (rewarded " +
               OrNone(event.Field("rewarded")) + ", first call rewarded " + OrNone(first->Field("rewarded")) + ")",
           {&*first}, out);
    }
  }

 private:
  struct FirstCall {
    double time = 0;
    int64_t frame = 0;
    bool rewarded = false;
    bool seen = false;
  };

  // The show's number when it is a plain decimal number the vector may be indexed by.
  static std::optional<size_t> ShowNumber(std::string_view text) {
    constexpr size_t kLargest = 1u << 24;
    size_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number > kLargest) return std::nullopt;
    return number;
  }

  std::vector<FirstCall> firstCalls_;                              // by show number, this process
  std::unordered_map<std::string, SessionEvent> otherFirstCalls_;  // by any other show text
};

// Each advert request ends at most once: shown (a banner put up, a full-screen advert displayed)
// or refused (a display failure included); what has not ended is pending. An outcome with no
// request of its format waiting is counted twice or has no request.
class AccountingMonitor final : public InvariantMonitor {
 public:
  AccountingMonitor()
      : InvariantMonitor("ad_accounting", "every advert request ends once: shown, refused or still pending") {}

  void Observe(const SessionEvent& event, std::vector<Violation>& out) override {
    if (IsRelaunch(event)) {
      open_.clear();
      return;
    }
    if (event.category != ev::kAds) return;
    const std::string_view format = event.Field("format");
    if (event.name == "asked") {
      ++open_[std::string(format)];
      return;
    }
    const bool banner = format == "banner";
    const bool outcome = event.name == "refused" || (banner && event.name == "shown") ||
                         (!banner && (event.name == "displayed" || event.name == "display_failed"));
    if (!outcome) return;
    int& open = open_[std::string(format)];
    if (open == 0) {
      Flag(event, OrNone(format) + " advert " + event.name + " with no request of its format waiting", {}, out);
      return;
    }
    --open;
  }

 private:
  std::unordered_map<std::string, int> open_;  // requests not ended yet, by format
};

// Once the player's answer to the consent panel is stored, no later launch asks again, until a
// launch clears the app's data.
class ConsentPanelMonitor final : public InvariantMonitor {
 public:
  ConsentPanelMonitor()
      : InvariantMonitor("consent_panel_again", "the consent panel is never shown again once a decision was stored") {}

  void Observe(const SessionEvent& event, std::vector<Violation>& out) override {
    if (IsRelaunch(event)) {
      answer_.reset();
      if (event.Field("cleared") == "true") stored_.reset();
    } else if (event.Is(ev::kPlayer, "consent") && event.Has("ads")) {
      answer_ = event;
    } else if (event.Is(ev::kConsent, "decision") && answer_) {
      // The decisions that follow the player's answer are the ones the consent stores.
      stored_ = event;
    } else if (event.Is(ev::kConsent, "panel") && event.Field("state") == "shown" && stored_) {
      Flag(event,
           "consent panel shown although a decision was stored (" + OrNone(stored_->Field("kind")) + "=" +
               OrNone(stored_->Field("value")) + ")",
           {Ptr(stored_)}, out);
    }
  }

 private:
  std::optional<SessionEvent> answer_;  // the player's answer in this process
  std::optional<SessionEvent> stored_;  // a decision stored by an answer, across launches
};

// The early interstitial is requested at most once per process.
class EarlyOnceMonitor final : public InvariantMonitor {
 public:
  EarlyOnceMonitor() : InvariantMonitor("early_once", "at most one early interstitial per run of the app") {}

  void Observe(const SessionEvent& event, std::vector<Violation>& out) override {
    if (IsProcessStart(event)) {
      first_.reset();
    } else if (event.Is(ev::kEarly, "show")) {
      if (!first_) {
        first_ = event;
        return;
      }
      Flag(event, "a second early interstitial in this run", {Ptr(first_)}, out);
    }
  }

 private:
  std::optional<SessionEvent> first_;
};

// A menu offer grants its reward only after a rewarded video that was watched to the end: each
// reward the service reports pays for one rewarded callback or one granted offer.
class OfferRewardMonitor final : public InvariantMonitor {
 public:
  OfferRewardMonitor()
      : InvariantMonitor("reward_without_video", "an offer's reward is granted only after a video watched to the end") {
  }

  void Observe(const SessionEvent& event, std::vector<Violation>& out) override {
    if (IsProcessStart(event)) {
      earned_ = 0;
      lastReward_.reset();
    } else if (event.Is(ev::kAds, "reward")) {
      ++earned_;
      lastReward_ = event;
    } else if (event.Is(ev::kAds, "reward_callback") && event.Field("rewarded") == "true") {
      if (earned_ > 0) --earned_;
    } else if (event.Is(ev::kOffer, "result") && event.Field("rewarded") == "true") {
      if (earned_ > 0) {
        --earned_;
        return;
      }
      Flag(event, "the " + OrNone(event.Field("kind")) + " offer was granted without a video watched to the end",
           {Ptr(lastReward_)}, out);
    }
  }

 private:
  int earned_ = 0;  // rewards reported and not yet paid out
  std::optional<SessionEvent> lastReward_;
};

}  // namespace

// No reminder is scheduled to fire inside the night window: from the start hour (included) to the
// end hour (excluded) of the device's local time. The window in force is the default one until
// the remote configuration has been updated in the process, then the configured one. A reminder
// at the latest representable time never fires and is exempt.
class NightReminderMonitor final : public InvariantMonitor {
 public:
  explicit NightReminderMonitor(const MonitorOptions& o)
      : InvariantMonitor("reminder_at_night", "no reminder is scheduled to fire inside the night window"),
        configured_{o.nightFrom, o.nightTo} {}

  void SetConfigured(int from, int to) { configured_ = {from, to}; }

  void Observe(const SessionEvent& event, std::vector<Violation>& out) override {
    if (IsProcessStart(event)) {
      updated_ = false;
    } else if (event.Is(ev::kRemote, "updated")) {
      updated_ = true;
    } else if (event.Is(ev::kNotification, "scheduled")) {
      const std::optional<engine::DateTime> at = engine::DateTime::Parse(std::string(event.Field("at")));
      if (!at) {
        Flag(event, "reminder scheduled at an unreadable time " + OrNone(event.Field("at")), {}, out);
        return;
      }
      if (at->ticks / engine::DateTime::kTicksPerSecond ==
          engine::DateTime::kMaxTicks / engine::DateTime::kTicksPerSecond)
        return;
      const auto [from, to] = updated_ ? configured_ : Window{22, 12};
      const int h = at->hour();
      if (h >= from || h < to) {
        Flag(event,
             "reminder " + OrNone(event.Field("id")) + " at " + at->ToString() + " falls in the night window " +
                 std::to_string(from) + ":00-" + std::to_string(to) + ":00",
             {}, out);
      }
    }
  }

 private:
  struct Window {
    int from;
    int to;
  };
  Window configured_;
  bool updated_ = false;  // the remote configuration was updated in this process
};

namespace {

// The in-app review is requested at most once per installation: across launches, until a launch
// clears the app's data.
class ReviewOnceMonitor final : public InvariantMonitor {
 public:
  ReviewOnceMonitor()
      : InvariantMonitor("review_twice", "the in-app review is requested at most once per installation") {}

  void Observe(const SessionEvent& event, std::vector<Violation>& out) override {
    if (IsRelaunch(event) && event.Field("cleared") == "true") {
      first_.reset();
    } else if (event.Is(ev::kReview, "requested")) {
      if (first_) {
        Flag(event, "in-app review requested again on this installation", {Ptr(first_)}, out);
      } else {
        first_ = event;
      }
    }
  }

 private:
  std::optional<SessionEvent> first_;
};

// A level abandoned by leaving the app and being ended in the background costs exactly one life,
// once, at the next launch; nothing else makes the system spend a life. A life is at stake when
// the app pauses in any template status but loading, map, play menu, game over and win menu; a
// resume clears it; the process ending (killed or quit) while it is at stake owes a life to the
// next launch, which pays it with one spend of one life before its first level starts or it
// ends. Game "lives" events with reason "spent" are the system's spends (their "count").
class AbandonedLevelMonitor final : public InvariantMonitor {
 public:
  explicit AbandonedLevelMonitor(bool owedAtStart)
      : InvariantMonitor("abandoned_level_life",
                         "a level left in the background and ended there costs exactly one life, once (across "
                         "launches)") {
    if (owedAtStart) owed_ = SessionEvent{0, 0, ev::kApp, "stored_state", {{"life_owed", "true"}}};
  }

  void Observe(const SessionEvent& event, std::vector<Violation>& out) override {
    if (IsProcessStart(event)) {
      if (IsRelaunch(event) && event.Field("cleared") == "true") owed_.reset();
      // A boot begins the run: its owed life, if any, came with the options.
      status_ = "Loading";
      atStake_.reset();
      paid_.reset();
      levelStarted_ = false;
      return;
    }
    if (event.Is(ev::kGame, "status")) {
      status_ = std::string(event.Field("to"));
    } else if (event.Is(ev::kApp, "pause")) {
      if (AtStake(status_)) {
        atStake_ = event;
      } else {
        atStake_.reset();
      }
    } else if (event.Is(ev::kApp, "resume")) {
      atStake_.reset();
    } else if (event.Is(ev::kApp, "killed") || event.Is(ev::kApp, "quit")) {
      CheckPaid(event, out);
      owed_ = atStake_;
    } else if (event.Is(ev::kGame, "level_start")) {
      CheckPaid(event, out);
      levelStarted_ = true;
    } else if (event.Is(ev::kGame, "lives") && event.Field("reason") == "spent") {
      const std::string_view count = event.Field("count");
      if (!owed_ || levelStarted_) {
        Flag(event, "a life spent (count " + OrNone(count) + ") with no abandoned level to pay for", {Ptr(paid_)}, out);
      } else if (count != "1") {
        Flag(event, "an abandoned level paid with " + OrNone(count) + " lives", {Ptr(owed_)}, out);
      }
      if (owed_ && !levelStarted_) paid_ = event;
      owed_.reset();
    }
  }

 private:
  static bool AtStake(std::string_view status) {
    return status != "Loading" && status != "Map" && status != "PlayMenu" && status != "GameOver" &&
           status != "WinMenu";
  }
  // The owed life should have been taken by now.
  void CheckPaid(const SessionEvent& event, std::vector<Violation>& out) {
    if (!owed_) return;
    Flag(event, "the life of the level abandoned before this launch was not taken", {Ptr(owed_)}, out);
    owed_.reset();
  }

  std::string status_ = "Loading";
  std::optional<SessionEvent> atStake_;  // the pause that put a life at stake in this process
  std::optional<SessionEvent> owed_;     // that pause, once its process ended; across launches
  std::optional<SessionEvent> paid_;     // the spend that paid for it, in this process
  bool levelStarted_ = false;
};

}  // namespace
}  // namespace detail

InvariantMonitors::InvariantMonitors(MonitorOptions options) {
  auto interval = std::make_unique<detail::IntervalMonitor>(options);
  interval_ = interval.get();
  monitors_.push_back(std::make_unique<detail::GaidConsentMonitor>());
  monitors_.push_back(std::make_unique<detail::VpnMonitor>(options.vpnCheckPresent));
  monitors_.push_back(std::move(interval));
  monitors_.push_back(std::make_unique<detail::DialogMonitor>());
  monitors_.push_back(std::make_unique<detail::RewardMonitor>());
  monitors_.push_back(std::make_unique<detail::AccountingMonitor>());
  monitors_.push_back(std::make_unique<detail::ConsentPanelMonitor>());
  monitors_.push_back(std::make_unique<detail::EarlyOnceMonitor>());
  monitors_.push_back(std::make_unique<detail::OfferRewardMonitor>());
  auto night = std::make_unique<detail::NightReminderMonitor>(options);
  night_ = night.get();
  monitors_.push_back(std::move(night));
  monitors_.push_back(std::make_unique<detail::ReviewOnceMonitor>());
  monitors_.push_back(std::make_unique<detail::AbandonedLevelMonitor>(options.lifeOwedAtStart));
}

InvariantMonitors::~InvariantMonitors() = default;
InvariantMonitors::InvariantMonitors(InvariantMonitors&&) noexcept = default;
InvariantMonitors& InvariantMonitors::operator=(InvariantMonitors&&) noexcept = default;

void InvariantMonitors::SetIntervalRule(double firstDelay, double betweenDelay) {
  interval_->SetRule(firstDelay, betweenDelay);
}

void InvariantMonitors::SetNightWindow(int from, int to) { night_->SetConfigured(from, to); }

void InvariantMonitors::Observe(const SessionEvent& event) {
  for (const auto& monitor : monitors_) monitor->Observe(event, violations_);
}

std::vector<InvariantMonitors::Status> InvariantMonitors::statuses() const {
  std::vector<Status> result;
  result.reserve(monitors_.size());
  for (const auto& monitor : monitors_) {
    result.push_back({monitor->id(), monitor->description(), monitor->count()});
  }
  return result;
}

}  // namespace sim
