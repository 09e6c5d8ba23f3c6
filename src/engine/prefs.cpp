/*
 * Reads and writes typed preferences through a backend and decides when changes are committed.
 * Setters and deletes change the backend first and then call Changed, which commits at once unless
 * a batch is open. Reads go straight to the backend, so they see uncommitted changes too.
 */
#include "engine/prefs.h"

#include <stdexcept>
#include <utility>

namespace engine {

std::optional<PrefValue> MemoryPrefsBackend::Get(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

// Replaces the kind along with the value: after an integer is overwritten by a string, GetInt
// returns its default.
void MemoryPrefsBackend::Set(const std::string& key, const PrefValue& value) { values_.insert_or_assign(key, value); }

void MemoryPrefsBackend::Delete(const std::string& key) { values_.erase(key); }

void MemoryPrefsBackend::DeleteAll() { values_.clear(); }

PlayerPrefs::PlayerPrefs(std::unique_ptr<PrefsBackend> backend) : backend_(std::move(backend)) {
  if (!backend_) throw std::invalid_argument("PlayerPrefs needs a backend");
}

namespace {

// The stored value when it is of kind T, else nothing.
template <typename T>
std::optional<T> GetAs(const PrefsBackend& backend, const std::string& key) {
  std::optional<PrefValue> value = backend.Get(key);
  if (!value) return std::nullopt;
  // No conversion between kinds: a stored integer 3 read as a float counts as absent.
  if (const T* typed = std::get_if<T>(&*value)) return *typed;
  return std::nullopt;
}

}  // namespace

int32_t PlayerPrefs::GetInt(const std::string& key, int32_t defaultValue) const {
  return GetAs<int32_t>(*backend_, key).value_or(defaultValue);
}

float PlayerPrefs::GetFloat(const std::string& key, float defaultValue) const {
  return GetAs<float>(*backend_, key).value_or(defaultValue);
}

std::string PlayerPrefs::GetString(const std::string& key, const std::string& defaultValue) const {
  std::optional<std::string> value = GetAs<std::string>(*backend_, key);
  return value ? std::move(*value) : defaultValue;
}

void PlayerPrefs::SetInt(const std::string& key, int32_t value) {
  backend_->Set(key, value);
  Changed();
}

void PlayerPrefs::SetFloat(const std::string& key, float value) {
  backend_->Set(key, value);
  Changed();
}

void PlayerPrefs::SetString(const std::string& key, const std::string& value) {
  backend_->Set(key, value);
  Changed();
}

// True for a value of any kind, so a getter of another kind may still return its default.
bool PlayerPrefs::HasKey(const std::string& key) const { return backend_->Get(key).has_value(); }

void PlayerPrefs::DeleteKey(const std::string& key) {
  backend_->Delete(key);
  Changed();
}

void PlayerPrefs::DeleteAll() {
  backend_->DeleteAll();
  Changed();
}

void PlayerPrefs::Changed() {
  // Set before the commit, and even when a delete found no such key.
  pending_ = true;
  if (batchDepth_ == 0) Commit();
}

void PlayerPrefs::Commit() {
  // If this throws, pending_ stays true and a later commit tries again.
  backend_->Commit();
  pending_ = false;
}

// Ignores batchDepth_, so an open batch is committed so far and stays open.
void PlayerPrefs::Save() { Commit(); }

}  // namespace engine
