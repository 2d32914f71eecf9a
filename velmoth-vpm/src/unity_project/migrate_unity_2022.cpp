#include <velmoth_vpm/unity_project/migrate_unity_2022.hpp>

#include <algorithm>
#include <array>

#include <support/json/json.hpp>
#include <support/text/white_space.hpp>
#include <velmoth_vpm/utils/read_to_end.hpp>

namespace velmoth_vpm::unity_project {

namespace {

namespace json = support::json;
using support::text::trim_start_white_space;
using support::text::trim_white_space;

bool is_scene_file(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.substr(dot + 1) == "unity";
}

std::optional<std::string> scene_guid(const io::ProjectRootIo& io, const std::filesystem::path& scene) {
  auto file = io.open(scene.string() + ".meta");
  if (!file) return std::nullopt;
  auto text = utils::read_to_end(std::move(*file));
  if (!text) return std::nullopt;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto trimmed = trim_white_space(line);
    if (!trimmed.starts_with("guid:")) continue;
    const auto value = trim_white_space(trimmed.substr(5));
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

constexpr std::array<std::string_view, 3> kStaleDefines = {"LOOM", "LOOMSHARP", "VIR_ENABLE_PLAYER_PERSISTENCE"};

}  // namespace

io::IoResult<void> collect_scene_guids(const io::ProjectRootIo& io, const std::filesystem::path& folder,
                                       std::vector<std::string>& guids) {
  auto listing = io.read_dir(folder);
  if (!listing) return std::unexpected(listing.error());
  for (;;) {
    auto entry = listing->next();
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) return {};
    auto type = (*entry)->file_type();
    if (!type) return std::unexpected(type.error());
    const auto path = folder / (*entry)->file_name();
    if (type->is_dir) {
      if (auto walked = collect_scene_guids(io, path, guids); !walked) return walked;
      continue;
    }
    if (!is_scene_file((*entry)->file_name().string())) continue;
    if (auto guid = scene_guid(io, path)) guids.push_back(std::move(*guid));
  }
}

std::string vir_upgrade_marker_text(const version::UnityVersion& upgraded_from, const std::vector<std::string>& scenes) {
  json::Object from;
  from.insert("full", json::Value(upgraded_from.to_string()));
  from.insert("major", json::Value(static_cast<std::uint64_t>(upgraded_from.major)));
  from.insert("minor", json::Value(static_cast<std::uint64_t>(upgraded_from.minor)));
  from.insert("patch", json::Value(static_cast<std::uint64_t>(upgraded_from.revision)));
  json::Array list;
  for (const auto& s : scenes) list.emplace_back(s);
  json::Object marker;
  marker.insert("upgradedFrom", json::Value(std::move(from)));
  marker.insert("wizardCompleted", json::Value(false));
  marker.insert("sceneList", json::Value(std::move(list)));
  return json::to_pretty(json::Value(std::move(marker)));
}

io::IoResult<void> write_vir_upgrade_marker(const io::ProjectRootIo& io, const version::UnityVersion& upgraded_from) {
  std::vector<std::string> scenes;
  if (auto assets = io.metadata("Assets"); assets && assets->is_dir) {
    if (auto walked = collect_scene_guids(io, "Assets", scenes); !walked) return walked;
  }
  if (auto made = io.create_dir_all("Library"); !made) return made;
  return io.write("Library/VIRProjectUpgradeMarker.json", vir_upgrade_marker_text(upgraded_from, scenes));
}

std::optional<std::string> remove_world_scripting_defines(std::string_view text) {
  const std::string_view ending = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  std::vector<std::string> lines;
  for (std::size_t start = 0;;) {
    const auto lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  bool changed = false;
  bool inside = false;
  std::size_t key_indent = 0;
  for (auto& line : lines) {
    const std::size_t indent = line.size() - trim_start_white_space(line).size();
    const std::string_view trimmed = trim_white_space(line);
    if (trimmed == "scriptingDefineSymbols:") {
      inside = true;
      key_indent = indent;
      continue;
    }
    if (!inside) continue;
    if (!trimmed.empty() && indent <= key_indent) {
      inside = false;
      continue;
    }
    const auto colon = trimmed.find(": ");
    if (colon == std::string_view::npos) continue;
    const std::string_view target = trimmed.substr(0, colon);
    const std::string_view value = trimmed.substr(colon + 2);
    std::vector<std::string_view> kept;
    bool dropped = false;
    for (std::size_t start = 0;;) {
      const auto semi = value.find(';', start);
      const auto piece = value.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
      if (std::find(kStaleDefines.begin(), kStaleDefines.end(), piece) != kStaleDefines.end()) {
        dropped = true;
      } else {
        kept.push_back(piece);
      }
      if (semi == std::string_view::npos) break;
      start = semi + 1;
    }
    if (!dropped) continue;
    std::string rebuilt = line.substr(0, indent);
    rebuilt += target;
    rebuilt += ": ";
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (i > 0) rebuilt += ';';
      rebuilt += kept[i];
    }
    line = std::move(rebuilt);
    changed = true;
  }
  if (!changed) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += ending;
    out += lines[i];
  }
  return out;
}

io::IoResult<void> remove_world_scripting_defines_in_project(const io::ProjectRootIo& io) {
  const std::filesystem::path path = "ProjectSettings/ProjectSettings.asset";
  auto file = io.open(path);
  if (!file) {
    if (file.error().kind == support::error::ErrorKind::NotFound) return {};
    return std::unexpected(file.error());
  }
  auto text = utils::read_to_end(std::move(*file));
  if (!text) return std::unexpected(text.error());
  auto updated = remove_world_scripting_defines(*text);
  if (!updated) return {};
  return io.write_atomically(path, *updated);
}

}  // namespace velmoth_vpm::unity_project
