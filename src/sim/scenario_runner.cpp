#include "sim/scenario_runner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "consent_analytics/gdpr_panel.h"
#include "engine/ui.h"

namespace sim {

namespace {

constexpr double kProgressEverySeconds = 10;

const char* BoolText(bool value) { return value ? "true" : "false"; }

std::string Number(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}

SimLevelPlan PlanOf(const PlayerAction& a) {
  SimLevelPlan plan;
  plan.level = a.level;
  plan.outcome = a.win ? SimLevelOutcome::Win : SimLevelOutcome::Fail;
  plan.playSeconds = a.playSeconds;
  switch (a.revive) {
    case ReviveChoice::None: plan.revive = SimReviveChoice::None; break;
    case ReviveChoice::Video: plan.revive = SimReviveChoice::Video; break;
    case ReviveChoice::Gems: plan.revive = SimReviveChoice::Gems; break;
    case ReviveChoice::Decline: plan.revive = SimReviveChoice::Decline; break;
  }
  plan.afterRevive = a.winAfterRevive ? SimLevelOutcome::Win : SimLevelOutcome::Fail;
  plan.afterReviveSeconds = a.afterReviveSeconds;
  return plan;
}

const char* ReachabilityText(engine::NetworkReachability r) {
  switch (r) {
    case engine::NetworkReachability::NotReachable: return "none";
    case engine::NetworkReachability::ReachableViaCarrierDataNetwork: return "carrier";
    case engine::NetworkReachability::ReachableViaLocalAreaNetwork: return "wifi";
  }
  return "wifi";
}

}  // namespace

double ExpectedPlaySeconds(const Scenario& scenario) {
  double total = 0;
  for (const PlayerAction& a : scenario.actions) {
    switch (a.kind) {
      case PlayerActionKind::Wait: total += a.seconds; break;
      case PlayerActionKind::Play:
        // The menus around a level take about ten seconds; a revive adds the video's half minute.
        total += a.playSeconds + 10 + (a.revive == ReviveChoice::None ? 0 : a.afterReviveSeconds + 30);
        break;
      case PlayerActionKind::Consent: total += a.after + 5; break;
      default: break;
    }
  }
  return total + scenario.tailSeconds;
}

// The scripted player: carries out the actions in order, one per state, checked once per frame.
class ScenarioRunner::Player {
 public:
  Player(ScenarioRunner& runner) : runner_(runner), device_(runner.device()), world_(device_.world()) {
    const Scenario& s = runner.scenario();
    reachability_ = s.reachability;
    std::stable_sort(reachability_.begin(), reachability_.end(),
                     [](const ReachabilityChange& a, const ReachabilityChange& b) { return a.at < b.at; });
    interfaces_ = s.interfaces;
    std::stable_sort(interfaces_.begin(), interfaces_.end(),
                     [](const InterfacesChange& a, const InterfacesChange& b) { return a.at < b.at; });
    device_.gameTemplate().onIdle.Add([this] { templateIdle_ = true; });
  }

  // Runs one frame's worth of the player. False once the session has ended.
  bool Tick() {
    ApplyTimedChanges();
    WatchConsentPanel();
    const double now = world_.realtimeSinceStartup();
    if (world_.hasQuit()) {
      // The app quit by itself (a dialog's quit button, for one).
      Report(ev::kApp, "quit");
      return End("quit");
    }
    if (now >= runner_.scenario_.maxSeconds) return End("time limit");
    // Each state reads the clock afresh: a background action moves it on.
    while (Advance(world_.realtimeSinceStartup())) {
      if (ended_) return false;
    }
    return !ended_;
  }

  const std::string& endReason() const { return endReason_; }
  double suspendedSeconds() const { return suspended_; }

 private:
  enum class State { Start, Waiting, WaitingForMap, Playing, ConsentPanel, ConsentAnswer, Tail, Done };

  // Moves on from the current state when it is done; true when it moved (the next state is then
  // checked in the same frame).
  bool Advance(double now) {
    switch (state_) {
      case State::Start: return StartNext(now);
      case State::Waiting:
        if (now + 1e-9 < until_) return false;
        state_ = State::Start;
        return true;
      case State::WaitingForMap:
        if (device_.gameTemplate().gameStatus() == platform::GameStatus::Loading) return false;
        StartLevel();
        return true;
      case State::Playing:
        if (!templateIdle_) return false;
        state_ = State::Start;
        return true;
      case State::ConsentPanel: {
        GDPRPanel* panel = OpenPanel();
        if (!panel) {
          if (now < until_) return false;
          Report(ev::kPlayer, "consent", {{"result", "no panel"}});
          state_ = State::Start;
          return true;
        }
        until_ = now + action().after;
        state_ = State::ConsentAnswer;
        return true;
      }
      case State::ConsentAnswer: {
        if (now + 1e-9 < until_) return false;
        AnswerConsent();
        state_ = State::Start;
        return true;
      }
      case State::Tail:
        if (now + 1e-9 < std::max(until_, runner_.options_.minSeconds)) return false;
        End("finished");
        return true;
      case State::Done: return false;
    }
    return false;
  }

