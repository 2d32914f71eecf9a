#include <velmoth_vpm/environment/vpm_settings.hpp>

#include <support/log/log.hpp>
#include <support/text/utf8.hpp>
#include <velmoth_vpm/utils/json_file.hpp>

namespace velmoth_vpm::environment {

namespace {

namespace json = support::json;
using support::error::ErrorKind;
using support::error::IoError;

constexpr std::string_view vpm_settings_target = "velmoth_vpm::environment::vpm_settings";

// ---- reading -------------------------------------------------------------

enum Field : std::size_t {
  PathToUnityExe,
  PathToUnityHub,
  UserProjects,
  UnityEditors,
  PreferredUnityEditors,
  DefaultProjectPath,
  LastUiState,
  SkipUnityAutoFind,
  UserPackageFolders,
  WindowSizeData,
  SkipRequirements,
  LastNewsUpdate,
  AllowPii,
  ProjectBackupPath,
  ShowPrereleasePackages,
  TrackCommunityRepos,
  SelectedProviders,
  LastSelectedProject,
  UserRepos,
};

constexpr json::FieldSpec as_json_fields[] = {
    {"pathToUnityExe"},         {"pathToUnityHub"},     {"userProjects"},  {"unityEditors"},
    {"preferredUnityEditors"},  {"defaultProjectPath"}, {"lastUIState"},   {"skipUnityAutoFind"},
    {"userPackageFolders"},     {"windowSizeData"},     {"skipRequirements"}, {"lastNewsUpdate"},
    {"allowPii"},               {"projectBackupPath"},  {"showPrereleasePackages"},
    {"trackCommunityRepos"},    {"selectedProviders"},  {"lastSelectedProject"}, {"userRepos"},
};
constexpr json::RecordShape as_json_shape{
    .name = "AsJson", .fields = as_json_fields, .accept_array = false};

/// Stores what a value reader read into `out`.
template <class T>
json::Status store(json::Result<T> value, T& out) {
  if (!value) return std::unexpected(std::move(value).error());
  out = std::move(*value);
  return {};
}

/// An object of any values, kept whole; anything else is refused as "a map".
json::Status read_object(json::Reader& r, json::Object& out) {
  auto peeked = r.peek();
  if (!peeked) return std::unexpected(std::move(peeked).error());
  if (*peeked != json::Peek::Object) return std::unexpected(r.invalid_type("a map"));
  auto value = r.read_value();
  if (!value) return std::unexpected(std::move(value).error());
  out = std::move(*value->if_object());
  return {};
}

json::Status read_known(json::Reader& r, std::size_t field, AsJson& out) {
  switch (field) {
    case PathToUnityExe: return store(read_text(r), out.path_to_unity_exe);
    case PathToUnityHub: return store(read_text(r), out.path_to_unity_hub);
    case UserProjects: {
      auto list = json::read_optional(r, [](json::Reader& r) { return json::read_string_list(r); });
      if (!list) return std::unexpected(std::move(list).error());
      out.user_projects = std::move(*list);
      return {};
    }
    case UnityEditors: {
      auto list = json::read_string_list(r);
      if (!list) return std::unexpected(std::move(list).error());
      out.unity_editors = std::move(*list);
      return {};
    }
    case PreferredUnityEditors: return read_object(r, out.preferred_unity_editors);
    case DefaultProjectPath: return store(read_optional_text(r), out.default_project_path);
    case LastUiState: {
      auto v = r.read_i64("i64");
      if (!v) return std::unexpected(std::move(v).error());
      out.last_ui_state = *v;
      return {};
    }
    case SkipUnityAutoFind: return store(read_flag(r), out.skip_unity_auto_find);
    case UserPackageFolders: {
      auto list = json::read_string_list(r, "a sequence", "path string");
      if (!list) return std::unexpected(std::move(list).error());
      out.user_package_folders.assign(list->begin(), list->end());
      return {};
    }
    case WindowSizeData: return read_object(r, out.window_size_data);
    case SkipRequirements: return store(read_flag(r), out.skip_requirements);
    case LastNewsUpdate: return store(read_text(r), out.last_news_update);
    case AllowPii: return store(read_flag(r), out.allow_pii);
    case ProjectBackupPath: return store(read_optional_text(r), out.project_backup_path);
    case ShowPrereleasePackages: return store(read_flag(r), out.show_prerelease_packages);
    case TrackCommunityRepos: return store(read_flag(r), out.track_community_repos);
    case SelectedProviders: {
      auto v = r.read_u64("u64");
      if (!v) return std::unexpected(std::move(v).error());
      out.selected_providers = *v;
      return {};
    }
    case LastSelectedProject: return store(read_text(r), out.last_selected_project);
    default:
      out.user_repos.clear();
      return json::read_seq(r, [&](json::Reader& r, std::size_t) -> json::Status {
        auto repo = UserRepoSetting::deserialize(r);
        if (!repo) return std::unexpected(std::move(repo).error());
        out.user_repos.push_back(std::move(*repo));
        return {};
      });
  }
}

// ---- writing -------------------------------------------------------------

bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = support::text::decode_utf8(text, i);
    if (!c.valid) return false;
    i += c.length;
  }
  return true;
}

