/*
 * Turns a population and a player number into one concrete scenario whose random choices are
 * already drawn. PlayerScenario copies the input, empties its actions, launches and offline
 * spells, and refills them from separate PlayerRandom streams. The device is settled first,
 * because each later launch takes its services from it; the launches come next, and their expected
 * lengths then bound the offline spells. Within a stream the order and number of draws are part of
 * the result: one draw more or less shifts the values after it.
 */
#include "sim/population.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "sim/makers_servers.h"
#include "sim/scenario_runner.h"

namespace sim {

namespace {

constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;
constexpr double kDay = 24 * 3600.0;

// Both steps, xor-shift and multiplication by an odd number, can be undone, so different inputs
// never give the same output.
uint64_t Mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Every unit of one format the scene may ask for (its default settings and the four sibling
// settings) fills with `fill`; a unit the scenario does not list starts from its default unit,
// unless only the listed units exist.
void SetFill(SimMediationOptions& m, const scene::StartupSceneSettings& scene, std::string scene::AdUnitIds::*format,
             double fill) {
  for (const scene::AdUnitIds* ids :
       {&scene.defaultUnits, &scene.siblingNone, &scene.siblingDravenly, &scene.siblingFennory, &scene.siblingBoth}) {
    const std::string& id = ids->*format;
    if (id.empty()) continue;
    auto it = m.units.find(id);
    if (it == m.units.end()) {
      if (m.strictUnits) continue;
      // The new entry is a copy, so the fill set below changes this unit and not `defaultUnit`.
      it = m.units.emplace(id, m.defaultUnit).first;
    }
    it->second.fillProbability = fill;
  }
}

// One launch's plays: `count` levels from `level` on (a won level moves on, a failed one is
// played again), each lasting its drawn seconds, won at the player's rate, a failure answered by
// the drawn revive button.
void AddPlays(std::vector<PlayerAction>& actions, const Population& p, PlayerRandom& random, double winRate, int levels,
              int& level) {
  const int count = static_cast<int>(p.levelsPerLaunch.Draw(random));
  for (int i = 0; i < count; ++i) {
    PlayerAction a;
    a.kind = PlayerActionKind::Play;
    a.line = p.line;
    // `level` may count past the last level; the player then repeats the last one, so with 20
    // levels a count of 23 plays level 20.
    a.level = std::min(level, levels);
    a.playSeconds = p.levelSeconds.Draw(random);
    a.win = random.Chance(winRate);
    if (!a.win) {
      // One draw against running sums: with shares of 0.3 video and 0.2 gems, 0.25 picks video,
      // 0.4 gems and 0.7 declines.
      const double u = random.Uniform();
      a.revive = u < p.reviveVideo                  ? ReviveChoice::Video
                 : u < p.reviveVideo + p.reviveGems ? ReviveChoice::Gems
                                                    : ReviveChoice::Decline;
      if (a.revive != ReviveChoice::Decline) a.winAfterRevive = random.Chance(winRate);
    }
    if (a.win || (a.revive != ReviveChoice::Decline && a.winAfterRevive)) ++level;
    actions.push_back(a);
  }
}

PlayerAction Simple(PlayerActionKind kind, int line) {
  PlayerAction a;
  a.kind = kind;
  a.line = line;
  return a;
}

}  // namespace

// The stream is mixed before it meets the player number; a plain xor would give player 1, stream 2
// the same state as player 2, stream 1.
PlayerRandom::PlayerRandom(uint64_t player, uint64_t stream) : state_(Mix(player ^ Mix(stream * kGolden))) {}

uint64_t PlayerRandom::Next() { return Mix(state_ += kGolden); }

// A double holds 53 bits exactly, so the largest result is 1 - 2^-53. It never reaches 1, which
// makes Chance(1) always true and Chance(0) always false.
double PlayerRandom::Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

// A constant uses no draw, a normal twelve and a uniform one (none if a whole-number range holds
// no whole number), so changing a field's kind shifts the later draws of its stream.
double Distribution::Draw(PlayerRandom& random) const {
  double v = a;
  switch (kind) {
    case Kind::Constant: break;
    case Kind::Uniform:
      if (whole) {
        // Every whole number of [low, high] equally often.
        const double low = std::ceil(a);
        const double high = std::floor(b);
        // A range such as [1.2, 1.8] holds no whole number; the low end is rounded instead, here
        // to 1.
        if (high < low) return std::clamp(std::round(a), min, max);
        // On [1, 3] a draw of 0.5 gives 1 + floor(1.5) = 2. Rounding a plain uniform value would
        // give each end only half its share.
        return std::min(high, low + std::floor(random.Uniform() * (high - low + 1)));
      }
      v = a + (b - a) * random.Uniform();
      break;
    case Kind::Normal: {
      double sum = 0;
      for (int i = 0; i < 12; ++i) sum += random.Uniform();
      // Twelve uniform draws add up to a mean of 6 and a variance of 1, so with mean 40 and
      // deviation 10 a sum of 7.5 gives 55.
      v = a + b * (sum - 6);
      break;
    }
  }
  if (whole) v = std::round(v);
  return std::clamp(v, min, max);
}

Scenario PlayerScenario(const Scenario& scenario, uint64_t player) {
  Scenario s = scenario;
  s.seed = player;
  if (!scenario.population) return s;
  const Population& p = *scenario.population;
  // `p` refers to the input's population, not this copy's, so it stays valid after the reset.
  s.population.reset();
  s.actions.clear();
  s.launches.clear();
  s.offlineSpells.clear();

  // The phone and its services, the same in every launch.
  PlayerRandom vpn(player, PlayerRandom::Vpn);
  const bool tunnel = vpn.Chance(p.vpnShare);
  // Drawn with or without a tunnel, so a changed `vpnShare` leaves the player's acceptance as it
  // was.
  const bool accepted = vpn.Chance(p.vpnAccepted);
  if (tunnel) {
    std::vector<std::string>& names = s.device.networkInterfaces;
    if (std::find(names.begin(), names.end(), "tun0") == names.end()) names.push_back("tun0");
    s.device.serverAnswers[MakersServers::kVpnValidation] = {MakersServers::VpnValidationAnswer(accepted)};
  }
  PlayerRandom fill(player, PlayerRandom::Fill);
  const std::pair<const std::optional<Distribution>*, std::string scene::AdUnitIds::*> fills[] = {
      {&p.fillBanner, &scene::AdUnitIds::banner},
      {&p.fillInterstitial, &scene::AdUnitIds::interstitial},
      {&p.fillRewarded, &scene::AdUnitIds::rewarded}};
  for (const auto& [distribution, format] : fills) {
    // The formats share one stream, and an unset one draws nothing.
    if (*distribution) SetFill(s.device.mediation, s.device.scene, format, (*distribution)->Draw(fill));
  }
  PlayerRandom odds(player, PlayerRandom::LeavingOdds);
  s.leaving.afterInterstitial = p.leaveAfterInterstitial.Draw(odds);
  s.leaving.afterFailedLevel = p.leaveAfterFailedLevel.Draw(odds);
  s.leaving.noReturn = p.leaveNoReturn.Draw(odds);

  // The first launch: the consent answer, the levels, a quit.
  if (p.consent) {
    PlayerRandom consent(player, PlayerRandom::Consent);
    const double u = consent.Uniform();
    PlayerAction a = Simple(PlayerActionKind::Consent, p.line);
    const bool accept = u < p.accept;
    const bool refuse = !accept && u < p.accept + p.refuse;
    const bool adsOnly = !accept && !refuse && u < p.accept + p.refuse + p.adsOnly;
    a.consentAds = accept || adsOnly;
    // What is left after the other three shares is analytics only. With shares 0.5, 0.2 and 0.2, a
    // draw of 0.6 refuses both, 0.8 allows ads only and 0.95 analytics only.
    a.consentAnalytics = accept || (!refuse && !adsOnly);
    a.after = p.consentAfter.Draw(consent);
    s.actions.push_back(a);
  }
  PlayerRandom levels(player, PlayerRandom::Levels);
  // Drawn once, so the same rate holds for every launch and for plays after a revive.
  const double winRate = p.winRate.Draw(levels);
  const int levelCount = s.device.gameTemplate.levelCount;
  // Kept outside the launches, so each one goes on at the level the last one reached.
  int level = 1;
  std::vector<double> expected;  // each launch's expected seconds, for its offline spells
  const auto addLaunch = [&] {
    const size_t first = s.actions.size();
    AddPlays(s.actions, p, levels, winRate, levelCount, level);
    s.actions.push_back(Simple(PlayerActionKind::Quit, p.line));
    double seconds = 0;
    // Counts from `first`, so the consent or Launch action before the plays is not included.
    for (size_t i = first; i < s.actions.size(); ++i) seconds += ExpectedActionSeconds(s.actions[i]);
    expected.push_back(seconds);
  };
  addLaunch();

  // Later launches, each after its absence, while it starts within the player's days.
  PlayerRandom returning(player, PlayerRandom::Returning);
  const double days = p.returnDays.Draw(returning);
  // Seconds since the first launch began. With one day, launches of 300 s and absences of 72000 s,
  // the second starts at 72300; the third would start at 144600, past 86400, so the loop ends.
  double at = expected.back();
  while (static_cast<int>(expected.size()) < kMaxPlayerLaunches) {
    const double after = p.returnAfter.Draw(returning);
    if (at + after >= days * kDay) break;
    at += after;
    PlayerAction launch = Simple(PlayerActionKind::Launch, p.line);
    // The index of the plan added below, so it must be read before the push_back.
    launch.launch = s.launches.size();
    LaunchPlan plan;
    plan.after = after;
    plan.services = LaunchServices::Of(s.device);
    s.launches.push_back(std::move(plan));
    s.actions.push_back(launch);
    addLaunch();
    at += expected.back();
  }

  // Offline spells over about twice each launch's expected length.
  PlayerRandom network(player, PlayerRandom::Network);
  if (network.Chance(p.offlineShare)) {
    for (double seconds : expected) {
      const double horizon = std::min(s.maxSeconds, 2 * seconds + 600);
      // One list per launch, even if it stays empty, so that list i belongs to launch i.
      std::vector<OfflineSpell>& spells = s.offlineSpells.emplace_back();
      double t = 0;
      while (static_cast<int>(spells.size()) < kMaxOfflineSpells) {
        // The gap runs from the end of the last spell, so spells never overlap. With gaps of 600,
        // spells of 30 and a horizon of 1200, one starts at 600 and the next, at 1230, is dropped.
        t += p.offlineEvery.Draw(network);
        if (t >= horizon) break;
        spells.push_back({t, p.offlineSeconds.Draw(network)});
        t += spells.back().seconds;
      }
    }
  }
  return s;
}

Scenario PlayedScenario(Scenario scenario) {
  if (!scenario.population) return scenario;
  return PlayerScenario(scenario, scenario.seed);
}

}  // namespace sim
