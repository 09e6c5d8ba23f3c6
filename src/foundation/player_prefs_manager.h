#pragma once
// Typed facades over the engine's preference store. Every key is stored with the prefix "__"
// (the prefix "_" and the separator "_"); bool, double and date-time values are encoded in the
// kinds the store has. These names and encodings are what earlier versions stored: keep them.
//
//   int, float, string  stored as they are
//   bool                integer 1 or 0; reads true only for exactly 1
//   double              string: shortest round-trip text in the device's number culture
//   date-time           string: the tick count (100 ns since 0001-01-01) in decimal, under the
//                       key + "_dt"; the UTC/local kind is not stored
//
// Main thread only; they use the current World's store.

#include <string>
#include <unordered_map>

#include "engine/date_time.h"

class PlayerPrefsManager {
 public:
  static constexpr const char* kPrefix = "_";
  static constexpr const char* kSeparator = "_";
  static std::string StoredKey(const std::string& key);

  static void SetInt(const std::string& key, int value);
  static int GetInt(const std::string& key, int defaultValue = 0);
  static void SetString(const std::string& key, const std::string& value);
  static std::string GetString(const std::string& key, const std::string& defaultValue = "");
  static void SetFloat(const std::string& key, float value);
  static float GetFloat(const std::string& key, float defaultValue = 0.0f);
  static void SetBool(const std::string& key, bool value);
  static bool GetBool(const std::string& key, bool defaultValue = false);
  static void SetDouble(const std::string& key, double value);
  // The default when the key is absent or its text is not a number.
  static double GetDouble(const std::string& key, double defaultValue = 0.0);
  static void SetDateTime(const std::string& key, engine::DateTime dt);
  // Raises engine::FormatError when the stored text is not a tick count.
  static engine::DateTime GetDateTime(const std::string& key, engine::DateTime dtDefault);
  static engine::DateTime GetDateTime(const std::string& key);
  static bool HasKey(const std::string& key);
  static void DeleteKey(const std::string& key);
  static void Save();
  // Deletes nothing: the store also holds keys of other parts of the game.
  static void DeleteAll() {}
};

// The same key scheme; bool reads are kept in memory after the first read of each key, so the
// store is read at most once per key per process (a deletion does not clear the cache).
class PlayerPrefsManagerCached {
 public:
  static void SetInt(const std::string& key, int value) { PlayerPrefsManager::SetInt(key, value); }
  static int GetInt(const std::string& key, int defaultValue = 0) {
    return PlayerPrefsManager::GetInt(key, defaultValue);
  }
  static void SetBool(const std::string& key, bool value);
  static bool GetBool(const std::string& key, bool defaultValue = false);
  static bool HasKey(const std::string& key) { return PlayerPrefsManager::HasKey(key); }
  static void DeleteKey(const std::string& key) { PlayerPrefsManager::DeleteKey(key); }
  static void Save() { PlayerPrefsManager::Save(); }
  static void DeleteAll() {}

  struct Cache {
    std::unordered_map<std::string, bool> _cacheBools;
  };
};
