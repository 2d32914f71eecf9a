#pragma once
// The records read from the answers of Unity's editor release service: one
// release (`UnityRelease`) and one installable module (`UnityModule`), as the
// Installs page shows them, and the lookups inside a release's downloads.
//
// The readers never fail: a member of the wrong JSON type counts as absent,
// and a release without a text "version" or "unityHubDeepLink" is no release.
// "Non-negative integer" means a number written without fraction or exponent
// that fits in 64 bits unsigned (5.0 and 1e3 are not).
//
// Which download is a release's installer depends on the build: the service
// lists downloads per platform and type, and this build installs the first
// download of its own platform whose type is one of its installer types
// (`InstallerPlatform`).
//
// JSON forms, every member always written, absent values as null:
//   {"version":"2022.3.22f1","stream":"LTS","releaseDate":1711065600,"recommended":true,
//    "viroze":true,"deepLink":"unityhub://2022.3.22f1/887be4894c44","size":3900000000,
//    "androidModuleSize":null,"iosModuleSize":null}
//   {"id":"android-sdk-ndk-tools","name":"Android SDK & NDK Tools","downloadSize":null,
//    "installedSize":4294967296,"parent":"android"}

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/json/value.hpp>

namespace orvandel::commands::unity_versions {

/// The service's platform name for this build's editors and the download
/// types that are an installer of it.
struct InstallerPlatform {
  std::string platform;
  std::vector<std::string> installer_types;

  /// "WINDOWS" with {"EXE"} on Windows; "LINUX" with the archive types
  /// {"TAR_XZ", "TAR_GZ", "ZIP"} on Linux (an editor install unpacks an
  /// archive by its content, so the type only selects the entry).
  [[nodiscard]] static InstallerPlatform for_build();

  [[nodiscard]] bool is_installer_type(std::string_view type) const;

  friend bool operator==(const InstallerPlatform&, const InstallerPlatform&) = default;
};

/// The editor versions the creator tool's content is made with, in this
/// order: marked `viroze`, and looked up one by one for the release list.
inline constexpr std::array<std::string_view, 3> viroze_editor_versions = {"6000.0.67f1", "2022.3.22f1",
                                                                          "2019.4.31f1"};

[[nodiscard]] bool is_viroze_editor_version(std::string_view version);

/// One installable editor release.
struct UnityRelease {
  std::string version;
  /// Empty when the service names none.
  std::string stream;
  /// Unix seconds of "releaseDate" (a whole RFC 3339 date-time, its offset
  /// applied, the fraction of the second dropped).
  std::optional<std::int64_t> release_date;
  bool recommended = false;
  bool viroze = false;
  /// "unityHubDeepLink": the link that opens the release in Unity Hub.
  std::string deep_link;
  /// The installer download's size.
  std::optional<std::uint64_t> size;
  std::optional<std::uint64_t> android_module_size;
  std::optional<std::uint64_t> ios_module_size;

  /// The release of one element of a page's "results"; none when it is not
  /// an object with a text "version" and a text "unityHubDeepLink".
  [[nodiscard]] static std::optional<UnityRelease> from_json(const support::json::Value& value,
                                                             const InstallerPlatform& platform);
  [[nodiscard]] support::json::Value to_json() const;

  friend bool operator==(const UnityRelease&, const UnityRelease&) = default;
};

/// One module that can be installed with an editor.
struct UnityModule {
  std::string id;
  std::string name;
  std::optional<std::uint64_t> download_size;
  /// "installedSize"."value", any JSON number, through a double into 64 bits
  /// unsigned with saturation: below 0 gives 0, fractions are cut off, 2^64
  /// or more gives the largest value.
  std::optional<std::uint64_t> installed_size;
  /// For a sub-module, the id of the module it belongs to.
  std::optional<std::string> parent;

  /// Appends `value` when it is an installable module ("hidden" not true,
  /// "category" "PLATFORM", "type" one of the installer types, text "id" and
  /// "name"); then, when called without a parent, reads each element of its
  /// "subModules" the same way with its "id" as the parent (none when that
  /// id is not a text, so that those are read as top-level modules). The
  /// sub-modules are read whether or not `value` itself was installable.
  static void collect_from_json(const support::json::Value& value, const std::optional<std::string>& parent,
                                const InstallerPlatform& platform, std::vector<UnityModule>& out);
  [[nodiscard]] support::json::Value to_json() const;

  friend bool operator==(const UnityModule&, const UnityModule&) = default;
};

/// The first element of a release's "downloads" that is an object whose
/// "platform" is the build's platform and whose "type" is an installer type;
/// null when there is none.
[[nodiscard]] const support::json::Value* find_installer_download(const support::json::Value& release,
                                                                  const InstallerPlatform& platform);

/// The "downloadSize"."value" of the first element of the download's
/// "modules" whose "id" is `id`; that element decides (none when its size is
/// not a non-negative integer). None without a download or a "modules" array.
[[nodiscard]] std::optional<std::uint64_t> module_download_size(const support::json::Value* download,
                                                                std::string_view id);

/// The flat module list of an installer download: each element of its
/// "modules" in order, followed by its sub-modules; empty when the download
/// is not an object or has no "modules" array.
[[nodiscard]] std::vector<UnityModule> modules_of_download(const support::json::Value& download,
                                                           const InstallerPlatform& platform);

}  // namespace orvandel::commands::unity_versions
