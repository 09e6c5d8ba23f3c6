// The typed reads of stored preferences over any stored value: an int, a float or any string,
// under a key and its date-time key. Each read gives the value, the default, or (a date-time that
// is not a tick count) a FormatError; a double reads as the culture's parse of the text.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "engine/culture.h"
#include "engine/world.h"
#include "foundation/player_prefs_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static engine::World* world = new engine::World();
  engine::World::Scope scope(*world);
  engine::PlayerPrefs& prefs = world->prefs();
  prefs.DeleteAll();
  // The first byte picks the kind and the culture; the rest is the value.
  world->culture() = (data[0] & 4) != 0 ? engine::Culture{",", "."} : engine::Culture{};
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string key = PlayerPrefsManager::StoredKey("v");
  const std::string dateKey = PlayerPrefsManager::StoredKey("v_dt");
  switch (data[0] & 3) {
    case 0: {
      int32_t i = 0;
      std::memcpy(&i, bytes.data(), std::min(bytes.size(), sizeof i));
      prefs.SetInt(key, i);
      prefs.SetInt(dateKey, i);
      break;
    }
    case 1: {
      float f = 0;
      std::memcpy(&f, bytes.data(), std::min(bytes.size(), sizeof f));
      prefs.SetFloat(key, f);
      prefs.SetFloat(dateKey, f);
      break;
    }
    default: prefs.SetString(key, bytes); prefs.SetString(dateKey, bytes);
  }

  PlayerPrefsManager::GetInt("v", 7);
  PlayerPrefsManager::GetFloat("v", 7.0f);
  PlayerPrefsManager::GetString("v", "d");
  PlayerPrefsManager::GetBool("v", true);
  const double d = PlayerPrefsManager::GetDouble("v", 7.5);
  if ((data[0] & 3) >= 2) {
    const std::optional<double> parsed = engine::ParseDouble(bytes, world->culture());
    const double expected = parsed.value_or(7.5);
    if (!(d == expected || (std::isnan(d) && std::isnan(expected)))) std::abort();
  } else if (d != 7.5) {
    std::abort();  // an int or a float is not a double's text
  }
  const engine::DateTime fallback{42, engine::DateTimeKind::Utc};
  try {
    const engine::DateTime dt = PlayerPrefsManager::GetDateTime("v", fallback);
    if (dt.ticks < 0 || dt.ticks > engine::DateTime::kMaxTicks) std::abort();
    dt.ToString();
  } catch (const engine::FormatError&) {
  }
  return 0;
}
