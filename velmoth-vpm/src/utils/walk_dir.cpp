#include <velmoth_vpm/utils/walk_dir.hpp>

#include <deque>

#include <support/log/log.hpp>

namespace velmoth_vpm::utils {

namespace {
constexpr std::string_view kLogTarget = "velmoth_vpm::utils";
}

void walk_dir_relative(const io::ProjectRootIo& io, const std::filesystem::path& folder,
                       const std::function<void(const std::filesystem::path&)>& visit) {
  std::deque<std::filesystem::path> queue{folder};
  while (!queue.empty()) {
    const std::filesystem::path dir = std::move(queue.front());
    queue.pop_front();
    auto listing = io.read_dir(dir);
    if (!listing) {
      support::log::warn(kLogTarget, "error reading directory {}: {}", dir.string(), listing.error());
      continue;
    }
    for (;;) {
      auto entry = listing->next();
      if (!entry) {
        support::log::warn(kLogTarget, "error reading directory {}: {}", dir.string(), entry.error());
        break;
      }
      if (!*entry) break;
      std::filesystem::path path = dir / (*entry)->file_name();
      auto type = (*entry)->file_type();
      if (!type || type->is_dir) queue.push_back(path);
      support::log::trace(kLogTarget, "yield: {}", path.string());
      visit(path);
    }
  }
}

}  // namespace velmoth_vpm::utils