  bool StartNext(double now) {
    if (next_ >= runner_.scenario_.actions.size()) {
      state_ = State::Tail;
      until_ = now + runner_.scenario_.tailSeconds;
      return true;
    }
    current_ = next_++;
    const PlayerAction& a = action();
    switch (a.kind) {
      case PlayerActionKind::Wait:
        Report(ev::kPlayer, "wait", {{"seconds", Number(a.seconds)}});
        until_ = now + a.seconds;
        state_ = State::Waiting;
        return true;
      case PlayerActionKind::Play: {
        std::vector<std::pair<std::string, std::string>> fields{{"level", std::to_string(a.level)},
                                                                {"result", a.win ? "win" : "fail"}};
        if (!a.win) {
          static constexpr const char* kRevive[] = {"none", "video", "gems", "decline"};
          fields.emplace_back("revive", kRevive[static_cast<int>(a.revive)]);
          if (a.revive != ReviveChoice::None) fields.emplace_back("afterRevive", a.winAfterRevive ? "win" : "fail");
        }
        Report(ev::kPlayer, "play", std::move(fields));
        // The player starts a level from the map, once the game has left its loading screen.
        if (device_.gameTemplate().gameStatus() == platform::GameStatus::Loading) {
          state_ = State::WaitingForMap;
          return false;
        }
        StartLevel();
        return true;
      }
      case PlayerActionKind::Consent:
        until_ = now + a.timeout;
        state_ = State::ConsentPanel;
        return true;
      case PlayerActionKind::RewardedButton:
        Report(ev::kPlayer, "rewarded_button");
        device_.gameTemplate().onRewardedAdsButton.Invoke();
        return true;
      case PlayerActionKind::Background: {
        Report(ev::kPlayer, "background", {{"seconds", Number(a.seconds)}});
        // A phone leaving the app: focus goes first, then the app pauses; coming back reverses it.
        world_.SetFocus(false);
        world_.SetPaused(true);
        Report(ev::kApp, "pause");
        world_.Suspend(a.seconds);
        suspended_ += a.seconds;
        world_.SetPaused(false);
        Report(ev::kApp, "resume");
        world_.SetFocus(true);
        return true;
      }
      case PlayerActionKind::Quit:
        Report(ev::kPlayer, "quit");
        world_.Quit();
        Report(ev::kApp, "quit");
        End("quit");
        return true;
      case PlayerActionKind::Kill:
        Report(ev::kPlayer, "background", {{"seconds", "0"}});
        world_.SetFocus(false);
        world_.SetPaused(true);
        Report(ev::kApp, "pause");
        Report(ev::kApp, "killed");
        End("killed");
        return true;
    }
    return false;
  }

  bool End(const char* reason) {
    if (!ended_) {
      ended_ = true;
      endReason_ = reason;
      state_ = State::Done;
    }
    return false;
  }

  void StartLevel() {
    templateIdle_ = false;
    if (!device_.gameTemplate().PlayLevel(PlanOf(action()))) {
      // Refused (no such level, or one in progress): the template says why in the log.
      Report(ev::kPlayer, "play", {{"result", "not started"}});
      templateIdle_ = true;
    }
    state_ = State::Playing;
  }

  const PlayerAction& action() const { return runner_.scenario_.actions[current_]; }

  // The scene's consent panel: looked up once the start-up scene has been built (no per-frame
  // search of the scene); null without one.
  GDPRPanel* Panel() {
    if (!panelSearched_ && world_.frameCount() > 0) {
      panelSearched_ = true;
      panel_ = world_.FindObjectOfType<GDPRPanel>(true);
    }
    return panel_.get();
  }

  GDPRPanel* OpenPanel() {
    GDPRPanel* panel = Panel();
    return panel && panel->gameObject()->activeInHierarchy() ? panel : nullptr;
  }

  // Reports the panel when it opens and closes.
  void WatchConsentPanel() {
    GDPRPanel* panel = Panel();
    if (!panel) return;
    const bool open = panel->gameObject()->activeInHierarchy();
    if (open != panelOpen_) {
      panelOpen_ = open;
      Report(ev::kConsent, "panel", {{"state", open ? "shown" : "hidden"}});
    }
  }

