#pragma once
// Settings assets by name: plain records the app ships, loaded by type and name.

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine {

class Asset {
 public:
  virtual ~Asset() = default;
};

class Resources {
 public:
  void Add(std::string name, std::shared_ptr<Asset> asset) { entries_.push_back({std::move(name), std::move(asset)}); }
  void Remove(const std::string& name) {
    std::erase_if(entries_, [&](const Entry& e) { return e.name == name; });
  }

  // Every asset of type T under `name`, in the order they were added.
  template <class T>
  std::vector<std::shared_ptr<T>> LoadAll(const std::string& name) const {
    ++lookups_;
    std::vector<std::shared_ptr<T>> found;
    for (const auto& e : entries_) {
      if (e.name != name) continue;
      if (auto t = std::dynamic_pointer_cast<T>(e.asset)) found.push_back(std::move(t));
    }
    return found;
  }
  template <class T>
  std::shared_ptr<T> Load(const std::string& name) const {
    auto all = LoadAll<T>(name);
    return all.empty() ? nullptr : all.front();
  }
  // How many loads have searched the resources.
  int lookups() const { return lookups_; }

 private:
  struct Entry {
    std::string name;
    std::shared_ptr<Asset> asset;
  };
  std::vector<Entry> entries_;
  mutable int lookups_ = 0;
};

}  // namespace engine
