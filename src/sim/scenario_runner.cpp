#include "sim/scenario_runner.h"

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

#include "ad_presentation/loading_screen_popup.h"
#include "consent_analytics/gdpr_panel.h"
#include "engine/task.h"
#include "engine/ui.h"
#include "remote_identity/vpn_checker_controller.h"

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

// The scripted player: a task that carries out the actions in order, each once the one before it
// is done. It acts between two frames, where a host acts (a frame may not send the app to the
// background, and a quit asked for during a frame waits for its end), so it is not started on a
// component: the runner resumes it once before each frame. It therefore awaits only
// BeforeNextFrame() and tasks of its own, never the World's waits, which need a task of the
// World's scheduler.
//
// The player cannot touch the game while a full-screen advert is up: every action but a wait
// waits until it closes. Actions on the game's screens (a level, a rewarded button) also wait
// while a panel covers them: the loading screen around an advert, the VPN overlay, the consent
// panel, a native dialog. The consent answer is given on its panel, which the VPN overlay may
// cover: the check behind the overlay waits for that answer.
class ScenarioRunner::Player {
 public:
  explicit Player(ScenarioRunner& runner) : runner_(runner), device_(runner.device()), world_(device_.world()) {
    const Scenario& s = runner.scenario();
    reachability_ = s.reachability;
    std::stable_sort(reachability_.begin(), reachability_.end(),
                     [](const ReachabilityChange& a, const ReachabilityChange& b) { return a.at < b.at; });
    interfaces_ = s.interfaces;
    std::stable_sort(interfaces_.begin(), interfaces_.end(),
                     [](const InterfacesChange& a, const InterfacesChange& b) { return a.at < b.at; });
    idleConnection_ = device_.gameTemplate().onIdle.Subscribe([this] { templateIdle_ = true; });
    script_ = Script().Release();
    resumePoint_ = script_;
  }
  ~Player() {
    if (script_) script_.destroy();
  }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Runs the player up to the next frame: the scenario's timed network changes, the consent
  // panel's watch, the session's end by the app or the time limit, then the script until it
  // waits. False once the session has ended. An exception of the script propagates from here.
  bool Tick() {
    ApplyTimedChanges();
    WatchConsentPanel();
    if (world_.hasQuit()) {
      // The app quit by itself (a dialog's quit button, for one).
      Report(ev::kApp, "quit");
      return End("quit");
    }
    if (world_.realtimeSinceStartup() >= runner_.scenario_.maxSeconds) return End("time limit");
    std::exchange(resumePoint_, {}).resume();
    if (script_.done() && script_.promise().error) std::rethrow_exception(script_.promise().error);
    return !ended_ && !script_.done();
  }

  const std::string& endReason() const { return endReason_; }
  double suspendedSeconds() const { return suspended_; }

 private:
  // Suspends the script until the runner's next Tick, just before the next frame.
  auto BeforeNextFrame() {
    struct Awaiter {
      Player& player;
      bool await_ready() const noexcept { return false; }
      void await_suspend(std::coroutine_handle<> h) const noexcept { player.resumePoint_ = h; }
      void await_resume() const noexcept {}
    };
    return Awaiter{*this};
  }

  engine::Task Script() {
    // The actions belong to the runner's scenario, which outlives the script.
    for (const PlayerAction& a : runner_.scenario_.actions) {
      if (a.kind != PlayerActionKind::Wait) co_await UntilFree(NeedsBoard(a.kind));
      switch (a.kind) {
        case PlayerActionKind::Wait:
          Report(ev::kPlayer, "wait", {{"seconds", Number(a.seconds)}});
          co_await WaitUntilTime(Now() + a.seconds);
          break;
        case PlayerActionKind::Play: co_await PlayLevel(a); break;
        case PlayerActionKind::Consent: co_await AnswerConsent(a); break;
        case PlayerActionKind::RewardedButton:
          Report(ev::kPlayer, "rewarded_button");
          device_.gameTemplate().PressRewardedAdsButton();
          break;
        case PlayerActionKind::Background: Background(a.seconds); break;
        case PlayerActionKind::Quit:
          Report(ev::kPlayer, "quit");
          world_.Quit();
          Report(ev::kApp, "quit");
          End("quit");
          co_return;
        case PlayerActionKind::Kill:
          Report(ev::kPlayer, "background", {{"seconds", "0"}});
          world_.SetFocus(false);
          world_.SetPaused(true);
          Report(ev::kApp, "pause");
          Report(ev::kApp, "killed");
          End("killed");
          co_return;
      }
    }
    co_await WaitUntilTime(std::max(Now() + runner_.scenario_.tailSeconds, runner_.options_.minSeconds));
    End("finished");
  }

