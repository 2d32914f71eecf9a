#include <orvandel/commands/util/backups.hpp>

#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/text/utf8.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/state/settings_state.hpp>
#include <orvandel/utils/backup_listing.hpp>
#include <orvandel/utils/paths.hpp>

namespace orvandel::commands::util {

namespace {

namespace json = support::json;

constexpr std::int64_t unix_epoch_file_time = 116444736000000000LL;
constexpr std::int64_t file_time_per_milli = 10000;

/// `bytes` with every ill-formed sequence replaced by U+FFFD.
std::string backup_name_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const support::text::Utf8Scan scan = support::text::scan_utf8(bytes, i);
    out.append(scan.valid ? bytes.substr(i, scan.length) : std::string_view("\xEF\xBF\xBD"));
    i += scan.length;
  }
  return out;
}

}  // namespace

std::string project_backup_name(std::string_view project_path) {
  std::string_view rest = project_path;
  for (;;) {
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (rest == ".") return {};
    if (rest.ends_with("/.")) {
      rest.remove_suffix(2);
      continue;
    }
    break;
  }
  const std::size_t slash = rest.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  if (last.empty() || last == "..") return {};
  return backup_name_text(last);
}

std::int64_t file_time_to_unix_millis(std::uint64_t file_time) {
  if (file_time <= static_cast<std::uint64_t>(unix_epoch_file_time)) return 0;
  return static_cast<std::int64_t>((file_time - static_cast<std::uint64_t>(unix_epoch_file_time)) /
                                   static_cast<std::uint64_t>(file_time_per_milli));
}

std::expected<std::string, support::error::IoError> stored_project_backup_folder(
    support::tasks::Pool& blocking, state::SettingsState& settings, velmoth_vpm::io::DefaultEnvironmentIo& io) {
  return support::tasks::run_blocking(blocking, [&]() -> std::expected<std::string, support::error::IoError> {
    auto guard = settings.load_mut(io);
    if (!guard) return std::unexpected(guard.error());
    auto path = guard->update([](velmoth_vpm::environment::Settings& s, bool& changed) {
      return utils::default_project_backup_path(s, changed);
    });
    if (!path) return std::unexpected(path.error());
    if (auto saved = std::move(*guard).save(); !saved) return std::unexpected(saved.error());
    return std::move(*path);
  });
}

void define_backup_listing_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking) {
  (void)dispatcher.define("project_list_backups", [&blocking](Invocation& in) -> CommandResult {
    auto settings = managed_state<state::SettingsState>(in, "settings");
    if (!settings) return std::unexpected(std::move(settings.error()));
    auto io = managed_state<velmoth_vpm::io::DefaultEnvironmentIo>(in, "io");
    if (!io) return std::unexpected(std::move(io.error()));
    auto project_path = in.args.required_string("projectPath");
    if (!project_path) return std::unexpected(std::move(project_path.error()));
    // The guard is held only to read (or store) the folder, never while listing.
    auto folder = stored_project_backup_folder(blocking, **settings, **io);
    if (!folder) return std::unexpected(CommandError::from_error(folder.error()));
    const std::string name = project_backup_name(*project_path);
    auto listed = blocking.spawn([folder = *folder, name] { return utils::list_backup_zips(folder, name); }).join();
    if (!listed) {
      return std::unexpected(CommandError::unrecoverable_message(
          fmt::format("list backups: task join error: {}", listed.error().to_string())));
    }
    if (!*listed) return std::unexpected(std::move(*listed).error());
    json::Array out;
    for (const records::BackupFileInfo& info : **listed) out.push_back(info.to_json());
    return json::Value(std::move(out));
  });
}

}  // namespace orvandel::commands::util
