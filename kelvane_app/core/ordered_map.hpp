// A text-keyed map that keeps its entries in insertion order, as the session file needs.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvane {

template <class V> class OrderedMap {
public:
  using Entry = std::pair<std::string, V>;

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  bool contains(const std::string& key) const { return index_.count(key) != 0; }

  const V* find(const std::string& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  V* find(const std::string& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }

  // Assigns in place when the key exists (its position stays), else appends.
  V& set(const std::string& key, V value) {
    if (V* existing = find(key)) {
      *existing = std::move(value);
      return *existing;
    }
    index_.emplace(key, entries_.size());
    entries_.emplace_back(key, std::move(value));
    return entries_.back().second;
  }

  // The entry for key, created empty at the end when missing.
  V& operator[](const std::string& key) {
    if (V* existing = find(key)) {
      return *existing;
    }
    return set(key, V{});
  }

  bool erase(const std::string& key) {
    auto it = index_.find(key);
    if (it == index_.end()) {
      return false;
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(it->second));
    reindex();
    return true;
  }

  void clear() noexcept {
    entries_.clear();
    index_.clear();
  }

  auto begin() const noexcept { return entries_.begin(); }
  auto end() const noexcept { return entries_.end(); }

private:
  void reindex() {
    index_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      index_.emplace(entries_[i].first, i);
    }
  }

  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

} // namespace kelvane
