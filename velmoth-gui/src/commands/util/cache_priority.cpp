#include <orvandel/commands/util/cache_priority.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/pending_changes.hpp>
#include <orvandel/utils/paths.hpp>

namespace orvandel::commands::util {

namespace fs = std::filesystem;
namespace json = support::json;
using support::error::IoError;

std::expected<fs::path, IoError> cache_folder() {
  auto root = utils::environment_folder();
  if (!root) return std::unexpected(std::move(root.error()));
  return *root / "Cache";
}

std::expected<void, CommandError> clear_folder(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    std::error_code ec;
    if (!S_ISDIR(st.st_mode)) {
      ec = std::make_error_code(std::errc::not_a_directory);
    } else {
      // A link named like the folder goes as a link; links inside likewise.
      fs::remove_all(folder, ec);
    }
    if (ec) {
      const auto error = IoError::from_code(ec, fmt::format("removing {}", folder.string()));
      return std::unexpected(CommandError::unrecoverable_message("could not clear the cache folder: " + error.to_string()));
    }
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    const auto error = IoError::from_code(ec, fmt::format("creating {}", folder.string()));
    return std::unexpected(CommandError::unrecoverable_message("could not recreate the cache folder: " + error.to_string()));
  }
  return {};
}

void set_background_priority(const platform::os::PriorityLayer& layer, bool background) {
  if (!layer.set_nice) return;
  if (background) {
    if (layer.reachable && layer.reachable(platform::os::normal_nice)) layer.set_nice(platform::os::background_nice);
    return;
  }
  layer.set_nice(platform::os::normal_nice);
}

void define_cache_priority_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("util_cache_dir", [](Invocation&) -> CommandResult {
    auto folder = cache_folder();
    if (!folder) return std::unexpected(CommandFailure(CommandError::from_error(folder.error())));
    return json::Value(path_text_lossy(*folder));
  });
  (void)dispatcher.define("util_clear_cache_dir", [](Invocation&) -> CommandResult {
    auto folder = cache_folder();
    if (!folder) return std::unexpected(CommandFailure(CommandError::from_error(folder.error())));
    if (auto cleared = clear_folder(*folder); !cleared) return std::unexpected(CommandFailure(std::move(cleared.error())));
    return json::Value();
  });
  (void)dispatcher.define("util_set_background_priority", [](Invocation& in) -> CommandResult {
    auto layer = managed_state<platform::os::PriorityLayer>(in, "priority");
    if (!layer) return std::unexpected(std::move(layer.error()));
    auto background = in.args.required_bool("background");
    if (!background) return std::unexpected(std::move(background.error()));
    set_background_priority(**layer, *background);
    return json::Value();
  });
}

}  // namespace orvandel::commands::util