  void AnswerConsent() {
    const PlayerAction& a = action();
    GDPRPanel* panel = OpenPanel();
    if (!panel) {
      Report(ev::kPlayer, "consent", {{"result", "panel closed"}});
      return;
    }
    Report(ev::kPlayer, "consent", {{"ads", BoolText(a.consentAds)}, {"analytics", BoolText(a.consentAnalytics)}});
    if (engine::Toggle* t = panel->_toggleAds.get()) t->SetIsOn(a.consentAds);
    if (engine::Toggle* t = panel->_toggleAnalytics.get()) t->SetIsOn(a.consentAnalytics);
    if (engine::Button* b = panel->_buttonAccept.get()) {
      b->Click();
    } else {
      panel->Accept();
    }
  }

  void ApplyTimedChanges() {
    const double now = world_.realtimeSinceStartup();
    while (nextReachability_ < reachability_.size() && reachability_[nextReachability_].at <= now + 1e-9) {
      const engine::NetworkReachability r = reachability_[nextReachability_++].reachability;
      world_.application().internetReachability = r;
      Report(ev::kNetwork, "reachability", {{"state", ReachabilityText(r)}});
    }
    while (nextInterfaces_ < interfaces_.size() && interfaces_[nextInterfaces_].at <= now + 1e-9) {
      const std::vector<std::string>& names = interfaces_[nextInterfaces_++].names;
      device_.networkInterfaces().SetNames(names);
      std::string text;
      for (const std::string& n : names) text += (text.empty() ? "" : ",") + n;
      Report(ev::kNetwork, "interfaces", {{"names", text}});
    }
  }

  void Report(const char* category, const char* name, std::vector<std::pair<std::string, std::string>> fields = {}) {
    device_.events().Report(category, name, std::move(fields));
  }

  ScenarioRunner& runner_;
  Device& device_;
  engine::World& world_;
  State state_ = State::Start;
  size_t next_ = 0;
  size_t current_ = 0;
  double until_ = 0;
  bool ended_ = false;
  bool templateIdle_ = true;
  std::string endReason_ = "finished";
  double suspended_ = 0;
  std::vector<ReachabilityChange> reachability_;
  size_t nextReachability_ = 0;
  std::vector<InterfacesChange> interfaces_;
  size_t nextInterfaces_ = 0;
  bool panelSearched_ = false;
  engine::Ref<GDPRPanel> panel_;
  bool panelOpen_ = false;
};

ScenarioRunner::ScenarioRunner(Scenario scenario, RunOptions options)
    : scenario_(std::move(scenario)), options_(std::move(options)) {
  MonitorOptions m;
  m.vpnCheckPresent = scenario_.device.scene.vpnChecker;
  m.firstDelay = scenario_.device.scene.interstitialDelayFirst;
  m.betweenDelay = scenario_.device.scene.interstitialDelayBetween;
  monitors_ = InvariantMonitors(m);

  DeviceOptions d = scenario_.device;
  d.seed = scenario_.seed;
  device_ = std::make_unique<Device>(std::move(d));
  device_->events().AddListener([this](const SessionEvent& e) {
    summary_.Observe(e);
    monitors_.Observe(e);
    if (options_.onEvent) options_.onEvent(e);
  });
  SimNativeDialogs& dialogs = device_->nativeDialogs();
  for (const DialogRule& rule : scenario_.dialogs) dialogs.AddScriptRule(rule.match, rule.script);
  if (scenario_.defaultDialog) dialogs.SetDefaultScript(*scenario_.defaultDialog);
  player_ = std::make_unique<Player>(*this);
}

ScenarioRunner::~ScenarioRunner() = default;

SessionReport ScenarioRunner::Run() {
  engine::World& world = device_->world();
  engine::EventToken logToken;
  if (options_.onLog) logToken = world.log().onLine.Add(options_.onLog);
  device_->Boot();
  const double total = std::max(ExpectedPlaySeconds(scenario_), options_.minSeconds);
  double nextProgress = kProgressEverySeconds;
  while (player_->Tick()) {
    world.Step(scenario_.frameSeconds);
    if (options_.onProgress) {
      const double played = world.realtimeSinceStartup() - player_->suspendedSeconds();
      if (played >= nextProgress) {
        nextProgress = played + kProgressEverySeconds;
        options_.onProgress(played, std::max(total, played));
      }
    }
  }
  if (options_.onLog) world.log().onLine.Remove(logToken);

  SessionReport report;
  report.scenario = scenario_.name;
  report.seed = scenario_.seed;
  report.summary = summary_;
  report.summary.seconds = world.realtimeSinceStartup();
  report.summary.frames = world.frameCount();
  report.endReason = player_->endReason();
  for (const InvariantMonitors::Status& s : monitors_.statuses()) report.monitors.push_back({s.id, s.description, s.violations});
  for (const Violation& v : monitors_.violations()) report.violations.push_back({v.monitor, v.time, v.message, v.events});
  return report;
}

}  // namespace sim
