#pragma once
// An uninstall registry held in memory, built from a table in a test: per
// key the sub-keys in their order, each with its values. A key missing from
// the table cannot be opened; so cannot a sub-key marked so.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <orvandel/os/installed_programs.hpp>

namespace orvandel::testing {

struct MemoryRegistry {
  struct SubKey {
    std::string name;
    std::map<std::string, os::RegistryValue, std::less<>> values;
    bool opens = true;
  };
  std::map<std::pair<os::RegistryRoot, std::string>, std::vector<SubKey>> keys;

  /// The reader over this table; the table must outlive it.
  [[nodiscard]] os::UninstallRegistry reader() const {
    return os::UninstallRegistry{
        .subkeys = [this](os::RegistryRoot root, std::string_view key) -> std::optional<std::vector<std::string>> {
          const auto found = keys.find({root, std::string(key)});
          if (found == keys.end()) return std::nullopt;
          std::vector<std::string> names;
          for (const SubKey& sub : found->second) names.push_back(sub.name);
          return names;
        },
        .value = [this](os::RegistryRoot root, std::string_view key,
                        std::string_view name) -> std::optional<os::RegistryValue> {
          for (const auto& [where, subkeys] : keys) {
            if (where.first != root) continue;
            for (const SubKey& sub : subkeys) {
              if (where.second + "\\" + sub.name != key) continue;
              if (!sub.opens) return std::nullopt;
              const auto value = sub.values.find(name);
              if (value == sub.values.end()) return std::nullopt;
              return value->second;
            }
          }
          return std::nullopt;
        },
    };
  }
};

}  // namespace orvandel::testing
