#pragma once
// The simulated game template: its game status, the status-change event (raised before the new
// status is stored), its ad-event records, and a scripted session that moves the status and
// presses the template's own ad buttons at set moments of game time.
//
// The script runs from the World's SimServicesPump once per frame, only while steps remain; a
// template with no script costs nothing per frame. Steps due in the same frame run in script
// order. Main thread only.

#include <vector>

#include "engine/event.h"
#include "engine/world.h"
#include "platform/game_template.h"
#include "sim/sim_services_pump.h"

namespace sim {

enum class SimTemplateAction {
  SetStatus,       // the template enters `status`
  MenuStarted,     // the template's menu manager starts (it asks for the banner)
  RewardedButton,  // the player presses a rewarded-ads button of the template's menus
};

struct SimTemplateStep {
  double time = 0;  // game time since the script started
  SimTemplateAction action = SimTemplateAction::SetStatus;
  platform::GameStatus status = platform::GameStatus::Map;
};

struct SimGameTemplateOptions {
  platform::GameStatus initialStatus = platform::GameStatus::Loading;
  std::vector<platform::AdItem> adItems;
  // Played from Attach on.
  std::vector<SimTemplateStep> script;

  // A short session (under a minute): the map, the menu's banner, a level played and won, a
  // rewarded button press, a level's play menu opened and closed; an interstitial on every
  // arrival on the map but the first.
  static SimGameTemplateOptions DemoSession();
};

// One status change as the template made it.
struct SimStatusChange {
  double time = 0;
  platform::GameStatus from = platform::GameStatus::Loading;
  platform::GameStatus to = platform::GameStatus::Loading;
};

class SimGameTemplate final : public platform::GameTemplate {
 public:
  explicit SimGameTemplate(SimGameTemplateOptions options = {});
  ~SimGameTemplate() override;

  // The options; changes made before Attach apply to it.
  SimGameTemplateOptions& options() { return options_; }
  // Binds the template to its World and starts the options' script. Main thread, once.
  void Attach(engine::World& world);
  // Plays `script`, its times counted from now, after any steps still waiting.
  void Play(std::vector<SimTemplateStep> script);

  // --- platform::GameTemplate ---
  platform::GameStatus gameStatus() const override { return status_; }
  std::vector<platform::AdItem>& adsEvents() override { return options_.adItems; }

  // Raises onGameStatusChanged with `status`, then stores it. A status equal to the current one
  // is a change too (the template announces every state it sets).
  void SetGameStatus(platform::GameStatus status);

  // The template's calls into the system, for the scene to bind.
  engine::Event<> onMenuManagerStarted;
  engine::Event<> onRewardedAdsButton;

  const std::vector<SimStatusChange>& statusChanges() const { return changes_; }

 private:
  struct Due {
    double time;
    SimTemplateStep step;
  };
  void Pump();
  void Run(const SimTemplateStep& step);

  SimGameTemplateOptions options_;
  platform::GameStatus status_;
  engine::World* world_ = nullptr;
  std::vector<Due> due_;
  size_t next_ = 0;
  engine::Ref<SimServicesPump> pump_;
  engine::EventToken pumpToken_;
  std::vector<SimStatusChange> changes_;
};

}  // namespace sim
