#pragma once
// The variants of a fleet run: configurations that the same players play, each a name and its
// changes to the scenario. A variants file is JSON with the scenario reader's rules (comments,
// trailing commas, every field checked, errors naming the field and its line):
//
//   {"variants": [
//     {"name": "between30", "scene": {"interstitialIntervals": {"between": 30}}},
//     {"name": "capped", "remoteValues": {"max_placement": "b"},
//      "caps": {"units": {"sim-none-interstitial": 2}}},
//   ]}
//
// "remoteValues" are set in every launch's remote configuration; "scene" takes the fields of the
// scenario's "scene" section; "caps" sets the daily show caps: "units" maps a unit id to its cap
// (the remote value "adShowCap_" + id) and "component" switches the caps component (on by
// default once "units" is given). The format is documented in docs/fleet.md.

#include <string>
#include <string_view>
#include <vector>

#include "sim/scenario.h"

namespace sim {

struct Variant {
  std::string name;
  Scenario scenario;  // the base scenario with the variant's changes
};

// The most variants a file may hold.
constexpr size_t kMaxVariants = 64;

// The variants of `text` applied to `base`; raises ScenarioError naming the field and its line.
std::vector<Variant> ParseVariants(std::string_view text, const std::string& source, const Scenario& base);
// The same from a file (read as scenario files are).
std::vector<Variant> LoadVariantsFile(const std::string& path, const Scenario& base);
// A run without a variants file: the base scenario alone, named "base".
std::vector<Variant> BaseVariant(const Scenario& base);

}  // namespace sim
