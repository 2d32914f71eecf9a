#include <velmoth_vpm/utils/json_file.hpp>

#include <fmt/format.h>

namespace velmoth_vpm::utils {

bool is_blank_json(std::string_view bytes) {
  for (const char c : bytes) {
    if (c != ' ' && c != '\0') return false;
  }
  return true;
}

io::IoError syntax_error(const std::filesystem::path& path, const support::json::Error& error) {
  // The reader's failure, with its key path and place, is the cause.
  return io::IoError(support::error::ErrorKind::InvalidData, error.to_string())
      .context(fmt::format("syntax error loading {}", path.string()));
}

}  // namespace velmoth_vpm::utils
