#pragma once
// Placement options offered to game code as a settings record; the ad code itself reads none.

#include <string>
#include <vector>

struct PlacementsSettings {
  std::vector<std::string> placementsToSet;
  bool isSetAdsIntervalPlacement = true;
};
