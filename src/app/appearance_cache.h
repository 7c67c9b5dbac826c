#pragma once
// The memory cache of downloaded appearance files: one map behind one lock, a budget of
// cached bytes with a clear-all policy. Keys keep the server, the kind (icon or character
// file), the version and the file name apart.
#include <compare>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace kelvo::app {

inline constexpr std::size_t kAppearanceCacheBudget = 50'331'648;  // 48 MiB

struct AppearanceKey {
  enum class Kind { Icon, CharacterFile };
  std::string server;
  Kind kind = Kind::Icon;
  std::string version;
  std::string name;  // character files: the name as given (not encoded)
  auto operator<=>(const AppearanceKey&) const = default;
};

class AppearanceCache {
 public:
  std::optional<std::string> find(const AppearanceKey& key) const;
  // Inserts a copy; when the cached bytes and the new ones together are over the budget,
  // every entry goes first.
  void insert(const AppearanceKey& key, std::string bytes);
  void clear();
  std::size_t cached_bytes() const;
  std::size_t entries() const;

 private:
  mutable std::mutex mu_;
  std::map<AppearanceKey, std::string> entries_;
};

}  // namespace kelvo::app
