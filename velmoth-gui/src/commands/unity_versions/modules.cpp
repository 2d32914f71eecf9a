/*
 * Answers whether optional modules are present in an installed editor by looking at its folders. A
 * module id is first turned into a location, one of four kinds, and a visitor then makes the
 * file-system check that fits the kind. The two reply builders derive the editor folder from the
 * executable's path, run one probe per id on the pool and collect the answers as JSON. File-system
 * errors and failed probes count as not installed, so these replies carry no error.
 */
#include <orvandel/commands/unity_versions/modules.hpp>

#include <array>
#include <system_error>
#include <utility>

#include <support/tasks/pool.hpp>
#include <support/text/case.hpp>

namespace orvandel::commands::unity_versions {

namespace {

namespace fs = std::filesystem;
namespace json = support::json;

struct TableEntry {
  std::string_view id;
  ModuleLocation::PlaybackEngine engine;
};

// The folder names are views of string literals, which live as long as the program, so a location
// built from an entry can be copied and returned freely.
constexpr std::array<TableEntry, 7> kPlaybackEngines = {{
    {"android", {"AndroidPlayer"}},
    {"ios", {"iOSSupport"}},
    {"appletv", {"AppleTVSupport"}},
    {"visionos", {"VisionOSPlayer"}},
    {"webgl", {"WebGLSupport"}},
    {"lumin", {"LuminSupport"}},
    {"universal-windows-platform", {"MetroSupport"}},
}};

struct VariationEntry {
  std::string_view id;
  ModuleLocation::Variation variation;
};

// The third value is the word that rules an entry out. The server rows have none, so they accept a
// server folder whichever scripting backend its name also holds.
constexpr std::array<VariationEntry, 9> kVariations = {{
    {"windows-mono", {"WindowsStandaloneSupport", "mono", "server"}},
    {"windows-il2cpp", {"WindowsStandaloneSupport", "il2cpp", "server"}},
    {"windows-server", {"WindowsStandaloneSupport", "server", std::nullopt}},
    {"mac-mono", {"MacStandaloneSupport", "mono", "server"}},
    {"mac-il2cpp", {"MacStandaloneSupport", "il2cpp", "server"}},
    {"mac-server", {"MacStandaloneSupport", "server", std::nullopt}},
    {"linux-mono", {"LinuxStandaloneSupport", "mono", "server"}},
    {"linux-il2cpp", {"LinuxStandaloneSupport", "il2cpp", "server"}},
    {"linux-server", {"LinuxStandaloneSupport", "server", std::nullopt}},
}};

constexpr std::string_view kLanguagePrefix = "language-";

bool is_language_code(std::string_view code) {
  if (code.empty()) return false;
  for (const char c : code) {
    // Plain byte ranges keep the test independent of the locale, and every byte outside ASCII
    // fails it.
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

/// The name as text (invalid UTF-8 replaced by U+FFFD), fully lower-cased.
bool is_folder(const fs::path& path) {
  // The overload with an error code makes a failed query answer false instead of throwing.
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

}  // namespace

std::optional<ModuleLocation> ModuleLocation::from_id(std::string_view id) {
  for (const TableEntry& e : kPlaybackEngines) {
    if (e.id == id) return ModuleLocation{e.engine};
  }
  for (const VariationEntry& e : kVariations) {
    if (e.id == id) return ModuleLocation{e.variation};
  }
  if (id == "documentation") return ModuleLocation{Documentation{}};
  if (id.starts_with(kLanguagePrefix)) {
    // "language-zh-hans" gives the code "zh-hans", while "language-" alone gives an empty code,
    // which is refused and so names no module.
    const std::string_view code = id.substr(kLanguagePrefix.size());
    if (is_language_code(code)) return ModuleLocation{Language{std::string(code)}};
  }
  return std::nullopt;
}

std::optional<fs::path> editor_root_of(std::string_view unity_path) {
  const fs::path path(unity_path);
  // The parent of "/" is "/" itself, so the root has to be turned away here; the empty-parent
  // check below only catches bare names such as "Unity". "/opt/e/Editor/Unity" gives
  // "/opt/e/Editor".
  if (!path.has_relative_path()) return std::nullopt;
  fs::path parent = path.parent_path();
  if (parent.empty()) return std::nullopt;
  return parent;
}

std::optional<fs::path> find_variation_folder(const fs::path& playback_engines, std::string_view folder,
                                              std::string_view backend, std::optional<std::string_view> excluded) {
  const fs::path variations = playback_engines / folder / "Variations";
  std::error_code ec;
  fs::directory_iterator it(variations, ec);
  if (ec) return std::nullopt;
  // A failed increment turns the iterator into the end iterator and sets the error code, so a
  // broken listing ends the loop and gives none. A match found earlier is returned before any
  // later entry is read.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    const std::string lower = support::text::to_lower(it->path().filename().string());
    // For "mono" without "server", an entry "Win64_Player_Mono" is lower-cased and matches, while
    // "win64_server_mono" passes this test but is skipped by the next one.
    if (lower.find(backend) == std::string::npos) continue;
    if (excluded && lower.find(*excluded) != std::string::npos) continue;
    return it->path();
  }
  if (ec) return std::nullopt;
  return std::nullopt;
}

bool is_module_installed(const fs::path& editor_root, std::string_view id) {
  const std::optional<ModuleLocation> location = ModuleLocation::from_id(id);
  if (!location) return false;
  const fs::path data = editor_root / "Data";
  struct Probe {
    const fs::path& data;
    bool operator()(const ModuleLocation::PlaybackEngine& e) const { return is_folder(data / "PlaybackEngines" / e.folder); }
    bool operator()(const ModuleLocation::Variation& v) const {
      return find_variation_folder(data / "PlaybackEngines", v.folder, v.backend, v.excluded).has_value();
    }
    bool operator()(const ModuleLocation::Documentation&) const { return is_folder(data / "Documentation"); }
    // The code was checked when the location was made, so appending ".po" yields a single file
    // name with no separator in it.
    bool operator()(const ModuleLocation::Language& l) const { return path_exists(data / "Localization" / (l.code + ".po")); }
  };
  return std::visit(Probe{data}, location->kind);
}

json::Value installed_android_and_ios(std::string_view unity_path, support::tasks::Pool& blocking) {
  bool android = false;
  bool ios = false;
  if (const std::optional<fs::path> root = editor_root_of(unity_path)) {
    // Both probes refer to the root declared in the condition, so both must be joined before this
    // block ends.
    auto android_probe = blocking.spawn([&root] { return is_module_installed(*root, "android"); });
    auto ios_probe = blocking.spawn([&root] { return is_module_installed(*root, "ios"); });
    android = android_probe.join().value_or(false);
    ios = ios_probe.join().value_or(false);
  }
  json::Object reply;
  reply.insert("android", json::Value(android));
  reply.insert("ios", json::Value(ios));
  return json::Value(std::move(reply));
}

json::Value installed_modules_map(std::string_view unity_path, const std::vector<std::string>& module_ids,
                                  support::tasks::Pool& blocking) {
  const std::optional<fs::path> root = editor_root_of(unity_path);
  // The probes line up with the ids by index. They hold references to the root and to the caller's
  // ids, so every handle is joined below before the function returns.
  std::vector<support::tasks::JoinHandle<bool>> probes;
  if (root) {
    probes.reserve(module_ids.size());
    for (const std::string& id : module_ids) {
      probes.push_back(blocking.spawn([&root, &id] { return is_module_installed(*root, id); }));
    }
  }
  json::Object reply;
  for (std::size_t i = 0; i < module_ids.size(); ++i) {
    // Without an editor folder no probe was started and the vector is empty, so the root is tested
    // before indexing; every id then reads false.
    const bool installed = root ? probes[i].join().value_or(false) : false;
    reply.insert(module_ids[i], json::Value(installed));
  }
  return json::Value(std::move(reply));
}

}  // namespace orvandel::commands::unity_versions
