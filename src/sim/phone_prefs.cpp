/*
 * Gives every launch of a run its own handle on one set of preference values, held in an SQLite
 * file or in memory. The PhonePrefs constructor picks the place and fills either `path_` or
 * `memory_`; Open then builds a new backend over it and, when there is an observer, wraps it so
 * that changes and commits are reported after the store has taken them. The values outlast those
 * backends, because the file or the shared memory is held by PhonePrefs. Clear goes through Open
 * as well, so an observer hears of it as of a launch's own changes.
 */
#include "sim/phone_prefs.h"

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace sim {

namespace {

// Tells the observer of each change the store took, and of each commit that kept changes.
class ObservedPrefs final : public engine::PrefsBackend {
 public:
  ObservedPrefs(std::unique_ptr<engine::PrefsBackend> store, PrefsWriteObserver observer)
      : store_(std::move(store)), observer_(std::move(observer)) {}
  std::optional<engine::PrefValue> Get(const std::string& key) const override { return store_->Get(key); }
  void Set(const std::string& key, const engine::PrefValue& value) override {
    // The store goes first: if it throws, Written is not reached, so a refused change is neither
    // told nor left pending.
    store_->Set(key, value);
    Written({PrefsWrite::Op::Set, key, value});
  }
  void Delete(const std::string& key) override {
    store_->Delete(key);
    Written({PrefsWrite::Op::Delete, key, std::nullopt});
  }
  void DeleteAll() override {
    store_->DeleteAll();
    Written({PrefsWrite::Op::DeleteAll, "", std::nullopt});
  }
  void Commit() override {
    store_->Commit();
    Committed();
  }
  void Flush() override {
    // A flush counts as a commit for the observer.
    store_->Flush();
    Committed();
  }

 private:
  void Written(const PrefsWrite& write) {
    // Set even without a `written` callback, so that an observer with only `committed` still hears
    // of commits.
    pending_ = true;
    if (observer_.written) observer_.written(write);
  }
  void Committed() {
    // Reads and clears the flag in one step: Set, Commit, Flush calls `committed` once, and a
    // commit with nothing new calls it not at all.
    if (!std::exchange(pending_, false)) return;
    if (observer_.committed) observer_.committed();
  }

  std::unique_ptr<engine::PrefsBackend> store_;
  PrefsWriteObserver observer_;
  bool pending_ = false;  // changes told since the last commit
};

// A new private folder under the system's temporary folder (TMPDIR when set); mkdtemp replaces
// the template's trailing Xs with a unique name.
std::string TemporaryDirectory() {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) throw engine::PrefsError("cannot find the temporary folder for the preference file: " + ec.message());
  std::string name = (base / "bubblesim-prefs-XXXXXX").string();
  // mkdtemp writes the unique name into the string's own buffer, so `name` holds the real path
  // afterwards.
  if (!mkdtemp(name.data())) {
    throw engine::PrefsError("cannot make a temporary folder for the preference file in '" + base.string() +
                             "': " + std::strerror(errno));
  }
  return name;
}

}  // namespace

SharedMemoryPrefs::SharedMemoryPrefs(std::shared_ptr<engine::MemoryPrefsBackend> values) : values_(std::move(values)) {}
std::optional<engine::PrefValue> SharedMemoryPrefs::Get(const std::string& key) const { return values_->Get(key); }
void SharedMemoryPrefs::Set(const std::string& key, const engine::PrefValue& value) { values_->Set(key, value); }
void SharedMemoryPrefs::Delete(const std::string& key) { values_->Delete(key); }
void SharedMemoryPrefs::DeleteAll() { values_->DeleteAll(); }

std::string PrefsWriteJson(const PrefsWrite& w) {
  // The ordered type keeps insertion order, so "op" comes first in the output.
  nlohmann::ordered_json j;
  j["op"] = w.op == PrefsWrite::Op::Set ? "set" : w.op == PrefsWrite::Op::Delete ? "delete" : "delete_all";
  if (w.op != PrefsWrite::Op::DeleteAll) j["key"] = w.key;
  if (w.value) {
    if (const int32_t* i = std::get_if<int32_t>(&*w.value)) j["int"] = *i;
    // The bit pattern keeps the float exact, including values JSON numbers cannot express: 1.0f is
    // written as 1065353216.
    if (const float* f = std::get_if<float>(&*w.value)) j["floatBits"] = std::bit_cast<uint32_t>(*f);
    if (const std::string* t = std::get_if<std::string>(&*w.value)) j["string"] = *t;
  }
  // An indent of -1 keeps the object on one line, and invalid UTF-8 in a key or string is replaced
  // instead of making dump throw.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

PhonePrefs::PhonePrefs(PrefsStore store, const std::string& keepDirectory, PrefsWriteObserver observer)
    : observer_(std::move(observer)) {
  // A folder takes precedence over `store`: even with Memory the values then go to a file.
  if (!keepDirectory.empty()) {
    std::error_code error;
    std::filesystem::create_directories(keepDirectory, error);
    if (error || !std::filesystem::is_directory(keepDirectory)) {
      throw engine::PrefsError("cannot use '" + keepDirectory + "' as the folder of the preference file" +
                               (error ? ": " + error.message() : std::string(": not a folder")));
    }
    path_ = (std::filesystem::path(keepDirectory) / kFileName).string();
  } else if (store == PrefsStore::TemporaryFile) {
    temporaryDirectory_ = TemporaryDirectory();
    path_ = temporaryDirectory_ + "/" + kFileName;
  } else {
    memory_ = std::make_shared<engine::MemoryPrefsBackend>();
  }
}

PhonePrefs::~PhonePrefs() {
  // Empty for a kept folder and for memory, so a folder the caller named is never removed here.
  if (temporaryDirectory_.empty()) return;
  std::error_code ignored;  // the file, its log and the folder; nothing to report at the end
  std::filesystem::remove_all(temporaryDirectory_, ignored);
}

std::unique_ptr<engine::PrefsBackend> PhonePrefs::Open() {
  std::unique_ptr<engine::PrefsBackend> store =
      memory_ ? std::make_unique<SharedMemoryPrefs>(memory_) : engine::OpenSqlitePrefs(path_);
  if (!observer_) return store;
  // Each opened store gets its own copy of the observer and its own pending flag.
  return std::make_unique<ObservedPrefs>(std::move(store), observer_);
}

void PhonePrefs::Clear() {
  std::unique_ptr<engine::PrefsBackend> store = Open();
  store->DeleteAll();
  store->Commit();
}

}  // namespace sim
