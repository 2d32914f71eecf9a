#pragma once
// Installing a Unity editor with modules, or modules into an installed
// editor, without Unity Hub. Every component (the editor, or one module) goes
// the same way:
//
//   1. "Installing Unity {version} — {label}"
//   2. the installer entry of the version, fetched anew from the release service
//   3. its URL: https on the one download host of `ReleaseServices`, else refused
//   4. the download into a private folder of its own (mode 0700, removed
//      with everything in it when the component ends, a cancel included)
//   5. the digest check, when the entry names a digest this program checks
//      ("md5-", "sha256-", "sha384-", "sha512-"): "Verifying checksum…"
//   6. "Installing…": the checked download put in place (`ComponentPlacer`)
//   7. "{label} installed."
//
// Nothing downloaded is unpacked or run before its check has passed. After
// the components, unless only modules were added, the new editor is
// recorded in the project database's editor registry; then
// "unity-modules-changed" carries the version text. Failures are
// `CommandError`s with the texts below; warnings and info lines go to the
// log target `orvandel::unity_hub`.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <platform/unity_installer/unity_installer.hpp>
#include <support/tasks/clock.hpp>
#include <support/url/url.hpp>
#include <velmoth_litedb/project_database.hpp>

#include <orvandel/commands/async_command.hpp>
#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/unity_versions/editor_folder_guard.hpp>
#include <orvandel/commands/unity_versions/elevated.hpp>
#include <orvandel/commands/unity_versions/install_progress.hpp>
#include <orvandel/commands/unity_versions/release_service.hpp>

namespace support::http {
class Client;
}
namespace support::tasks {
class Pool;
}

namespace orvandel::commands::unity_versions {

inline constexpr std::string_view install_target = "orvandel::unity_hub";

/// One component of a run: the editor (no module id) or one module.
struct InstallComponent {
  std::optional<std::string> module_id;
  std::string label;

