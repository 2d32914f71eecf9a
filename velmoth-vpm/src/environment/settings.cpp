#include <velmoth_vpm/environment/settings.hpp>

#include <mutex>
#include <set>
#include <string>
#include <utility>

#include <support/log/log.hpp>
#include <support/url/form_urlencoded.hpp>
#include <velmoth_vpm/utils/json_file.hpp>

namespace velmoth_vpm::environment {

namespace {

namespace json = support::json;
using support::error::ErrorKind;

constexpr std::string_view settings_target = "velmoth_vpm::environment::settings";
constexpr std::string_view velmoth_settings_target = "velmoth_vpm::environment::velmoth_settings";

/// The program's own flags: both false for a missing or zero-byte file.
io::IoResult<VelmothSettings> load_velmoth_settings(const io::DefaultEnvironmentIo& io) {
  const std::filesystem::path path(velmoth_settings_path);
  auto bytes = utils::read_file_if_exists(io, path);
  if (!bytes) return std::unexpected(bytes.error());
  // only a file without any byte counts as empty here
  const auto& text = *bytes;
  if (!text.has_value() || text->empty()) return VelmothSettings{};
  auto flags = utils::decode_json(text.value(), path, [](json::Reader& r) { return VelmothSettings::read(r); });
  // The program writes the file at every save: only a flag that is set is an experimental feature in
  // use, and it is told once.
  if (flags && (flags->ignore_official_repository || flags->ignore_curated_repository) &&
      experimental_notice_due(io.root(), velmoth_settings_target)) {
    support::log::warn(velmoth_settings_target, "velmoth specific settings file is experimental feature!");
  }
  return flags;
}

}  // namespace

bool experimental_notice_due(const std::filesystem::path& root, std::string_view what) {
  static std::mutex lock;
  static std::set<std::pair<std::string, std::string>> told;
  const std::lock_guard guard(lock);
  return told.emplace(root.lexically_normal().string(), std::string(what)).second;
}

io::IoResult<Settings> Settings::load(const io::DefaultEnvironmentIo& io) {
  auto vpm = VpmSettings::load_from(io, vpm_settings_path);
  if (!vpm) return std::unexpected(vpm.error());
  if (!*vpm) {
    auto backup = VpmSettings::load_from(io, settings_backup_path);
    if (!backup) return std::unexpected(backup.error());
    if (*backup) {
      support::log::warn(settings_target, {.gui_toast = true},
                         "Recovered settings from a velmoth backup because the ZUR configuration file was "
                         "missing or corrupted. Some changes made in ZUR may have been lost.");
      *vpm = std::move(*backup);
    } else {
      vpm->emplace();
    }
  }
  auto own = load_velmoth_settings(io);
  if (!own) return std::unexpected(own.error());
  return Settings{std::move(**vpm), own->ignore_official_repository, own->ignore_curated_repository};
}

io::IoResult<void> Settings::save(const io::DefaultEnvironmentIo& io,
                                  const std::function<io::IoResult<void>()>& before_rename) const {
  // The project list saves on every load, mostly with nothing changed: a
  // file that already holds its text keeps its times and is not replaced.
  auto text = write_as_json(vpm.as_json);
  if (!text) return std::unexpected(text.error());
  // The file holds the request headers of the user's repositories, often
  // credentials: only its owner may read it.
  const io::SaveOptions credentials{.owner_only = true};
  io::SaveOptions checked = credentials;
  checked.before_rename = before_rename;
  if (auto r = utils::save_text_if_changed(io, vpm_settings_path, *text, checked); !r) return r;
  if (auto r = utils::save_text_if_changed(io, settings_backup_path, *text, credentials); !r) return r;
  return utils::save_text_if_changed(io, velmoth_settings_path,
                                     VelmothSettings::serialize(ignore_official_repository, ignore_curated_repository));
}

std::string Settings::export_repositories() const {
  std::string out;
  for (const UserRepoSetting& repo : vpm.as_json.user_repos) {
    if (!repo.url) continue;
    if (repo.headers.empty()) {
      out += repo.url->href();
    } else {
      std::vector<support::url::FormPair> pairs;
      pairs.reserve(repo.headers.size() + 1);
      pairs.emplace_back("url", repo.url->href());
      for (const auto& [name, value] : repo.headers) pairs.emplace_back("headers[]", name + ":" + value);
      out += "zur://vpm/addRepo?";
      out += support::url::serialize_form_urlencoded(pairs);
    }
    out += '\n';
  }
  return out;
}

void Settings::set_project_backup_path(std::string_view path) {
  vpm.as_json.project_backup_path = std::string(path);
}

void Settings::set_default_project_path(std::string_view path) {
  vpm.as_json.default_project_path = std::string(path);
}

}  // namespace velmoth_vpm::environment
