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

// Where the values live. Set, Delete and DeleteAll change what Get returns at once; a change is
// kept (survives the process being killed) once a later Commit has returned. A backend destroyed
// with changes not yet committed drops them, as a killed process does.
class PrefsBackend {
 public:
  virtual ~PrefsBackend() = default;
  virtual std::optional<PrefValue> Get(const std::string& key) const = 0;
  virtual void Set(const std::string& key, const PrefValue& value) = 0;
  virtual void Delete(const std::string& key) = 0;
  virtual void DeleteAll() = 0;
  // Keeps every change made since the last commit, all of them or none. Throws PrefsError when they
  // could not be written: they stay as Get returns them and pending, and the next Commit writes
  // them again. Cheap when nothing changed.
  virtual void Commit() = 0;
  // Commits, then makes what is kept survive a power loss as well.
  virtual void Flush() = 0;
};

// Values in memory only; what a test or a throw-away simulated run uses. Every change is kept at
// once.
class MemoryPrefsBackend final : public PrefsBackend {
 public:
  std::optional<PrefValue> Get(const std::string& key) const override;
  void Set(const std::string& key, const PrefValue& value) override;
  void Delete(const std::string& key) override;
  void DeleteAll() override;
  void Commit() override {}
  void Flush() override {}

 private:
  std::map<std::string, PrefValue> values_;
};

// Values in an SQLite file in write-ahead-log mode, held open by this process alone. A Commit is
// one transaction, so a change committed just before the process is killed is there at the next
// launch, and a kill during a commit leaves none of its changes. All values are read into memory
// when the file is opened; reads never touch the file. Throws PrefsError naming the file when it
// cannot be opened, is not a preference database or is held open by another process; such a file
// is left exactly as it was.
std::unique_ptr<PrefsBackend> OpenSqlitePrefs(const std::string& path);

// The facade the system uses, with the engine store's operations. Main thread only.
//
// Changes are committed in batches: while a batch is open they wait, and the end of the outermost
// batch commits them together; outside a batch each change is committed before it returns. The
// World opens a batch for every frame and for every host call that runs hooks (pause, focus, quit,
// a scene load), so that a frame's changes are kept all together or not at all, and everything is
// committed whenever the host has control. Reads always see the changes made so far.
class PlayerPrefs {
 public:
  explicit PlayerPrefs(std::unique_ptr<PrefsBackend> backend);

  int32_t GetInt(const std::string& key, int32_t defaultValue = 0) const;
  float GetFloat(const std::string& key, float defaultValue = 0.0f) const;
  std::string GetString(const std::string& key, const std::string& defaultValue = "") const;
  // Outside a batch these throw PrefsError when the change could not be kept (the change stays
  // pending; see Commit).
  void SetInt(const std::string& key, int32_t value);
  void SetFloat(const std::string& key, float value);
  void SetString(const std::string& key, const std::string& value);
  bool HasKey(const std::string& key) const;
  void DeleteKey(const std::string& key);
  void DeleteAll();
  // Commits now, inside a batch too: the values survive the process being killed. Throws
  // PrefsError. (Surviving a power loss as well is the backend's Flush, which syncs the disk: too
  // slow for the many saves a session makes.)
  void Save();

  void BeginBatch() { ++batchDepth_; }
  // The outermost end commits; throws PrefsError when that fails (the batch is over all the same).
  void EndBatch() {
    if (--batchDepth_ == 0 && pending_) Commit();
  }
  // Commits every pending change. Throws PrefsError when they could not be written; they stay
  // pending and are written with the next commit.
  void Commit();
  // Whether changes wait for a commit (made in the open batch, or left by a failed commit).
  bool hasPending() const { return pending_; }

  PrefsBackend& backend() { return *backend_; }

 private:
  void Changed();

  std::unique_ptr<PrefsBackend> backend_;
  int batchDepth_ = 0;
  bool pending_ = false;
};

}  // namespace engine