  [[nodiscard]] bool is_editor() const { return !module_id.has_value(); }
};

/// "the Unity Editor" for the editor, "iOS Build Support" for "ios",
/// "Android Build Support" for "android", any other id as it stands
/// (compared exactly).
[[nodiscard]] std::string component_label(const std::optional<std::string>& module_id);

/// The parsed URL when it is https on exactly `host` (after URL parsing has
/// lowered the host's letters); else "Download URL is malformed", "Download
/// URL must be https" or "Refusing to download from untrusted host: {}" (the
/// host, or "<none>"). Logged when made.
[[nodiscard]] std::expected<support::url::Url, CommandError> check_installer_url(std::string_view url,
                                                                                 std::string_view host);

/// Whether the integrity value names a digest that `verify_installer_digest`
/// checks: "md5-", "sha256-", "sha384-" or "sha512-".
[[nodiscard]] bool integrity_is_checked(std::string_view integrity);

/// Checks the file against the integrity value, reading it once in blocks of
/// 65,536 bytes. "md5-" takes canonical Base64 of the 16 digest bytes or of
/// the 32-character hexadecimal digest (either letter case); the SHA forms
/// take Base64 of the digest bytes. Errors: "Malformed integrity value from
/// Unity's API" (no canonical Base64, a wrong length, 32 bytes that are not
/// UTF-8), the I/O error's text, and "Downloaded installer failed its
/// integrity check ({md5|sha256|...} mismatch) — refusing to run it. Try
/// again.". A value of another form succeeds without reading the file, and
/// so does a check stopped through `stop` (the caller looks at its stop).
/// Blocking.
[[nodiscard]] std::expected<void, CommandError> verify_installer_digest(const std::filesystem::path& path,
                                                                        std::string_view integrity,
                                                                        const std::stop_token& stop = {});

/// What puts one checked download in place.
struct Placement {
  const std::filesystem::path& download;
  const std::filesystem::path& install_folder;
  const InstallComponent& component;
  std::stop_token stop;
};

/// The step that puts a checked download in place, run on the blocking pool:
/// its exit code (0: in place) or its error.
struct ComponentPlacer {
  std::function<std::expected<std::uint32_t, CommandError>(const Placement&)> place;
  /// Whether it unpacks archives itself (this system's editors): an editor
  /// install is then refused before its download when the install folder
  /// holds an editor already. A Setup program decides that itself.
  bool unpacks = false;
  /// The name of the downloaded file's extension (".exe" for Setup programs).
  std::string download_extension;
};

/// Unpacks the editor through a staging folder, a module into the install
/// folder (`platform::unity_installer`); its errors have their causes.
[[nodiscard]] ComponentPlacer unpacking_placer();
/// Runs the download as a Setup program elevated with "/D={install folder}"
/// (`run_installer_elevated`, through `runner` when given).
[[nodiscard]] ComponentPlacer setup_program_placer(ElevatedRunner runner = {});
/// The build's own: unpacking here, the Setup program on Windows.
[[nodiscard]] ComponentPlacer native_placer();

/// A private folder for one download: made with `mkdtemp` (mode 0700) below
/// `parent` as "orvandel-unity-XXXXXX" and held (`FolderHold`) while it is
/// used, removed with everything in it when the value goes, unless it is
/// kept (an installer that may still run; it stays held while this process
/// runs). Making one first removes the folders of that name in `parent` that
/// no run holds: those of runs that were killed.
class DownloadFolder {
 public:
  [[nodiscard]] static std::expected<DownloadFolder, support::error::IoError> create(
      const std::filesystem::path& parent);
  DownloadFolder(DownloadFolder&& other) noexcept : path_(std::move(other.path_)), hold_(std::move(other.hold_)) {
    other.path_.clear();
  }
  DownloadFolder& operator=(DownloadFolder&&) = delete;
  DownloadFolder(const DownloadFolder&) = delete;
  DownloadFolder& operator=(const DownloadFolder&) = delete;
  ~DownloadFolder();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  /// `name` created in the folder exclusively, no link followed; its path.
  [[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> claim(std::string_view name) const;
  void keep();

 private:
  DownloadFolder(std::filesystem::path path, platform::unity_installer::FolderHold hold)
      : path_(std::move(path)), hold_(std::move(hold)) {}
  std::filesystem::path path_;
  platform::unity_installer::FolderHold hold_;
};

/// Removes the download folders ("orvandel-unity-XXXXXX") in `parent` that
/// no run holds; failures are ignored. Blocking.
void remove_stale_download_folders(const std::filesystem::path& parent);

/// What an install run uses besides its arguments.
struct InstallServices {
  std::shared_ptr<const support::http::Client> client;
  /// The release service and the hosts installers come from.
  ReleaseServices services;
  InstallerPlatform platform = InstallerPlatform::for_build();
  /// Digest checks, placement and the registry step.
  support::tasks::Pool* blocking = nullptr;
  /// The ranged downloads.
  support::tasks::Pool* downloads = nullptr;
  support::tasks::Clock clock{};
  ComponentPlacer placer = native_placer();
  /// Where the private download folders are made: the system's temporary folder.
  std::filesystem::path temporary_folder;
  /// The creator tool's folder, whose project database holds the registry.
  std::filesystem::path environment_root;
  velmoth_litedb::ConnectOptions connect{};
  /// The folders a module install into a given editor may not name.
  GuardSources guard{};
};

/// The arguments of one editor run, checked by the command.
struct EditorInstallRequest {
  std::string version;
  std::vector<std::string> modules;
  std::filesystem::path install_folder;
  /// Only the modules are installed, into an installed editor.
  bool modules_only = false;
  /// That editor's executable (`unityPath`), when only modules are installed.
  std::optional<std::string> unity_path = std::nullopt;
};

using ProgressContext = AsyncCommandContext<std::string>;

/// One component: steps 1 to 7 above. Throws `support::tasks::Cancelled`
/// once the call is cancelled, after removing its download.
[[nodiscard]] std::expected<void, CommandError> install_unity_component(const InstallServices& services,
                                                                        std::string_view version,
                                                                        const InstallComponent& component,
                                                                        const std::filesystem::path& install_folder,
                                                                        ProgressContext& context,
                                                                        const UnityInstallProgressReporter& reporter);

/// Records the editor of the install folder in the registry when its
/// executable is a file, the version text parses and no record has exactly
/// its path; failures are logged as warnings "failed to register installed
/// Unity {} in the local database: {}". Blocking.
void register_installed_editor(const InstallServices& services, const std::filesystem::path& install_folder,
                               std::string_view version);

/// An install step's failure: an unrecoverable error with `message`.
[[nodiscard]] CommandError install_failure(std::string message);

/// Sends one progress text of an install; a failed send is the page's loss,
/// not the run's.
void say_install_progress(ProgressContext& context, const std::string& text);

/// The check of a module install into the editor `unity_path` names, before
/// anything is fetched: the editor uninstall's (`guard_editor_uninstall`
/// against the registry), since the modules land below its install root;
/// its refusals read "refusing to install modules: ..." in place of
/// "refusing to uninstall: ...". Blocking.
[[nodiscard]] std::expected<void, CommandError> guard_module_install(const InstallServices& services,
                                                                     std::string_view unity_path);

/// The whole run: the editor first (unless modules-only; its failure ends
/// the components), then every module in order (the first failure is the
/// result, the others still run), "done" when all succeeded, the registry
/// step unless modules-only, and "unity-modules-changed".
[[nodiscard]] std::expected<std::monostate, CommandError> install_unity_editor_and_modules(
    const InstallServices& services, const EditorInstallRequest& request, ProgressContext& context,
    const UnityInstallProgressReporter& reporter);

}  // namespace orvandel::commands::unity_versions
