#include "sim/scenario_runner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <coroutine>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

#include "ad_presentation/loading_screen_popup.h"
#include "ad_presentation/rewarded_video.h"
#include "consent_analytics/gdpr_panel.h"
#include "consent_analytics/network_stats_sender.h"
#include "engine/task.h"
#include "engine/ui.h"
#include "game/spend_life_controller.h"
#include "remote_identity/firebase_remote_config_controller.h"
#include "remote_identity/vpn_checker_controller.h"
#include "scene/startup_scene.h"
#include "sim/population.h"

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

// "2026-03-29T10:00:00Z" for UTC, "2026-03-29T12:00:00+02:00" for a local time `offset` seconds
// ahead of UTC.
std::string ClockText(const engine::DateTime& t, int64_t offset, bool utc) {
  std::string text = t.ToString();
  std::replace(text.begin(), text.end(), ' ', 'T');
  if (utc) return text + "Z";
  const int64_t minutes = (offset < 0 ? -offset : offset) / 60;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', static_cast<int>(minutes / 60),
                static_cast<int>(minutes % 60));
  return text + zone;
}

// The remote value `key` the launch's service holds, read as the app reads an int (0 for a text
// that is no int); `def` when the service has none.
int RemoteHour(const DeviceOptions& d, const char* key, int def) {
  const auto it = d.analytics.remoteValues.find(key);
  return it == d.analytics.remoteValues.end() ? def : FirebaseRemoteConfigController::ParseInt(it->second);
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

void PassTime(SimNotifications& notifications, double seconds, SimNotifications::App app,
              const std::function<void(double)>& advance, const engine::DeviceClock& clock) {
  double left = seconds;
  for (;;) {
    notifications.DeliverDue(clock, app);
    if (left <= 0) break;
    // At least a microsecond, so that a fire time the clock's rounding leaves a tick ahead
    // cannot stall the loop.
    const double step = std::min(left, std::max(1e-6, notifications.SecondsUntilNext(clock)));
    advance(step);
    left -= step;
  }
}

double ExpectedActionSeconds(const PlayerAction& a) {
  switch (a.kind) {
    case PlayerActionKind::Wait: return a.seconds;
    case PlayerActionKind::Play:
      // The menus around a level take about ten seconds; a revive adds the video's half minute.
      return a.playSeconds + 10 + (a.revive == ReviveChoice::None ? 0 : a.afterReviveSeconds + 30);
    case PlayerActionKind::Consent: return a.after + 5;
    default: return 0;
  }
}

double ExpectedPlaySeconds(const Scenario& scenario) {
  double total = 0;
  for (const PlayerAction& a : scenario.actions) total += ExpectedActionSeconds(a);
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
  // Plays the launch whose actions start at `firstAction` and end before the next launch.
  Player(ScenarioRunner& runner, size_t firstAction, int launch)
      : runner_(runner), device_(runner.device()), world_(device_.world()), first_(firstAction) {
    const std::vector<PlayerAction>& actions = runner.scenario().actions;
    const std::vector<std::vector<OfflineSpell>>& spells = runner.scenario().offlineSpells;
    if (static_cast<size_t>(launch) <= spells.size()) spells_ = &spells[launch - 1];
    end_ = first_;
    while (end_ < actions.size() && actions[end_].kind != PlayerActionKind::Launch) ++end_;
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
    // The player's touches are input the host delivers between frames: what they change in the
    // preference store is committed together, as a frame's changes are.
    engine::World::PrefsBatch batch(world_);
    ApplyTimedChanges();
    ApplyOfflineSpells();
    WatchConsentPanel();
    if (world_.hasQuit()) {
      // The app quit by itself (a dialog's quit button, for one).
      Report(ev::kApp, "quit");
      return End("quit");
    }
    if (world_.realtimeSinceStartup() >= runner_.scenario_.maxSeconds) return End("time limit");
    // A leave the leaving model drew waits for the level in play to end and the advert to close.
    if (leaveReason_ && templateIdle_ && !device_.mediation().fullscreenShowing()) {
      Leave(leaveReason_);
      return false;
    }
    std::exchange(resumePoint_, {}).resume();
    if (script_.done() && script_.promise().error) std::rethrow_exception(script_.promise().error);
    return !ended_ && !script_.done();
  }

  // Every session event of the launch, as the runner observes it (the main thread).
  void Observe(const SessionEvent& e) {
    if (e.Is(ev::kGame, "level_failed")) levelFailed_ = true;
    // An interstitial closed: the player may leave (once the game is free again).
    if (!leaveReason_ && e.Is(ev::kAds, "hidden") && e.Field("format") == "interstitial" &&
        LeaveDrawn(runner_.scenario_.leaving.afterInterstitial)) {
      leaveReason_ = "after_interstitial";
    }
  }

  const std::string& endReason() const { return endReason_; }
  // The player left early and does not come back: no later launch.
  bool gone() const { return gone_; }
  double suspendedSeconds() const { return suspended_; }
  // The index of the action after this launch's: the next launch, or the end of the list.
  size_t endAction() const { return end_; }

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
    for (size_t i = first_; i < end_; ++i) {
      const PlayerAction& a = runner_.scenario_.actions[i];
      if (a.kind != PlayerActionKind::Wait) co_await UntilFree(NeedsBoard(a.kind));
      switch (a.kind) {
        case PlayerActionKind::Wait:
          Report(ev::kPlayer, "wait", {{"seconds", Number(a.seconds)}});
          co_await WaitUntilTime(Now() + a.seconds);
          break;
        case PlayerActionKind::Play:
          levelFailed_ = false;
          co_await PlayLevel(a);
          if (ended_) co_return;  // killed in the level
          if (levelFailed_ && !leaveReason_ && LeaveDrawn(runner_.scenario_.leaving.afterFailedLevel)) {
            Leave("after_failed_level");
            co_return;
          }
          break;
        case PlayerActionKind::Consent: co_await AnswerConsent(a); break;
        case PlayerActionKind::RewardedButton:
          Report(ev::kPlayer, "rewarded_button");
          device_.gameTemplate().PressRewardedAdsButton();
          break;
        case PlayerActionKind::Offer: PressOffer(a.offer); break;
        case PlayerActionKind::Background:
          Background(a.seconds, a.killedInBackground);
          if (ended_) co_return;  // killed while away
          break;
        case PlayerActionKind::Quit:
          Report(ev::kPlayer, "quit");
          QuitApp();
          co_return;
        case PlayerActionKind::Kill: Kill(); co_return;
        case PlayerActionKind::Launch: break;  // the runner's: a launch ends the list
        case PlayerActionKind::Score: SubmitScore(a); break;
        case PlayerActionKind::Multiplier: SetMultiplier(a); break;
      }
    }
    co_await WaitUntilTime(std::max(Now() + runner_.scenario_.tailSeconds, runner_.options_.minSeconds));
    End("finished");
  }

  // The game's calls into the statistics sender; without one in the scene they go nowhere.
  NetworkStatsSender* StatsSender() {
    NetworkStatsSender* sender = world_.FindObjectOfType<NetworkStatsSender>();
    if (!sender) world_.log().Warning("ScenarioRunner: the scene has no NetworkStatsSender");
    return sender;
  }
  void SubmitScore(const PlayerAction& a) {
    if (a.forced) {
      Report(ev::kPlayer, "stats_score", {{"forced", "true"}});
    } else {
      Report(ev::kPlayer, "stats_score", {{"score", std::to_string(a.score)}});
    }
    NetworkStatsSender* sender = StatsSender();
    if (!sender) return;
    if (a.forced) {
      sender->SubmitScoreCooldownForced(a.newRecord);
    } else {
      sender->SubmitScoreCooldown(a.score, a.newRecord);
    }
  }
  void SetMultiplier(const PlayerAction& a) {
    std::vector<std::pair<std::string, std::string>> fields{{"multiplier", std::to_string(a.multiplier)}};
    if (a.seconds >= 0) fields.emplace_back("seconds", Number(a.seconds));
    Report(ev::kPlayer, "stats_multiplier", std::move(fields));
    NetworkStatsSender* sender = StatsSender();
    if (!sender) return;
    if (a.seconds >= 0) {
      sender->SetScoreMultiplier(a.multiplier, static_cast<int>(a.seconds));
    } else {
      sender->SetScoreMultiplier(a.multiplier);
    }
  }

  static bool NeedsBoard(PlayerActionKind kind) {
    return kind == PlayerActionKind::Play || kind == PlayerActionKind::RewardedButton ||
           kind == PlayerActionKind::Offer;
  }

  // Opens the menu of the offer afresh (its button enabled again, so that it hides itself when no
  // rewarded video is ready) and presses the offer when it shows. A hidden offer's menu is closed
  // again; a pressed one stays open until its reward closes it.
  void PressOffer(OfferKind kind) {
    static constexpr const char* kButtons[] = {scene::kRewardedOfferGems, scene::kRewardedOfferLife,
                                               scene::kRewardedOfferContinue};
    const char* name = OfferKindName(kind);
    Report(ev::kPlayer, "offer", {{"kind", name}});
    RewardedVideo* offer = nullptr;
    for (RewardedVideo* v : world_.FindObjectsOfType<RewardedVideo>(true)) {
      if (v->gameObject()->name() == kButtons[static_cast<int>(kind)]) offer = v;
    }
    if (!offer) {
      Report(ev::kPlayer, "offer", {{"result", "no offer in the scene"}});
      return;
    }
    engine::GameObject* button = offer->gameObject();
    engine::GameObject* menu = button->parent();
    if (menu) menu->SetActive(false);
    button->SetActive(true);
    if (menu) menu->SetActive(true);
    if (!button->activeInHierarchy()) {
      Report(ev::kOffer, "hidden", {{"kind", name}, {"reason", "no_video"}});
      if (menu) menu->SetActive(false);
      return;
    }
    Report(ev::kOffer, "offered", {{"kind", name}});
    if (engine::Button* press = button->GetComponent<engine::Button>()) press->Click();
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
    if (a.killAfter >= 0) fields.emplace_back("killAfter", Number(a.killAfter));
    if (a.leaveAfter >= 0) fields.emplace_back("leaveAfter", Number(a.leaveAfter));
    Report(ev::kPlayer, "play", std::move(fields));
    // The player starts a level from the map, once the game has left its loading screen.
    while (device_.gameTemplate().gameStatus() == platform::GameStatus::Loading) co_await BeforeNextFrame();
    co_await UntilFree(true);
    templateIdle_ = false;
    if (!device_.gameTemplate().PlayLevel(PlanOf(a))) {
      // Refused (no such level, or one in progress): the template says why in the log.
      Report(ev::kPlayer, "play", {{"result", "not started"}});
      if (a.killAfter >= 0 || a.leaveAfter >= 0) EndInLevel(a);
      co_return;
    }
    // The level, its menus and any revive are over when the template is back on the map.
    // A kill in the level comes at its time, or once the level is over when that is sooner.
    const double endAfter = a.killAfter >= 0 ? a.killAfter : a.leaveAfter;
    const double killAt = endAfter >= 0 ? Now() + endAfter : -1;
    // The continue offer is pressed once, while the level is played and no advert covers it.
    double offerAt = a.continueOfferAfter >= 0 ? Now() + a.continueOfferAfter : -1;
    while (!templateIdle_ && !(killAt >= 0 && Now() + 1e-9 >= killAt)) {
      if (offerAt >= 0 && Now() + 1e-9 >= offerAt && !device_.mediation().fullscreenShowing()) {
        offerAt = -1;
        PressOffer(OfferKind::Continue);
      }
      co_await BeforeNextFrame();
    }
    if (killAt >= 0) EndInLevel(a);
  }

  // The player quits the app: its quit path runs and the launch ends.
  void QuitApp() {
    runner_.lastScreen_ = ReadScreenState(world_);  // the quit takes the scene with it
    world_.Quit();
    Report(ev::kApp, "quit");
    End("quit");
  }

  // One draw of the leaving model's own stream; none when the probability is 0, so that a model
  // without leaving draws nothing.
  bool LeaveDrawn(double probability) { return probability > 0 && runner_.leaving_.Chance(probability); }

  // The player ends the launch early: the rest of its actions are skipped. Whether it comes back
  // is drawn then.
  void Leave(const char* reason) {
    gone_ = LeaveDrawn(runner_.scenario_.leaving.noReturn);
    std::vector<std::pair<std::string, std::string>> fields{{"reason", reason}};
    if (gone_) fields.emplace_back("returns", "false");
    Report(ev::kPlayer, "leaves", std::move(fields));
    QuitApp();
  }

  // The launch's offline spells that are due: the network goes at a spell's start and the
  // phone's own reachability comes back at its end.
  void ApplyOfflineSpells() {
    if (!spells_) return;
    const double now = Now();
    engine::NetworkReachability& current = world_.application().internetReachability;
    auto set = [&](engine::NetworkReachability r) {
      if (current == r) return;
      current = r;
      Report(ev::kNetwork, "reachability", {{"state", ReachabilityText(r)}});
    };
    if (spellEndsAt_ >= 0 && now + 1e-9 >= spellEndsAt_) {
      spellEndsAt_ = -1;
      set(runner_.network_.current);
    }
    if (spellEndsAt_ < 0 && nextSpell_ < spells_->size() && (*spells_)[nextSpell_].at <= now + 1e-9) {
      const OfflineSpell& spell = (*spells_)[nextSpell_++];
      spellEndsAt_ = spell.at + spell.seconds;
      set(engine::NetworkReachability::NotReachable);
    }
  }

  // A play's end by the system: at once, or in the background the player sent the app to.
  void EndInLevel(const PlayerAction& a) {
    if (a.leaveAfter >= 0) {
      Report(ev::kPlayer, "leave");
      world_.SetFocus(false);
      world_.SetPaused(true);
      Report(ev::kApp, "pause");
    }
    Kill();
  }

  // The system ends the process at once: no quit, pause or focus notification; the runner ends
  // the World before another frame.
  void Kill() {
    Report(ev::kApp, "killed");
    End("killed");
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

  // A phone leaving the app: focus goes first, then the app pauses; coming back reverses it. The
  // phone's notifications fire at their times while the app is away. `killed`: the system ends
  // the app at the end of the absence instead.
  void Background(double seconds, bool killed) {
    std::vector<std::pair<std::string, std::string>> fields{{"seconds", Number(seconds)}};
    if (killed) fields.emplace_back("killed", "true");
    Report(ev::kPlayer, "background", std::move(fields));
    world_.SetFocus(false);
    world_.SetPaused(true);
    Report(ev::kApp, "pause");
    PassTime(
        device_.notifications(), seconds, SimNotifications::App::Background,
        [this](double step) { world_.Suspend(step); }, world_.clock());
    suspended_ += seconds;
    if (killed) {
      Kill();
      return;
    }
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

  // The phone's network changes that are due, on the phone's timeline.
  void ApplyTimedChanges() {
    NetworkSchedule& n = runner_.network_;
    const double now = device_.options().launchAt + Now();
    while (n.nextReachability < n.reachability.size() && n.reachability[n.nextReachability].at <= now + 1e-9) {
      const engine::NetworkReachability r = n.reachability[n.nextReachability++].reachability;
      n.current = r;
      world_.application().internetReachability = r;
      Report(ev::kNetwork, "reachability", {{"state", ReachabilityText(r)}});
    }
    while (n.nextInterfaces < n.interfaces.size() && n.interfaces[n.nextInterfaces].at <= now + 1e-9) {
      const std::vector<std::string>& names = n.interfaces[n.nextInterfaces++].names;
      n.currentNames = names;
      device_.networkInterfaces().SetNames(names);
      std::string text;
      for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
      Report(ev::kNetwork, "interfaces", {{"names", text}});
    }
    ScreenSchedule& sc = runner_.screen_;
    while (sc.next < sc.changes.size() && sc.changes[sc.next].at <= now + 1e-9) {
      const engine::Screen& screen = sc.changes[sc.next++].screen;
      sc.current = screen;
      world_.SetScreen(screen);
      runner_.lastScreen_ = ReadScreenState(world_);
      const engine::Rect& safe = screen.safeArea;
      Report(ev::kScreen, "changed",
             {{"width", std::to_string(screen.width)},
              {"height", std::to_string(screen.height)},
              {"orientation", OrientationName(screen.orientation)},
              {"safe", Number(safe.x) + "," + Number(safe.y) + " " + Number(safe.width) + "x" + Number(safe.height)}});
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
  size_t first_ = 0;
  size_t end_ = 0;
  bool panelSearched_ = false;
  engine::Ref<GDPRPanel> panel_;
  bool panelOpen_ = false;
  bool panelsSearched_ = false;
  engine::Ref<LoadingScreenPopup> loadingScreen_;
  engine::Ref<VpnCheckerController> vpnChecker_;
  const char* blockedBy_ = nullptr;  // the cause of the block in progress
  // The leaving model: a leave drawn and waiting for the game to be free, the last play's
  // failure, and a player who does not come back.
  const char* leaveReason_ = nullptr;
  bool levelFailed_ = false;
  bool gone_ = false;
  // This launch's offline spells (none: null), the next one, and the end of the one in progress
  // (negative: none is).
  const std::vector<OfflineSpell>* spells_ = nullptr;
  size_t nextSpell_ = 0;
  double spellEndsAt_ = -1;
};

ScenarioRunner::ScenarioRunner(Scenario scenario, RunOptions options)
    : scenario_(PlayedScenario(std::move(scenario))),
      leaving_(scenario_.seed, PlayerRandom::Leaving),
      options_(std::move(options)),
      prefs_(options_.prefsStore, options_.keepPrefsDirectory, options_.onPrefsWrite) {
  MonitorOptions m;
  m.vpnCheckPresent = scenario_.device.scene.Has("VpnCheckerController");
  m.firstDelay = scenario_.device.scene.interstitialDelayFirst;
  m.betweenDelay = scenario_.device.scene.interstitialDelayBetween;
  {
    // A kept store from an earlier run may owe the life of a level abandoned there.
    const std::unique_ptr<engine::PrefsBackend> store = prefs_.Open();
    m.lifeOwedAtStart = store->Get(SpendLifeController::KEY) == engine::PrefValue{SpendLifeController::VALUE_SPEND};
  }
  monitors_ = InvariantMonitors(m);

  network_.reachability = scenario_.reachability;
  std::stable_sort(network_.reachability.begin(), network_.reachability.end(),
                   [](const ReachabilityChange& a, const ReachabilityChange& b) { return a.at < b.at; });
  network_.interfaces = scenario_.interfaces;
  std::stable_sort(network_.interfaces.begin(), network_.interfaces.end(),
                   [](const InterfacesChange& a, const InterfacesChange& b) { return a.at < b.at; });
  network_.currentNames = scenario_.device.networkInterfaces;
  screen_.changes = scenario_.screenChanges;
  screen_.current = scenario_.device.screen;
  StartLaunch(1, 0, 0, 0);
}

ScenarioRunner::~ScenarioRunner() = default;

void ScenarioRunner::StartLaunch(int n, size_t firstAction, double launchAt, int64_t framesBefore) {
  player_.reset();
  device_.reset();  // the launch before, ended
  DeviceOptions d = scenario_.device;
  const LaunchPlan* plan = n > 1 ? &scenario_.launches[scenario_.actions[firstAction - 1].launch] : nullptr;
  if (plan) plan->services.ApplyTo(d);
  // Each process draws other numbers; the first launch keeps the scenario's seed.
  d.seed = scenario_.seed + 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(n - 1);
  d.clockStart = scenario_.device.clockStart.AddSeconds(launchAt);
  d.launchAt = launchAt;
  d.framesBefore = framesBefore;
  d.networkInterfaces = network_.currentNames;
  d.screen = screen_.current;
  d.openPrefs = [this] { return prefs_.Open(); };
  d.notifications = &notifications_;
  monitors_.SetNightWindow(RemoteHour(d, "notification_night_from", 22), RemoteHour(d, "notification_night_to", 12));
  device_ = std::make_unique<Device>(std::move(d));
  device_->world().application().internetReachability = network_.current;
  device_->events().AddListener([this](const SessionEvent& e) { Observe(e, true); });
  SimNativeDialogs& dialogs = device_->nativeDialogs();
  for (const DialogRule& rule : scenario_.dialogs) dialogs.AddScriptRule(rule.match, rule.script);
  if (scenario_.defaultDialog) dialogs.SetDefaultScript(*scenario_.defaultDialog);
  if (plan) {
    const engine::DeviceClock& clock = device_->world().clock();
    std::vector<std::pair<std::string, std::string>> fields{{"n", std::to_string(n)},
                                                            {"after", AbsenceText(plan->after)},
                                                            {"utc", ClockText(clock.UtcNow(), 0, true)},
                                                            {"local", ClockText(clock.Now(), clock.LocalOffsetSeconds(),
                                                                                false)}};
    if (plan->clearData) fields.emplace_back("cleared", "true");
    device_->events().Report(ev::kApp, "launch", std::move(fields));
  }
  player_ = std::make_unique<Player>(*this, firstAction, n);
}

void ScenarioRunner::Observe(const SessionEvent& e, bool inLaunch) {
  summary_.Observe(e);
  if (inLaunch) launchSummary_.Observe(e);
  if (inLaunch && player_) player_->Observe(e);
  monitors_.Observe(e);
  if (options_.onEvent) options_.onEvent(e);
}

namespace {

// The phone's clock while no app runs: UTC moved on by the runner, the zone's offset at it.
class AbsenceClock final : public engine::DeviceClock {
 public:
  AbsenceClock(const DeviceOptions& device, engine::DateTime utc) : device_(device), utc_(utc) {}
  engine::DateTime UtcNow() const override { return utc_; }
  int64_t LocalOffsetSeconds() const override {
    return LocalOffsetAt(device_.localOffsetSeconds, device_.timeZoneChanges, utc_);
  }
  void Advance(double seconds) { utc_ = utc_.AddSeconds(seconds); }

 private:
  const DeviceOptions& device_;
  engine::DateTime utc_;
};

}  // namespace

void ScenarioRunner::PassAbsence(double at, double seconds, int64_t frames) {
  engine::DateTime utc = scenario_.device.clockStart.AddSeconds(at);
  utc.kind = engine::DateTimeKind::Utc;
  AbsenceClock clock(scenario_.device, utc);
  double elapsed = 0;
  SessionEvents events;
  events.SetClock([&](SessionEvent& e) {
    e.time = at + elapsed;
    e.frame = frames;
  });
  events.AddListener([this](const SessionEvent& e) { Observe(e, false); });
  notifications_.SetSessionEvents(&events);
  PassTime(
      notifications_, seconds, SimNotifications::App::NotRunning,
      [&](double step) {
        clock.Advance(step);
        elapsed += step;
      },
      clock);
  notifications_.SetSessionEvents(nullptr);
}

SessionReport ScenarioRunner::Run() {
  const double total = std::max(ExpectedPlaySeconds(scenario_), options_.minSeconds);
  double background = 0;
  for (const PlayerAction& a : scenario_.actions) {
    if (a.kind == PlayerActionKind::Background) background += a.seconds;
  }
  // A single launch that the time limit ends first shows its progress against the limit.
  const bool limitFirst = scenario_.launches.empty() && scenario_.maxSeconds < total + background;
  double playedBefore = 0;  // play time of the launches before the current one
  double nextProgress = kProgressEverySeconds;
  bool stopped = false;
  double launchAt = 0;
  double after = 0;
  int64_t framesBefore = 0;
  std::vector<LaunchLine> launches;
  ScreenReport screenReport;  // the last launch's
  for (int n = 1;; ++n) {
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
    screenReport.start = lastScreen_ = ReadScreenState(world);
    while (player_->Tick()) {
      if (options_.stop && options_.stop()) {
        stopped = true;
        break;
      }
      world.Step(scenario_.frameSeconds);
      if (options_.onProgress) {
        const double played = playedBefore + world.realtimeSinceStartup() - player_->suspendedSeconds();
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
    const double seconds = world.realtimeSinceStartup();
    const int64_t frames = world.frameCount();
    const std::string endReason = stopped ? "stopped" : player_->endReason();
    // After a quit the scene has gone: its last state read stands.
    if (!world.hasQuit()) lastScreen_ = ReadScreenState(world);
    screenReport.end = lastScreen_;
    // Killed: the process ends here, before anything else of it runs.
    if (endReason == "killed") device_->EndWorld();
    if (options_.onLaunchEnded) options_.onLaunchEnded(*device_, n);
    launches.push_back({n, after, launchAt, seconds, frames, endReason, std::move(launchSummary_)});
    launchSummary_ = {};
    playedBefore += seconds - player_->suspendedSeconds();

    const size_t next = player_->endAction();
    if (stopped || endReason == "time limit" || player_->gone() || next >= scenario_.actions.size()) break;
    const LaunchPlan& plan = scenario_.launches[scenario_.actions[next].launch];
    after = plan.after;
    launchAt += seconds + plan.after;
    framesBefore += frames;
    player_.reset();
    device_.reset();
    PassAbsence(launchAt - plan.after, plan.after, framesBefore);
    if (plan.clearData) prefs_.Clear();
    StartLaunch(n + 1, next + 1, launchAt, framesBefore);
  }

  const LaunchLine& last = launches.back();
  SessionReport report;
  report.scenario = scenario_.name;
  report.seed = scenario_.seed;
  report.summary = summary_;
  report.summary.seconds = last.at + last.seconds;
  report.summary.frames = framesBefore + last.frames;
  report.endReason = last.endReason;
  report.launches = std::move(launches);
  report.screen = screenReport;
  for (const InvariantMonitors::Status& s : monitors_.statuses())
    report.monitors.push_back({s.id, s.description, s.violations});
  for (const Violation& v : monitors_.violations())
    report.violations.push_back({v.monitor, v.time, v.message, v.events});
  return report;
}

}  // namespace sim
