#include <orvandel/commands/helpers.hpp>

#include <cstdio>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <velmoth_vpm/io/file_system.hpp>

namespace orvandel::commands {

namespace fs = std::filesystem;

std::string state_not_managed_message(std::string_view field, std::string_view command) {
  return fmt::format("state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command",
                     field, command);
}

void update_project_updated_at(const ConnectProjectDatabase& connect, const fs::path& environment_root,
                               const fs::path& project, const std::function<void(std::string_view)>& write_stderr) {
  auto report = [&](const support::error::IoError& e) {
    const std::string line = fmt::format("error updating project updated_at on zur: {}\n", e.to_string());
    if (write_stderr) {
      write_stderr(line);
    } else {
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
  };
  auto connection = connect(environment_root);
  if (!connection) return report(connection.error());
  if (auto updated = connection->update_project_last_modified(project); !updated) return report(updated.error());
  if (auto saved = connection->save(); !saved) return report(saved.error());
  // The connection and its lock are released as it goes out of scope.
}

std::expected<void, CommandError> create_dir_all_with_err(support::tasks::Pool& blocking, const fs::path& path) {
  auto created = support::tasks::run_blocking(blocking, [path] { return velmoth_vpm::io::create_dir_all(path); });
  if (created) return {};
  support::log::error(commands_target, {.gui_toast = false}, "failed to create dir: {} (creating {})",
                      created.error().to_string(), path.string());
  // The top-most ancestor: the root folder of an absolute path, the empty
  // path (which never exists) of a relative one.
  const fs::path top = path.is_absolute() ? path.root_path() : fs::path();
  std::error_code ec;
  (void)fs::status(top, ec);
  if (ec || top.empty()) return std::unexpected(CommandError::localizable("general:error:failed to create dir missing drive"));
  return std::unexpected(CommandError::localizable("general:error:failed to create dir", {{"err", path.string()}}));
}

}  // namespace orvandel::commands