IoError invalid_path() { return IoError(ErrorKind::InvalidData, "path contains invalid UTF-8 characters"); }

void write_optional_text(json::Writer& w, std::string_view key, const std::optional<std::string>& v) {
  w.key(key);
  if (v) {
    w.string(*v);
  } else {
    w.null();
  }
}

void write_text_list(json::Writer& w, const std::vector<std::string>& list) {
  w.begin_array();
  for (const auto& s : list) w.string(s);
  w.end_array();
}

}  // namespace

json::Result<AsJson> read_as_json(json::Reader& reader) {
  AsJson out;
  std::vector<std::pair<std::string, json::Value>> pending;
  json::Status s = json::read_record(
      reader, as_json_shape,
      [&](json::Reader& r, std::size_t field) { return read_known(r, field, out); },
      [&](json::Reader& r, std::string_view key) -> json::Status {
        std::string name(key);
        auto value = r.read_value();
        if (!value) return std::unexpected(std::move(value).error());
        pending.emplace_back(std::move(name), std::move(*value));
        return {};
      });
  if (!s) return std::unexpected(std::move(s).error());
  for (auto& [key, value] : pending) retain_other_member(out.other_keys, std::move(key), std::move(value));
  return out;
}

io::IoResult<std::string> write_as_json(const AsJson& a) {
  for (const auto& folder : a.user_package_folders) {
    if (!is_utf8(folder.native())) return std::unexpected(invalid_path());
  }

  std::string out;
  json::Writer w(out, json::pretty_formatter);
  w.begin_object();
  w.key("pathToUnityExe").string(a.path_to_unity_exe);
  w.key("pathToUnityHub").string(a.path_to_unity_hub);
  if (a.user_projects) {
    w.key("userProjects");
    write_text_list(w, *a.user_projects);
  }
  w.key("unityEditors");
  write_text_list(w, a.unity_editors);
  w.key("preferredUnityEditors").value(json::Value(a.preferred_unity_editors));
  write_optional_text(w, "defaultProjectPath", a.default_project_path);
  w.key("lastUIState").i64(a.last_ui_state);
  w.key("skipUnityAutoFind").boolean(a.skip_unity_auto_find);
  w.key("userPackageFolders").begin_array();
  for (const auto& folder : a.user_package_folders) w.string(folder.native());
  w.end_array();
  w.key("windowSizeData").value(json::Value(a.window_size_data));
  w.key("skipRequirements").boolean(a.skip_requirements);
  w.key("lastNewsUpdate").string(a.last_news_update);
  w.key("allowPii").boolean(a.allow_pii);
  write_optional_text(w, "projectBackupPath", a.project_backup_path);
  w.key("showPrereleasePackages").boolean(a.show_prerelease_packages);
  w.key("trackCommunityRepos").boolean(a.track_community_repos);
  w.key("selectedProviders").u64(a.selected_providers);
  w.key("lastSelectedProject").string(a.last_selected_project);
  w.key("userRepos").begin_array();
  for (const auto& repo : a.user_repos) {
    if (auto written = repo.serialize(w); !written) return std::unexpected(written.error());
  }
  w.end_array();
  write_other_members(w, a.other_keys);
  w.end_object();
  return out;
}

io::IoResult<std::optional<VpmSettings>> VpmSettings::loaded(io::IoResult<std::optional<AsJson>> loaded,
                                                             const std::filesystem::path& path) {
  if (!loaded) return std::unexpected(loaded.error());
  if (!*loaded) {
    support::log::debug(vpm_settings_target, "VpmSettings Configuration file not found at {}", path.string());
    return std::optional<VpmSettings>{};
  }
  support::log::debug(vpm_settings_target, "Parsed VpmSettings at {}", path.string());
  return std::optional<VpmSettings>(VpmSettings{std::move(**loaded)});
}

io::IoResult<void> VpmSettings::save_to(const io::DefaultEnvironmentIo& io,
                                        const std::filesystem::path& path) const {
  // The file holds the request headers of the user's repositories, often
  // credentials: only its owner may read it.
  return utils::save_json_file(io, path, [&] { return write_as_json(as_json); }, {.owner_only = true});
}

}  // namespace velmoth_vpm::environment
