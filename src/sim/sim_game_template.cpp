#include "sim/sim_game_template.h"

#include <algorithm>
#include <utility>

namespace sim {

using platform::GameStatus;

SimGameTemplateOptions SimGameTemplateOptions::DemoSession() {
  SimGameTemplateOptions o;
  o.adItems = {{GameStatus::Map, platform::AdType::Interstitial, 1, 0}};
  auto status = [](double t, GameStatus s) { return SimTemplateStep{t, SimTemplateAction::SetStatus, s}; };
  o.script = {
      status(1, GameStatus::Map),  // first arrival after loading: no advert
      {2, SimTemplateAction::MenuStarted, GameStatus::Map},
      status(5, GameStatus::PlayMenu),
      status(6, GameStatus::Playing),
      status(14, GameStatus::WinInProgress),
      status(15, GameStatus::WinMenu),
      status(17, GameStatus::Map),  // back on the map after a won level: interstitial
      {34, SimTemplateAction::RewardedButton, GameStatus::Map},
      status(52, GameStatus::PlayMenu),
      status(54, GameStatus::Map),  // the level's play menu closed: the level-start interstitial
  };
  return o;
}

SimGameTemplate::SimGameTemplate(SimGameTemplateOptions options)
    : options_(std::move(options)), status_(options_.initialStatus) {}

SimGameTemplate::~SimGameTemplate() {
  if (SimServicesPump* pump = pump_.get()) pump->Remove(pumpToken_);
}

void SimGameTemplate::Attach(engine::World& world) {
  world_ = &world;
  Play(options_.script);
}

void SimGameTemplate::Play(std::vector<SimTemplateStep> script) {
  if (!world_ || script.empty()) return;
  const double now = world_->time();
  std::stable_sort(script.begin(), script.end(),
                   [](const SimTemplateStep& a, const SimTemplateStep& b) { return a.time < b.time; });
  std::vector<Due> added;
  for (const SimTemplateStep& step : script) added.push_back({now + step.time, step});
  due_.erase(due_.begin(), due_.begin() + static_cast<std::ptrdiff_t>(next_));
  next_ = 0;
  std::vector<Due> merged;
  std::merge(due_.begin(), due_.end(), added.begin(), added.end(), std::back_inserter(merged),
             [](const Due& a, const Due& b) { return a.time < b.time; });
  due_ = std::move(merged);
  if (!pump_) {
    SimServicesPump& pump = SimServicesPump::Of(*world_);
    pump_ = &pump;
    pumpToken_ = pump.Add([this] { Pump(); });
  }
}

void SimGameTemplate::Pump() {
  while (next_ < due_.size() && due_[next_].time <= world_->time()) Run(due_[next_++].step);
  if (next_ < due_.size()) return;
  // Done: no per-frame work until the next Play.
  due_.clear();
  next_ = 0;
  if (SimServicesPump* pump = pump_.get()) pump->Remove(pumpToken_);
  pump_.reset();
  pumpToken_ = {};
}

void SimGameTemplate::Run(const SimTemplateStep& step) {
  switch (step.action) {
    case SimTemplateAction::SetStatus: SetGameStatus(step.status); break;
    case SimTemplateAction::MenuStarted: onMenuManagerStarted.Invoke(); break;
    case SimTemplateAction::RewardedButton: onRewardedAdsButton.Invoke(); break;
  }
}

void SimGameTemplate::SetGameStatus(GameStatus status) {
  changes_.push_back({world_ ? world_->time() : 0.0, status_, status});
  onGameStatusChanged.Invoke(status);
  status_ = status;
}

}  // namespace sim
