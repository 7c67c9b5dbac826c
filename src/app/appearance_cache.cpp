#include "app/appearance_cache.h"

namespace kelvo::app {

std::optional<std::string> AppearanceCache::find(const AppearanceKey& key) const {
  std::lock_guard lock(mu_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void AppearanceCache::insert(const AppearanceKey& key, std::string bytes) {
  std::lock_guard lock(mu_);
  std::size_t total = bytes.size();
  for (const auto& [k, v] : entries_) total += v.size();
  if (total > kAppearanceCacheBudget) entries_.clear();
  entries_.insert_or_assign(key, std::move(bytes));
}

void AppearanceCache::clear() {
  std::lock_guard lock(mu_);
  entries_.clear();
}

std::size_t AppearanceCache::cached_bytes() const {
  std::lock_guard lock(mu_);
  std::size_t total = 0;
  for (const auto& [k, v] : entries_) total += v.size();
  return total;
}

std::size_t AppearanceCache::entries() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace kelvo::app