  static bool NeedsBoard(PlayerActionKind kind) {
    return kind == PlayerActionKind::Play || kind == PlayerActionKind::RewardedButton;
  }

  // What keeps the player from acting now, or null: a full-screen advert, or (for actions that
  // need the board) a panel over the game.
  const char* BlockCause(bool needsBoard) {
    if (device_.mediation().fullscreenShowing()) return "advert";
    if (!needsBoard) return nullptr;
    FindPanels();
    if (loadingScreen_ && Shows(loadingScreen_->_panel)) return "loading_screen";
    if (vpnChecker_ && Shows(vpnChecker_->_panel)) return "vpn_overlay";
    if (OpenPanel()) return "consent_panel";
    if (device_.nativeDialogs().openCount() > 0) return "dialog";
    return nullptr;
  }

  static bool Shows(const engine::Ref<engine::GameObject>& panel) { return panel && panel->activeInHierarchy(); }

  // Done once nothing keeps the player from acting. Each stretch of one cause is reported: "player
  // blocked" when it starts and "player unblocked" when it ends (another cause may start at once).
  engine::Task UntilFree(bool needsBoard) {
    for (;;) {
      const char* cause = BlockCause(needsBoard);
      if (blockedBy_ && (!cause || std::strcmp(cause, blockedBy_) != 0)) {
        Report(ev::kPlayer, "unblocked", {{"by", blockedBy_}});
        blockedBy_ = nullptr;
      }
      if (!cause) co_return;
      if (!blockedBy_) {
        blockedBy_ = cause;
        Report(ev::kPlayer, "blocked", {{"by", cause}});
      }
      co_await BeforeNextFrame();
    }
  }

  // Done once real time has reached `time`, within the rounding of summed frame lengths; at once
  // when it already has.
  engine::Task WaitUntilTime(double time) {
    while (Now() + 1e-9 < time) co_await BeforeNextFrame();
  }

  engine::Task PlayLevel(PlayerAction a) {
    std::vector<std::pair<std::string, std::string>> fields{{"level", std::to_string(a.level)},
                                                            {"result", a.win ? "win" : "fail"}};
    if (!a.win) {
      static constexpr const char* kRevive[] = {"none", "video", "gems", "decline"};
      fields.emplace_back("revive", kRevive[static_cast<int>(a.revive)]);
      if (a.revive != ReviveChoice::None) fields.emplace_back("afterRevive", a.winAfterRevive ? "win" : "fail");
    }
    Report(ev::kPlayer, "play", std::move(fields));
    // The player starts a level from the map, once the game has left its loading screen.
    while (device_.gameTemplate().gameStatus() == platform::GameStatus::Loading) co_await BeforeNextFrame();
    co_await UntilFree(true);
    templateIdle_ = false;
    if (!device_.gameTemplate().PlayLevel(PlanOf(a))) {
      // Refused (no such level, or one in progress): the template says why in the log.
      Report(ev::kPlayer, "play", {{"result", "not started"}});
      co_return;
    }
    // The level, its menus and any revive are over when the template is back on the map.
    while (!templateIdle_) co_await BeforeNextFrame();
  }

