/*
 * Maps typed values onto the few kinds the preference store holds, under prefixed keys. Each
 * access goes through Store(), so a current World must exist. Doubles and date-times are built on
 * the string accessors and bools on the integer ones, while the cached variant keeps its bools in
 * the World's statics, beside the store.
 */
#include "foundation/player_prefs_manager.h"

#include "engine/culture.h"
#include "engine/world.h"

namespace {
engine::PlayerPrefs& Store() { return engine::World::Current()->prefs(); }
engine::World& CurrentWorld() { return *engine::World::Current(); }
// Added before the prefix: the date-time "last" is stored as "__last_dt". HasKey and DeleteKey do
// not add it, so they reach a date-time only when given "last_dt".
constexpr const char* kDateSuffix = "_dt";
}  // namespace

std::string PlayerPrefsManager::StoredKey(const std::string& key) { return std::string(kPrefix) + kSeparator + key; }

void PlayerPrefsManager::SetInt(const std::string& key, int value) { Store().SetInt(StoredKey(key), value); }
int PlayerPrefsManager::GetInt(const std::string& key, int defaultValue) {
  return Store().GetInt(StoredKey(key), defaultValue);
}
void PlayerPrefsManager::SetString(const std::string& key, const std::string& value) {
  Store().SetString(StoredKey(key), value);
}
std::string PlayerPrefsManager::GetString(const std::string& key, const std::string& defaultValue) {
  return Store().GetString(StoredKey(key), defaultValue);
}
void PlayerPrefsManager::SetFloat(const std::string& key, float value) { Store().SetFloat(StoredKey(key), value); }
float PlayerPrefsManager::GetFloat(const std::string& key, float defaultValue) {
  return Store().GetFloat(StoredKey(key), defaultValue);
}
void PlayerPrefsManager::SetBool(const std::string& key, bool value) { SetInt(key, value ? 1 : 0); }
bool PlayerPrefsManager::GetBool(const std::string& key, bool defaultValue) {
  // The default passes through the same encoding; a stored 2 reads false even when the default is
  // true.
  return GetInt(key, defaultValue ? 1 : 0) == 1;
}

void PlayerPrefsManager::SetDouble(const std::string& key, double value) {
  SetString(key, engine::FormatDouble(value, CurrentWorld().culture()));
}

double PlayerPrefsManager::GetDouble(const std::string& key, double defaultValue) {
  const engine::Culture& culture = CurrentWorld().culture();
  // An absent key yields the default as text, which is then parsed like a stored value; value_or
  // covers text that does not parse.
  const std::string text = GetString(key, engine::FormatDouble(defaultValue, culture));
  return engine::ParseDouble(text, culture).value_or(defaultValue);
}

void PlayerPrefsManager::SetDateTime(const std::string& key, engine::DateTime dt) {
  SetString(key + kDateSuffix, std::to_string(dt.ticks));
}

engine::DateTime PlayerPrefsManager::GetDateTime(const std::string& key, engine::DateTime dtDefault) {
  if (!HasKey(key + kDateSuffix)) return dtDefault;
  const std::string text = GetString(key + kDateSuffix);
  const std::optional<long long> ticks = engine::ParseInt64(text);
  // Absence gives the default, but a damaged value raises, so it is not mistaken for a missing
  // one. Both limits, 0 and kMaxTicks, are accepted.
  if (!ticks || *ticks < 0 || *ticks > engine::DateTime::kMaxTicks) {
    throw engine::FormatError("The stored date-time under '" + StoredKey(key + kDateSuffix) +
                              "' is not a tick count: '" + text + "'");
  }
  return {*ticks, engine::DateTimeKind::Unspecified};
}

engine::DateTime PlayerPrefsManager::GetDateTime(const std::string& key) {
  // The current time is returned but not stored, so repeated calls on an absent key give later and
  // later times.
  return GetDateTime(key, CurrentWorld().clock().UtcNow());
}

bool PlayerPrefsManager::HasKey(const std::string& key) { return Store().HasKey(StoredKey(key)); }
void PlayerPrefsManager::DeleteKey(const std::string& key) { Store().DeleteKey(StoredKey(key)); }
void PlayerPrefsManager::Save() { Store().Save(); }

void PlayerPrefsManagerCached::SetBool(const std::string& key, bool value) {
  PlayerPrefsManager::SetInt(key, value ? 1 : 0);
  // The cache is indexed by the caller's key, without the prefix. Writes made through
  // PlayerPrefsManager or SetInt do not update it.
  CurrentWorld().Statics<Cache>()._cacheBools[key] = value;
}

bool PlayerPrefsManagerCached::GetBool(const std::string& key, bool defaultValue) {
  auto& cache = CurrentWorld().Statics<Cache>()._cacheBools;
  auto it = cache.find(key);
  if (it == cache.end()) {
    // The result is cached even when it came from the default: after GetBool("x", true) on an
    // absent key, GetBool("x", false) also returns true.
    it = cache.emplace(key, PlayerPrefsManager::GetInt(key, defaultValue ? 1 : 0) == 1).first;
  }
  return it->second;
}
