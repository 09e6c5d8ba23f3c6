#pragma once
// The engine's persistent key-value preference store: 32-bit integers, 32-bit floats and strings
// under string keys. A key holds one value of one kind; reading it as another kind yields the
// caller's default, as the engine's store does. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

namespace engine {

using PrefValue = std::variant<int32_t, float, std::string>;

// Raised when a preference file cannot be opened or is not a preference database. The message
// names the file.
class PrefsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the values live. Set and Delete are written through: once they return, the value
// survives the process being killed.
class PrefsBackend {
 public:
  virtual ~PrefsBackend() = default;
  virtual std::optional<PrefValue> Get(const std::string& key) const = 0;
  virtual void Set(const std::string& key, const PrefValue& value) = 0;
  virtual void Delete(const std::string& key) = 0;
  virtual void DeleteAll() = 0;
  // Flushes whatever the backend buffers; a write-through backend has nothing left to do.
  virtual void Flush() = 0;
};

// Values in memory only; what a test or a throw-away simulated run uses.
class MemoryPrefsBackend final : public PrefsBackend {
 public:
  std::optional<PrefValue> Get(const std::string& key) const override;
  void Set(const std::string& key, const PrefValue& value) override;
  void Delete(const std::string& key) override;
  void DeleteAll() override;
  void Flush() override {}

 private:
  std::map<std::string, PrefValue> values_;
};

// Values in an SQLite file in write-ahead-log mode. Every Set and Delete is its own committed
// transaction, so a value set just before the process is killed is there at the next launch.
// All values are read into memory when the file is opened; reads never touch the file.
// Throws PrefsError naming the file when it cannot be opened or is not a preference database;
// such a file is left exactly as it was.
std::unique_ptr<PrefsBackend> OpenSqlitePrefs(const std::string& path);

// The facade the system uses, with the engine store's operations.
class PlayerPrefs {
 public:
  explicit PlayerPrefs(std::unique_ptr<PrefsBackend> backend);

  int32_t GetInt(const std::string& key, int32_t defaultValue = 0) const;
  float GetFloat(const std::string& key, float defaultValue = 0.0f) const;
  std::string GetString(const std::string& key, const std::string& defaultValue = "") const;
  void SetInt(const std::string& key, int32_t value);
  void SetFloat(const std::string& key, float value);
  void SetString(const std::string& key, const std::string& value);
  bool HasKey(const std::string& key) const;
  void DeleteKey(const std::string& key);
  void DeleteAll();
  void Save();

  PrefsBackend& backend() { return *backend_; }

 private:
  std::unique_ptr<PrefsBackend> backend_;
};

}  // namespace engine
