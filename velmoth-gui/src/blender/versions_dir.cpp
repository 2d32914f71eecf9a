#include <orvandel/blender/versions_dir.hpp>

#include <mutex>
#include <shared_mutex>

#include <orvandel/utils/paths.hpp>

namespace orvandel::blender {

namespace {

std::shared_mutex g_mutex;
std::optional<std::string> g_override;

}  // namespace

void set_versions_dir_override(std::optional<std::string> folder) {
  std::unique_lock lock(g_mutex);
  g_override = std::move(folder);
}

std::optional<std::string> versions_dir_override() {
  std::shared_lock lock(g_mutex);
  return g_override;
}

std::expected<std::filesystem::path, support::error::IoError> versions_dir() {
  if (auto folder = versions_dir_override(); folder && !folder->empty()) return std::filesystem::path(*folder);
  auto root = utils::environment_folder();
  if (!root) return std::unexpected(std::move(root.error()));
  return *root / "Blender";
}

}  // namespace orvandel::blender
