#pragma once
// Where an installed editor keeps the files of an optional module, and
// whether a module is there. The answer comes from the editor's folder alone
// (the folder holding its executable, `Editor` of a Linux install): every
// module lies under its `Data` folder.
//
//   android  ios  appletv  visionos  webgl  lumin  universal-windows-platform
//       Data/PlaybackEngines/{AndroidPlayer, iOSSupport, AppleTVSupport,
//       VisionOSPlayer, WebGLSupport, LuminSupport, MetroSupport}, a folder
//   {windows,mac,linux}-{mono,il2cpp,server}
//       an entry of Data/PlaybackEngines/{Windows,Mac,Linux}StandaloneSupport/Variations
//       whose lower-cased name holds the backend word; "mono" and "il2cpp"
//       entries that also hold "server" belong to the server module
//   documentation
//       Data/Documentation, a folder
//   language-{code}
//       Data/Localization/{code}.po, of any kind
//
// Ids compare exactly (letter case counts); any other id is no module. A
// language code must be letters, digits, "-" and "_" only, so the file always
// lies directly in Data/Localization.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <support/json/value.hpp>

namespace support::tasks {
class Pool;
}

namespace orvandel::commands::unity_versions {

/// The place of one module in an editor install.
struct ModuleLocation {
  /// Data/PlaybackEngines/{folder}.
  struct PlaybackEngine {
    std::string_view folder;
  };
  /// An entry of Data/PlaybackEngines/{folder}/Variations.
  struct Variation {
    std::string_view folder;
    std::string_view backend;
    std::optional<std::string_view> excluded;
  };
  /// Data/Documentation.
  struct Documentation {};
  /// Data/Localization/{code}.po.
  struct Language {
    std::string code;
  };

  std::variant<PlaybackEngine, Variation, Documentation, Language> kind;

  /// The location of a module id; none for an id not in the table.
  [[nodiscard]] static std::optional<ModuleLocation> from_id(std::string_view id);
};

/// The editor folder of an editor executable's path: its parent; none when
/// it has none or it is empty (a bare name or root), so that nothing is
/// looked for relative to the working folder.
[[nodiscard]] std::optional<std::filesystem::path> editor_root_of(std::string_view unity_path);

/// The first entry of {playback_engines}/{folder}/Variations, in listing
/// order, whose name (invalid UTF-8 replaced, fully lower-cased) holds
/// `backend` and not `excluded`; the path names the entry as listed. None
/// when there is none, or when the listing cannot be opened or read on.
[[nodiscard]] std::optional<std::filesystem::path> find_variation_folder(
    const std::filesystem::path& playback_engines, std::string_view folder, std::string_view backend,
    std::optional<std::string_view> excluded);

/// Whether the module is present under `editor_root`; false for an unknown
/// id and on any file-system error.
[[nodiscard]] bool is_module_installed(const std::filesystem::path& editor_root, std::string_view id);

/// The reply of `unity_get_installed_modules`: {"android": bool, "ios": bool}.
/// The probes run on `blocking`.
[[nodiscard]] support::json::Value installed_android_and_ios(std::string_view unity_path,
                                                             support::tasks::Pool& blocking);

/// The reply of `unity_installed_modules_map`: one member per distinct id, in
/// the order the ids first appear. The probes run at once on `blocking`.
[[nodiscard]] support::json::Value installed_modules_map(std::string_view unity_path,
                                                         const std::vector<std::string>& module_ids,
                                                         support::tasks::Pool& blocking);

}  // namespace orvandel::commands::unity_versions