  // Waits up to the action's time-out for the panel to open, then answers it `after` seconds later.
  engine::Task AnswerConsent(PlayerAction a) {
    const double giveUpAt = Now() + a.timeout;
    while (!OpenPanel()) {
      if (Now() >= giveUpAt) {
        Report(ev::kPlayer, "consent", {{"result", "no panel"}});
        co_return;
      }
      co_await BeforeNextFrame();
    }
    co_await WaitUntilTime(Now() + a.after);
    GDPRPanel* panel = OpenPanel();
    if (!panel) {
      Report(ev::kPlayer, "consent", {{"result", "panel closed"}});
      co_return;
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

  // A phone leaving the app: focus goes first, then the app pauses; coming back reverses it.
  void Background(double seconds) {
    Report(ev::kPlayer, "background", {{"seconds", Number(seconds)}});
    world_.SetFocus(false);
    world_.SetPaused(true);
    Report(ev::kApp, "pause");
    world_.Suspend(seconds);
    suspended_ += seconds;
    world_.SetPaused(false);
    Report(ev::kApp, "resume");
    world_.SetFocus(true);
  }

  bool End(const char* reason) {
    if (!ended_) {
      ended_ = true;
      endReason_ = reason;
    }
    return false;
  }

  double Now() const { return world_.realtimeSinceStartup(); }

  // The scene's consent panel: looked up once the start-up scene has been built (no per-frame
  // search of the scene); null without one.
  GDPRPanel* Panel() {
    if (!panelSearched_ && world_.frameCount() > 0) {
      panelSearched_ = true;
      panel_ = world_.FindObjectOfType<GDPRPanel>(true);
    }
    return panel_.get();
  }

  // The scene's other panels that cover the game, looked up once as the consent panel is.
  void FindPanels() {
    if (panelsSearched_ || world_.frameCount() == 0) return;
    panelsSearched_ = true;
    loadingScreen_ = world_.FindObjectOfType<LoadingScreenPopup>(true);
    vpnChecker_ = world_.FindObjectOfType<VpnCheckerController>(true);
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

  void ApplyTimedChanges() {
    const double now = Now();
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
  // The script's frame (owned) and where it resumes: the script itself or a task it awaits.
  engine::Task::Handle script_;
  std::coroutine_handle<> resumePoint_;
  bool ended_ = false;
  bool templateIdle_ = true;
  engine::Connection idleConnection_;
  std::string endReason_ = "finished";
  double suspended_ = 0;
  std::vector<ReachabilityChange> reachability_;
  size_t nextReachability_ = 0;
  std::vector<InterfacesChange> interfaces_;
  size_t nextInterfaces_ = 0;
  bool panelSearched_ = false;
  engine::Ref<GDPRPanel> panel_;
  bool panelOpen_ = false;
  bool panelsSearched_ = false;
  engine::Ref<LoadingScreenPopup> loadingScreen_;
  engine::Ref<VpnCheckerController> vpnChecker_;
  const char* blockedBy_ = nullptr;  // the cause of the block in progress
};

ScenarioRunner::ScenarioRunner(Scenario scenario, RunOptions options)
    : scenario_(std::move(scenario)), options_(std::move(options)) {
  MonitorOptions m;
  m.vpnCheckPresent = scenario_.device.scene.Has("VpnCheckerController");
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
  engine::Connection logConnection;
  if (options_.onLog) {
    logConnection = world.log().onLine.Subscribe([this](const engine::LogLine& line) {
      SessionEvent stamp;
      device_->Stamp(stamp);
      options_.onLog(stamp.time, line);
    });
  }
  device_->Boot();
  const double total = std::max(ExpectedPlaySeconds(scenario_), options_.minSeconds);
  double background = 0;
  for (const PlayerAction& a : scenario_.actions) {
    if (a.kind == PlayerActionKind::Background) background += a.seconds;
  }
  const bool limitFirst = scenario_.maxSeconds < total + background;
  double nextProgress = kProgressEverySeconds;
  bool stopped = false;
  while (player_->Tick()) {
    if (options_.stop && options_.stop()) {
      stopped = true;
      break;
    }
    world.Step(scenario_.frameSeconds);
    if (options_.onProgress) {
      const double played = world.realtimeSinceStartup() - player_->suspendedSeconds();
      if (played >= nextProgress) {
        while (nextProgress <= played) nextProgress += kProgressEverySeconds;
        if (limitFirst) {
          options_.onProgress(world.realtimeSinceStartup(), scenario_.maxSeconds);
        } else {
          options_.onProgress(played, std::max(total, played));
        }
      }
    }
  }
  logConnection.Disconnect();

  SessionReport report;
  report.scenario = scenario_.name;
  report.seed = scenario_.seed;
  report.summary = summary_;
  report.summary.seconds = world.realtimeSinceStartup();
  report.summary.frames = world.frameCount();
  report.endReason = stopped ? "stopped" : player_->endReason();
  for (const InvariantMonitors::Status& s : monitors_.statuses())
    report.monitors.push_back({s.id, s.description, s.violations});
  for (const Violation& v : monitors_.violations())
    report.violations.push_back({v.monitor, v.time, v.message, v.events});
  return report;
}

}  // namespace sim
