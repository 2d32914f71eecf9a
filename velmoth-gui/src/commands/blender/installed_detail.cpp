/*
 * Lists the installed Blender version folders as JSON, joining what is on disk with the
 * customisation saved in the GUI config under each folder's name. Before listing, the command
 * looks for a folder renamed outside the app and moves its saved records to the new name. That
 * step may save a changed config, so the config is read again afterwards for the records. Folder
 * times come through a replaceable function, with statx as the default.
 */
#include <orvandel/commands/blender/installed_detail.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include <support/log/log.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/blender/names.hpp>
#include <orvandel/blender/probe.hpp>
#include <orvandel/blender/versions_dir.hpp>
#include <orvandel/commands/blender/download.hpp>
#include <orvandel/commands/blender/versions.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/pending_changes.hpp>
#include <orvandel/commands/project_logs/store.hpp>
#include <orvandel/state/gui_config_state.hpp>

namespace orvandel::commands::blender {

namespace fs = std::filesystem;
namespace json = support::json;
using orvandel::blender::blender_target;

namespace {

// Times before 1970 are negative in Unix seconds and are reported as 0.
std::int64_t not_before_1970(std::int64_t seconds) { return std::max<std::int64_t>(seconds, 0); }

json::Value text_or_null(const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(); }

/// The entries of `versions` that are installed versions: (name, path).
std::vector<std::pair<std::string, fs::path>> installed_entries(const fs::path& versions) {
  // A folder that cannot be opened gives an empty list, and an error during the walk ends it with
  // the entries found so far; neither is reported to the caller.
  std::vector<std::pair<std::string, fs::path>> out;
  std::error_code ec;
  fs::directory_iterator it(versions, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = orvandel::blender::name_text(it->path().filename());
    // Dot folders are left out even if they hold a Blender executable.
    if (name.empty() || name.starts_with('.')) continue;
    // The executable is what makes a folder an installed version; other folders are passed over
    // silently.
    if (orvandel::blender::find_blender_exe(it->path())) out.emplace_back(std::move(name), it->path());
  }
  return out;
}

// Moves the value under `from` to `to`. Nothing happens when `from` is absent, and a value already
// under `to` is overwritten, which inserting the extracted node would not do.
template <class Map>
void move_key(Map& map, const std::string& from, const std::string& to) {
  auto node = map.extract(from);
  if (node.empty()) return;
  node.key() = to;
  map.insert_or_assign(to, std::move(node.mapped()));
}

}  // namespace

FolderTimes system_folder_times(const fs::path& folder) {
  // With no flags, statx follows a symbolic link, so a linked version folder reports the times of
  // its target.
  struct statx st {};
  if (::statx(AT_FDCWD, folder.c_str(), 0, STATX_BTIME | STATX_MTIME, &st) != 0) return {};
  const std::int64_t modified = st.stx_mtime.tv_sec;
  // Not every file system records a creation time; the mask tells whether one was filled in, and
  // otherwise the modification time stands in for it.
  const std::int64_t born = (st.stx_mask & STATX_BTIME) != 0 ? st.stx_btime.tv_sec : modified;
  return {not_before_1970(born), not_before_1970(modified)};
}

std::int64_t windows_ticks_to_unix_seconds(std::int64_t ticks) {
  // The Unix epoch counted in 100 ns ticks from 1601. A value 15,000,000 ticks later gives 1
  // second, as the division drops the half; anything earlier gives 0.
  constexpr std::int64_t epoch_ticks = 116'444'736'000'000'000;
  if (ticks < epoch_ticks) return 0;
  return (ticks - epoch_ticks) / 10'000'000;
}

std::vector<std::string> installed_names_in_order(const fs::path& versions) {
  std::vector<std::string> names;
  for (auto& [name, path] : installed_entries(versions)) {
    // Keeps only names whose text equals the folder's own bytes. A name altered by the conversion
    // to text would not lead back to its folder, so no records may be moved to it.
    if (name == path.filename().native()) names.push_back(std::move(name));
  }
  return names;
}

bool auto_relocate_customization(support::tasks::Pool& blocking, const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                 state::GuiConfigState& config, const std::vector<std::string>& installed,
                                 const std::set<std::string>& settling) {
  std::string old_name;
  std::string new_name;
  {
    const auto current = config.get();
    // Only these two maps make a name count as customised; a name found just in the themes, the
    // order or the size cache does not.
    std::set<std::string> customised;
    for (const auto& [name, meta] : current->config.blender_version_meta) customised.insert(name);
    for (const auto& [name, status] : current->config.blender_project_status_overrides) customised.insert(name);
    const std::set<std::string> present(installed.begin(), installed.end());
    // A name being installed or removed is neither: its records are the
    // install's or the removal's to write or drop. Nor is one whose removal
    // left something: that version is gone, not renamed.
    std::vector<std::string> missing;
    for (const std::string& name : customised) {
      if (!present.contains(name) && !BusyVersionFolder::held(name) && !settling.contains(name)) {
        missing.push_back(name);
      }
    }
    std::vector<std::string> fresh;
    for (const std::string& name : installed) {
      if (!customised.contains(name) && !BusyVersionFolder::held(name)) fresh.push_back(name);
    }
    // A rename is assumed only when it is unambiguous. With records for 4.1 and 4.2 and folders
    // 4.2 and 4.1-mine, the one missing name is 4.1 and the one fresh name is 4.1-mine, so the
    // records move. With a second missing or fresh name the pairing would be a guess, and nothing
    // is changed.
    if (missing.size() != 1 || fresh.size() != 1) return false;
    old_name = missing.front();
    new_name = fresh.front();
  }
  state::GuiConfigMutGuard guard = config.load_mut();
  config::GuiConfig& c = guard.config;
  // move_key does nothing for a map without the old name, so it does not matter which of the two
  // held the records.
  move_key(c.blender_version_meta, old_name, new_name);
  move_key(c.blender_project_status_overrides, old_name, new_name);
  for (config::BlenderVersionTheme& theme : c.blender_version_themes) {
    if (theme.version == old_name) theme.version = new_name;
  }
  for (std::string& name : c.blender_version_order) {
    if (name == old_name) name = new_name;
  }
  // Both sizes are dropped, so that no size measured earlier is shown for the renamed folder.
  c.blender_version_size_cache.erase(old_name);
  c.blender_version_size_cache.erase(new_name);
  // Saving uses up the guard, so `c` must not be used after this line. On failure the function
  // returns before the logs are touched, leaving them under the old name.
  if (auto saved = std::move(guard).save(); !saved) {
    support::log::error(blender_target, "failed to save config after blender auto-relocate: {}",
                        saved.error().to_string());
    return false;
  }
  support::log::info(blender_target,
                     "auto-relocated Blender version customization from {} to {} (folder appears to have been "
                     "renamed outside the app)",
                     old_name, new_name);
  project_logs::migrate_log_folder(blocking, io.root(), old_name, new_name);
  return true;
}

json::Value detailed_records(const fs::path& versions, const config::GuiConfig& config, const ReadFolderTimes& times) {
  struct Record {
    std::int64_t added_at;
    json::Value value;
  };
  std::vector<Record> records;
  // Stands in for a folder without saved records, so the defaults below, such as channel "Custom"
  // and name "Blender", apply without a separate branch. It must outlive the loop because `meta`
  // may refer to it.
  const config::BlenderVersionMeta none{};
  for (auto& [name, path] : installed_entries(versions)) {
    const auto found = config.blender_version_meta.find(name);
    const config::BlenderVersionMeta& meta = found != config.blender_version_meta.end() ? found->second : none;
    const FolderTimes t = times(path);
    json::Array scripts;
    for (const std::string& s : meta.startup_scripts) scripts.emplace_back(s);
    json::Object o;
    o.insert("folder", json::Value(name));
    o.insert("path", json::Value(path_text_lossy(path)));
    o.insert("version", json::Value(orvandel::blender::version_number_prefix(name)));
    o.insert("channel", json::Value(meta.channel.value_or("Custom")));
    o.insert("branch", text_or_null(meta.branch));
    o.insert("name", json::Value(meta.name.value_or("Blender")));
    o.insert("subtitle", text_or_null(meta.subtitle));
    o.insert("category", text_or_null(meta.category));
    o.insert("addedAt", json::Value(t.added_at));
    o.insert("lastModified", json::Value(t.last_modified));
    o.insert("launchArgs", text_or_null(meta.launch_args));
    o.insert("startupScripts", json::Value(std::move(scripts)));
    o.insert("favorite", json::Value(meta.favorite));
    o.insert("bannerPath", text_or_null(meta.banner_path));
    o.insert("logoPath", text_or_null(meta.logo_path));
    o.insert("iconPath", text_or_null(meta.icon_path));
    o.insert("lastLaunched", meta.last_launched ? json::Value(*meta.last_launched) : json::Value());
    o.insert("usageSeconds", json::Value(meta.usage_seconds));
    // A name that is not UTF-8 is listed as text it does not match: no
    // command could name the folder, so the list says why and offers none.
    if (name != path.filename().native()) o.insert("unusable", json::Value(std::string(unusable_name_reason)));
    records.push_back({t.added_at, json::Value(std::move(o))});
  }
  // Newest first; the stable sort keeps folders with equal times in directory order. Times 100,
  // 300, 100 come out as 300, then the first 100, then the second.
  std::ranges::stable_sort(records, [](const Record& a, const Record& b) { return a.added_at > b.added_at; });
  json::Array out;
  out.reserve(records.size());
  for (Record& r : records) out.push_back(std::move(r.value));
  return json::Value(std::move(out));
}

void define_installed_detail_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, ReadFolderTimes times) {
  // An empty function means the real file system; a caller can pass its own to control the times.
  if (!times) times = system_folder_times;
  (void)dispatcher.define(
      "blender_installed_versions_detailed", [&blocking, times = std::move(times)](Invocation& in) -> CommandResult {
        auto io = managed_state<velmoth_vpm::io::DefaultEnvironmentIo>(in, "io");
        if (!io) return std::unexpected(std::move(io.error()));
        auto config = managed_state<state::GuiConfigState>(in, "config");
        if (!config) return std::unexpected(std::move(config.error()));
        auto versions = orvandel::blender::versions_dir();
        // Without a versions folder the answer is an empty list, not an error, and no relocation
        // is tried, so saved records are not taken for a rename.
        if (!versions) return json::Value(json::Array());
        (void)auto_relocate_customization(blocking, **io, **config, installed_names_in_order(*versions),
                                          removal_leftover_folders(*versions));
        // The config is fetched only now, so that records just moved appear under the new folder
        // name. The listing is built whether or not a relocation took place.
        return detailed_records(*versions, (*config)->get()->config, times);
      });
}

}  // namespace orvandel::commands::blender
