#pragma once
// The players of a fleet run. Player k of a scenario is the scenario played with seed k: every
// random draw of its session comes from that seed, so `bubblesim SCENARIO --player k` replays
// the player alone, byte for byte, and the same player plays every variant of a fleet run.
//
// A scenario with a `population` section describes many players at once: shares and
// distributions from which PlayerScenario draws player k's own behaviour (its consent answer,
// VPN, offline spells, levels, wins, revives, returns, fill rates and leaving probabilities) and
// writes it out as an ordinary scenario (actions, launches, interfaces, server answers, unit
// fills). Every draw comes from PlayerRandom streams of the player's number, never from the
// standard library's distributions, so a player is the same on every machine and library.

#include <cstdint>
#include <optional>

#include "sim/scenario.h"

namespace sim {

// The smallest and largest player number.
constexpr uint64_t kFirstPlayer = 1;
constexpr uint64_t kLastPlayer = 1000000000;

// The scenario that player `player` (kFirstPlayer … kLastPlayer) plays. Without a population:
// the scenario with seed `player`. With one: the player's draws written out, with seed `player`
// and no population left (drawing it again changes nothing).
Scenario PlayerScenario(const Scenario& scenario, uint64_t player);

// The scenario a run of `scenario` plays: a population scenario's player `scenario.seed` (so a
// run without a player number plays the player of the seed), any other scenario as it is.
Scenario PlayedScenario(Scenario scenario);

// A random stream of its own for one purpose of one player: SplitMix64 (Steele, Lea and Flood's
// 64-bit mixer over a Weyl sequence), seeded from the player's number and the stream's number.
// Fixed here, so its numbers never change with the compiler or library.
class PlayerRandom {
 public:
  // The streams of a player: one per kind of draw, so that a change to one part of a population
  // leaves the draws of the others alone.
  enum Stream : uint64_t { Consent = 1, Vpn, Network, Levels, Returning, Fill, LeavingOdds, Leaving };

  PlayerRandom(uint64_t player, uint64_t stream);
  uint64_t Next();
  // Uniform in [0, 1): the 53 high bits of one draw.
  double Uniform();
  // True with probability `p` (one draw, also for p of 0 or 1).
  bool Chance(double p) { return Uniform() < p; }

 private:
  uint64_t state_;
};

// A per-player quantity: a constant, uniform on [low, high], or approximately normal (the sum of
// twelve uniform draws, so within six standard deviations of the mean), always clipped to the
// field's range, and rounded to the nearest whole number for whole-number fields.
struct Distribution {
  enum class Kind { Constant, Uniform, Normal };
  Kind kind = Kind::Constant;
  double a = 0;  // the constant, the low end, or the mean
  double b = 0;  // the high end, or the standard deviation
  double min = 0;
  double max = 0;
  bool whole = false;

  static Distribution Constant(double value, double min, double max, bool whole = false) {
    return {Kind::Constant, value, 0, min, max, whole};
  }
  double Draw(PlayerRandom& random) const;
};

// The `population` section: the shares (of players: plain numbers) and the per-player
// distributions a player's behaviour is drawn from. docs/scenarios.md lists the fields.
struct Population {
  int line = 0;  // of the section, for the generated actions

  // The consent panel's answer (shares adding up to 1) and the seconds it takes. `consent` is
  // false when the scene shows no panel: no answer is drawn then.
  bool consent = true;
  double accept = 1;
  double refuse = 0;
  double adsOnly = 0;
  double analyticsOnly = 0;
  Distribution consentAfter = Distribution::Constant(2, 0, 31536000);

  // A VPN tunnel up from boot, and whether the maker's server accepts the player with it.
  double vpnShare = 0;
  double vpnAccepted = 1;

  // Players with offline spells: a gap, then a spell without network, again and again, in every
  // launch (times since the launch booted).
  double offlineShare = 0;
  Distribution offlineEvery = Distribution::Constant(600, 1, 31536000);
  Distribution offlineSeconds = Distribution::Constant(30, 1, 31536000);

  // Levels of each launch, the seconds of each play, the player's own win rate.
  Distribution levelsPerLaunch = Distribution::Constant(5, 0, 1000, true);
  Distribution levelSeconds = Distribution::Constant(40, 1, 3600);
  Distribution winRate = Distribution::Constant(0.8, 0, 1);

  // The button pressed on the revive offer of a failed level (shares adding up to 1).
  double reviveVideo = 0;
  double reviveGems = 0;
  double reviveDecline = 1;

  // The absence before each later launch, and the days over which the player comes back.
  Distribution returnAfter = Distribution::Constant(72000, 60, 31536000, true);
  Distribution returnDays = Distribution::Constant(1, 1, 365, true);

  // Fill rates per format; none: the units' own fills stand.
  std::optional<Distribution> fillBanner;
  std::optional<Distribution> fillInterstitial;
  std::optional<Distribution> fillRewarded;

  // The leaving model: per-player probabilities (see LeavingModel).
  Distribution leaveAfterInterstitial = Distribution::Constant(0, 0, 1);
  Distribution leaveAfterFailedLevel = Distribution::Constant(0, 0, 1);
  Distribution leaveNoReturn = Distribution::Constant(0, 0, 1);
};

// The most launches a drawn player has; the absences and days are cut there.
constexpr int kMaxPlayerLaunches = 100;
// The most offline spells of one launch.
constexpr int kMaxOfflineSpells = 1000;

}  // namespace sim
