#include <platform/registry/registry.hpp>

namespace platform::registry {

std::optional<std::string> read_string(Hive, std::string_view, std::string_view) { return std::nullopt; }

}  // namespace platform::registry
