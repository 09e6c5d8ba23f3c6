#pragma once
// The preference store that the launches of one scenario run share, as the app's data on one
// phone: the real SQLite store in a file that every launch opens anew, or (for comparisons and
// tests) values in memory that outlive each World.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/prefs.h"

namespace sim {

enum class PrefsStore {
  // An SQLite file in a private temporary folder, removed with the PhonePrefs.
  TemporaryFile,
  // Memory: what the World's own default is, shared by the launches of the run.
  Memory,
};

// A view of in-memory values that outlive it: each World (launch) gets one of its own over the
// same values.
class SharedMemoryPrefs final : public engine::PrefsBackend {
 public:
  explicit SharedMemoryPrefs(std::shared_ptr<engine::MemoryPrefsBackend> values);
  std::optional<engine::PrefValue> Get(const std::string& key) const override;
  void Set(const std::string& key, const engine::PrefValue& value) override;
  void Delete(const std::string& key) override;
  void DeleteAll() override;
  void Commit() override {}
  void Flush() override {}

 private:
  std::shared_ptr<engine::MemoryPrefsBackend> values_;
};

// One change asked of the store.
struct PrefsWrite {
  enum class Op { Set, Delete, DeleteAll };
  Op op = Op::Set;
  std::string key;                         // empty for DeleteAll
  std::optional<engine::PrefValue> value;  // Set only
};

// The change as one JSON object: {"op":"set","key":"c_x","int":3}; "op" is "set", "delete" or
// "delete_all"; a set value is "int", "floatBits" (the float's bit pattern) or "string".
std::string PrefsWriteJson(const PrefsWrite& write);

// Told of each change once the store has taken it (`written`; not yet kept), and of each commit
// that kept changes (`committed`): every change told before a commit is kept from then on,
// whenever the process is killed. The main thread's, in order. A change the store refuses is not
// told. Either may be empty.
struct PrefsWriteObserver {
  std::function<void(const PrefsWrite& write)> written;
  std::function<void()> committed;
  explicit operator bool() const { return written || committed; }
};

class PhonePrefs {
 public:
  // With a folder, the store is the file "prefs.sqlite" in it (the folder is made when missing)
  // and stays after the run; a file already there is what the first launch finds. Throws
  // engine::PrefsError when the folder or the temporary folder cannot be made.
  PhonePrefs(PrefsStore store, const std::string& keepDirectory, PrefsWriteObserver observer = {});
  ~PhonePrefs();
  PhonePrefs(const PhonePrefs&) = delete;
  PhonePrefs& operator=(const PhonePrefs&) = delete;

  // The store as a launch of the app opens it. Throws engine::PrefsError for a file that is not
  // a preference store.
  std::unique_ptr<engine::PrefsBackend> Open();
  // The player clears the app's data: every value goes. No launch may hold the store open.
  void Clear();
  // The file, empty for memory.
  const std::string& path() const { return path_; }

  static constexpr const char* kFileName = "prefs.sqlite";

 private:
  std::string path_;
  std::string temporaryDirectory_;  // removed in the destructor
  std::shared_ptr<engine::MemoryPrefsBackend> memory_;
  PrefsWriteObserver observer_;
};

}  // namespace sim
