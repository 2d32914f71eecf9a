/*
 * Installs a Unity editor and its modules, one component at a time. For each component it looks up
 * the release entry, checks the download address, fetches the installer into a private folder,
 * verifies its digest where one can be checked, and passes it to a placer that either unpacks it
 * or runs it elevated. A run keeps its first failure, records an editor found on disk in the local
 * database, and then announces the change. Cancelling travels by exception from the progress
 * context's stop check, so that check has to come before results that a stopped step may have left
 * looking like success.
 */
#include <orvandel/commands/unity_versions/install.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <platform/unity_installer/unity_installer.hpp>
#include <support/crypto/digest.hpp>
#include <support/crypto/sri.hpp>
#include <support/fs/remove_tree.hpp>
#include <support/json/value.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <support/text/utf8.hpp>
#include <velmoth_vpm/environment/unity_management.hpp>
#include <velmoth_vpm/unity_hub/install_scan.hpp>
#include <velmoth_vpm/version/unity_version.hpp>

#include <orvandel/commands/events.hpp>
#include <orvandel/commands/unity_versions/downloader.hpp>

namespace orvandel::commands::unity_versions {

namespace fs = std::filesystem;
namespace json = support::json;
namespace crypto = support::crypto;
namespace env = velmoth_vpm::environment;
using support::error::ErrorKind;
using support::error::IoError;
using support::tasks::Cancelled;

CommandError install_failure(std::string message) { return CommandError::unrecoverable_message(std::move(message)); }

void say_install_progress(ProgressContext& context, const std::string& text) {
  // A status text that could not be delivered is dropped on purpose, so a closed page does not
  // fail the install.
  const auto sent = context.emit_progress(text);
  (void)sent;
}

namespace {

// Shared by two cases: text that does not parse, and a decoded value whose length fits no accepted
// form.
constexpr std::string_view kMalformedIntegrity = "Malformed integrity value from Unity's API";

bool digest_text_equals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Setting bit 0x20 turns an ASCII capital into its small letter, for example 'A' 0x41
           // into 'a' 0x61; the range test keeps digits and other bytes as they are.
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; };
           return lower(x) == lower(y);
         });
}

/// The element of the download entry that is this component's: the entry
/// itself for the editor, the first module object whose "id" is the id.
const json::Value* component_entry(const json::Value& download, const InstallComponent& component) {
  // The editor has no module id, and its URL, size and integrity sit on the download entry itself.
  if (!component.module_id) return &download;
  const json::Object* object = download.if_object();
  const json::Value* modules = object ? object->find("modules") : nullptr;
  if (modules == nullptr || !modules->is_array()) return nullptr;
  for (const json::Value& module : *modules->if_array()) {
    const json::Object* m = module.if_object();
    const json::Value* id = m ? m->find("id") : nullptr;
    if (id && id->is_string() && id->if_string()->view() == *component.module_id) return &module;
  }
  // Null covers a missing or malformed module list as well as an unlisted id; the caller reports
  // them all as a module that is not offered.
  return nullptr;
}

/// The entry's listed "downloadSize" value.
std::optional<std::uint64_t> listed_size(const json::Value& entry) {
  // Each level may be absent or of another type, and any gap gives no size. For example,
  // {"downloadSize": {"value": 1048576}} gives 1048576, while a bare number under "downloadSize"
  // gives none.
  const json::Object* object = entry.if_object();
  const json::Value* size = object != nullptr ? object->find("downloadSize") : nullptr;
  const json::Object* size_object = size != nullptr ? size->if_object() : nullptr;
  const json::Value* value = size_object != nullptr ? size_object->find("value") : nullptr;
  return value != nullptr ? value->as_u64() : std::nullopt;
}

// A member of another type is treated like a missing one; an empty string is still returned as a
// value.
std::optional<std::string> string_member(const json::Value& value, std::string_view key) {
  const json::Object* object = value.if_object();
  const json::Value* member = object ? object->find(key) : nullptr;
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return std::string(member->if_string()->view());
}

std::string download_file_name(std::string_view version, const InstallComponent& component,
                               std::string_view extension) {
  // Version 2022.3.22f1, module android, process 4711 and extension ".exe" give
  // "orvandel-unity-2022.3.22f1-android-4711.exe"; without a module id the middle part is
  // "editor".
  return fmt::format("orvandel-unity-{}-{}-{}{}", version, component.module_id.value_or("editor"), ::getpid(),
                     extension);
}

/// Runs `body` on the blocking pool; a failed join gives "{what} task
/// panicked: {}" with the runtime's description.
template <class F>
auto on_blocking(support::tasks::Pool& pool, std::string_view what, F&& body)
    -> std::invoke_result_t<std::decay_t<F>&> {
  // Joining at once makes the caller wait, which is why bodies may capture its locals by
  // reference. The body has to return an expected with a CommandError, since a failed join is
  // reported through that same type.
  auto joined = pool.spawn(std::forward<F>(body)).join();
  if (!joined)
    return std::unexpected(install_failure(fmt::format("{} task panicked: {}", what, joined.error().to_string())));
  return std::move(*joined);
}

std::string_view platform_name() {
#ifdef _WIN32
  return "Windows";
#else
  return "Linux";
#endif
}

CommandError database_failure(std::string_view message) {
  return CommandError::from_chain(ErrorChain{std::string(message), {}});
}

}  // namespace

// The label appears in status texts and in the exit code message. An id without a friendly name is
// shown as it is, so a new module needs no change here.
std::string component_label(const std::optional<std::string>& module_id) {
  if (!module_id) return "the Unity Editor";
  if (*module_id == "ios") return "iOS Build Support";
  if (*module_id == "android") return "Android Build Support";
  return *module_id;
}

// The tests run in order: parsable, https, then an exact host match, so a subdomain of the
// expected host is refused too. The parsed URL is returned so that the download uses the very
// object that was checked.
std::expected<support::url::Url, CommandError> check_installer_url(std::string_view url, std::string_view host) {
  auto parsed = support::url::Url::parse(url);
  if (!parsed) return std::unexpected(install_failure("Download URL is malformed"));
  if (parsed->scheme() != "https") return std::unexpected(install_failure("Download URL must be https"));
  const std::string actual = parsed->has_host() ? parsed->hostname() : std::string();
  if (!parsed->has_host() || actual != host) {
    return std::unexpected(install_failure(
        fmt::format("Refusing to download from untrusted host: {}", parsed->has_host() ? actual : "<none>")));
  }
  return std::move(*parsed);
}

// Lets the caller announce a verifying phase only when the algorithm is one that can be computed.
bool integrity_is_checked(std::string_view integrity) { return crypto::sri_algorithm(integrity).has_value(); }

std::expected<void, CommandError> verify_installer_digest(const fs::path& path, std::string_view integrity,
                                                          const std::stop_token& stop) {
  auto value = crypto::parse_sri(integrity);
  if (!value) {
    // Agrees with integrity_is_checked, which answers false for the same values, so both functions
    // treat an unknown algorithm as nothing to compare.
    if (value.error() == crypto::SriError::UnknownAlgorithm) return {};
    return std::unexpected(install_failure(std::string(kMalformedIntegrity)));
  }
  // The expected digest as lower-case hex text, or (the 32-byte md5 form)
  // as the text the service wrote, compared without regard to ASCII case.
  std::string expected;
  // For MD5 the size is 16: 16 decoded bytes are the raw digest and become 32 hex characters,
  // while 32 decoded bytes are taken as the hex text itself. Any other length is malformed.
  const std::size_t size = crypto::digest_size(value->algorithm);
  if (value->decoded.size() == size) {
    expected = crypto::to_hex(value->decoded);
  } else if (value->algorithm == crypto::DigestAlgorithm::Md5 && value->decoded.size() == 2 * size &&
             support::text::is_valid_utf8(value->decoded)) {
    expected = std::move(value->decoded);
  } else {
    return std::unexpected(install_failure(std::string(kMalformedIntegrity)));
  }
  auto digest = crypto::file_digest(value->algorithm, path, 65'536, [&stop] { return stop.stop_requested(); });
  // Stopped: nothing to report (the caller ends as cancelled).
  if (!digest && stop.stop_requested()) return {};
  if (!digest) return std::unexpected(CommandError::from_error(digest.error()));
  // Both sides are hex text by now. Ignoring case matters for the form taken over from the
  // service, which may be written in capitals.
  if (!digest_text_equals(crypto::to_hex(*digest), expected)) {
    return std::unexpected(install_failure(
        fmt::format("Downloaded installer failed its integrity check ({} mismatch) — refusing to run it. Try again.",
                    crypto::digest_name(value->algorithm))));
  }
  return {};
}

// ---- placing ----

ComponentPlacer unpacking_placer() {
  ComponentPlacer placer;
  // The flag also steers install_unity_component: it turns on the check for an existing editor and
  // picks the status and log wording.
  placer.unpacks = true;
  placer.place = [](const Placement& p) -> std::expected<std::uint32_t, CommandError> {
    // The callback holds its own copy of the stop token, so a cancel can be noticed while the
    // unpacking is still going on.
    auto stop = [token = p.stop] { return token.stop_requested(); };
    auto placed = p.component.is_editor() ? platform::unity_installer::place_editor(p.download, p.install_folder, stop)
                                          : platform::unity_installer::place_module(p.download, p.install_folder, stop);
    // A stopped unpack is no failure to report: the caller ends as cancelled.
    if (!placed && p.stop.stop_requested()) return 0u;
    if (!placed) return std::unexpected(CommandError::from_error(placed.error()));
    // Unpacking has no exit code, so success is given as 0 and the caller can judge both kinds of
    // placer alike.
    return 0u;
  };
  return placer;
}

ComponentPlacer setup_program_placer(ElevatedRunner runner) {
  ComponentPlacer placer;
  placer.download_extension = ".exe";
  // The stop token is not handed to the runner: once started, the setup program is waited for to
  // its end, and a cancel takes effect only afterwards.
  placer.place = [runner = std::move(runner)](const Placement& p) {
    return run_installer_elevated(p.download, p.install_folder, runner);
  };
  return placer;
}

ComponentPlacer native_placer() {
#ifdef _WIN32
  return setup_program_placer();
#else
  return unpacking_placer();
#endif
}

// ---- the private download folder ----

void remove_stale_download_folders(const fs::path& parent) {
  // The prefix has to match the template used in DownloadFolder::create, or folders left behind
  // would no longer be recognised.
  constexpr std::string_view prefix = "orvandel-unity-";
  std::error_code ec;
  // An error while opening or reading the parent ends the loop quietly, because the clean-up is
  // optional for the install that follows.
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The prefix has 15 characters and mkdtemp fills in 6, so only names of exactly 21 characters
    // are considered.
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
    (void)platform::unity_installer::remove_if_unused(it->path());
  }
}

std::expected<DownloadFolder, IoError> DownloadFolder::create(const fs::path& parent) {
  remove_stale_download_folders(parent);
  // A new folder is visible to another process's clean-up until it is held, so it may vanish in
  // between. Up to three folders are tried, at attempts 0, 1 and 2; a failing mkdtemp is returned
  // at once without a retry.
  for (int attempt = 0;; ++attempt) {
    std::string pattern = (parent / "orvandel-unity-XXXXXX").string();
    // mkdtemp writes the chosen suffix over the six X characters, so pattern names the real folder
    // from here on and needs a writable buffer.
    if (::mkdtemp(pattern.data()) == nullptr) {
      return std::unexpected(
          IoError::from_errno(errno, fmt::format("could not create a download folder in {}", parent.string())));
    }
    auto hold = platform::unity_installer::FolderHold::take(pattern, true);
    // Holding alone is not enough: the path must still lead to the held folder, otherwise files
    // would be created somewhere else.
    if (hold && hold->still_at(pattern)) return DownloadFolder(fs::path(pattern), std::move(*hold));
    if (attempt == 2) {
      if (hold) return std::unexpected(IoError(support::error::ErrorKind::NotFound, pattern + " went away"));
      return std::unexpected(std::move(hold.error()));
    }
  }
}

DownloadFolder::~DownloadFolder() {
  // An empty path means there is nothing to delete. Otherwise the tree is removed while the hold
  // still exists, because members are destroyed only after this body.
  if (path_.empty()) return;
  (void)support::fs::remove_tree(path_);
}

void DownloadFolder::keep() {
  // The installer may still use it: it stays held, and so kept from a
  // clean-up, for as long as this process runs.
  static std::mutex mutex;
  // Static storage keeps the holds until the process exits, and the mutex guards the list against
  // installs that end at the same time.
  static std::vector<platform::unity_installer::FolderHold> kept;
  std::lock_guard lock(mutex);
  kept.push_back(std::move(hold_));
  // The empty path is the destructor's sign to leave the folder on disk.
  path_.clear();
}

std::expected<fs::path, IoError> DownloadFolder::claim(std::string_view name) const {
  fs::path file = path_ / std::string(name);
  // O_EXCL makes an existing name, even a symbolic link, an error, so claiming the same name twice
  // fails the second time. Mode 0600 limits the file to its owner, and the descriptor is closed
  // because the download works by path.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno, fmt::format("could not create {}", file.string())));
  ::close(fd);
  return file;
}

// ---- one component ----

std::expected<void, CommandError> install_unity_component(const InstallServices& services, std::string_view version,
                                                          const InstallComponent& component,
                                                          const fs::path& install_folder, ProgressContext& context,
                                                          const UnityInstallProgressReporter& reporter) {
  say_install_progress(context, fmt::format("Installing Unity {} — {}", version, component.label));
  // Only unpacking needs this check, and it comes before any download. Modules are exempt because
  // they go into an editor that is already there.
  if (component.is_editor() && services.placer.unpacks) {
    const fs::path executable =
        velmoth_vpm::unity_hub::editor_executable(install_folder, velmoth_vpm::unity_hub::native_editor_layout());
    std::error_code ec;
    // symlink_status does not follow the last link, so a dangling link at the executable's place
    // also counts as installed.
    if (fs::exists(fs::symlink_status(executable, ec))) {
      return std::unexpected(
          install_failure(fmt::format("Unity {} is already installed at {}", version, install_folder.string())));
    }
  }

  const ReleaseContext release{services.client, services.services, services.platform};
  auto download = fetch_windows_download(release, version);
  // Comes before the error test so that a fetch broken off by a cancel ends as cancelled and not
  // as a failed lookup.
  context.check_stop();
  if (!download) return std::unexpected(std::move(download.error()));
  const json::Value* entry = component_entry(*download, component);
  if (entry == nullptr) {
    return std::unexpected(install_failure(fmt::format("Unity {} doesn't offer a {} module for {}", version,
                                                       component.module_id.value_or(""), platform_name())));
  }
  const std::optional<std::string> url_text = string_member(*entry, "url");
  if (!url_text) return std::unexpected(install_failure("download has no URL"));
  std::optional<std::string> integrity = string_member(*entry, "integrity");
  // An empty text is treated like an absent one, so the malformed integrity message is kept for
  // values that hold something.
  if (integrity && integrity->empty()) integrity.reset();
  // A server that sends much more than the release lists is cut off.
  const std::optional<std::uint64_t> listed = listed_size(*entry);
  // Without a listed size the download gets no limit at all, rather than a limit of zero.
  const std::optional<std::uint64_t> size_limit =
      listed ? std::optional<std::uint64_t>(size_limit_for(*listed)) : std::nullopt;

  // Done before the folder is created, so a refused address leaves nothing on disk.
  auto url = check_installer_url(*url_text, services.services.unity_download_host);
  if (!url) return std::unexpected(std::move(url.error()));

  auto folder = DownloadFolder::create(services.temporary_folder);
  if (!folder) return std::unexpected(CommandError::from_error(folder.error()));
  auto installer = folder->claim(download_file_name(version, component, services.placer.download_extension));
  if (!installer) return std::unexpected(CommandError::from_error(installer.error()));

  // From here the folder goes with everything in it however this ends,
  // a cancel (which throws) included.
  auto downloaded = download_with_retry(
      *services.client, *url, *installer, url->hostname(),
      {.status = [&context](const std::string& text) { say_install_progress(context, text); },
       .downloading = [&reporter](std::uint64_t done, std::uint64_t total) { reporter.downloading(done, total); }},
      {*services.downloads, services.clock, context.stop()}, size_limit);
  if (!downloaded) return std::unexpected(std::move(downloaded.error()));

  if (integrity && integrity_is_checked(*integrity)) {
    say_install_progress(context, "Verifying checksum…");
    reporter.phase("verifying");
    auto verified = on_blocking(*services.blocking, "verification",
                                [&] { return verify_installer_digest(*installer, *integrity, context.stop()); });
    // A stopped verification returns success, so this check must throw before that result is read;
    // without it a cancelled run would go on to install an unverified file.
    context.check_stop();
    if (!verified) return std::unexpected(std::move(verified.error()));
  }

  say_install_progress(context, services.placer.unpacks ? "Installing…" : "Installing — see the Unity Setup window…");
  reporter.phase("installing");
  if (services.placer.unpacks) {
    support::log::info(install_target, "Unpacking {} into {}", installer->string(), install_folder.string());
  } else {
    support::log::info(install_target, "Running Unity installer (elevated): {} /D={}", installer->string(),
                       install_folder.string());
  }
  auto code = on_blocking(*services.blocking, "installer", [&] {
    return services.placer.place(Placement{*installer, install_folder, component, context.stop()});
  });
  // The unpacking placer answers 0 when stopped, and without this check a half-placed component
  // would be reported as installed.
  context.check_stop();
  if (!code) return std::unexpected(std::move(code.error()));
  // Both ways of failing are covered: an error means no exit code came, while any code other than
  // 0 is the installer's own report of failure.
  if (*code != 0)
    return std::unexpected(install_failure(fmt::format("{} installer exited with code {}", component.label, *code)));
  say_install_progress(context, fmt::format("{} installed.", component.label));
  return {};
}

// ---- the registry ----

void register_installed_editor(const InstallServices& services, const fs::path& install_folder,
                               std::string_view version) {
  const fs::path executable =
      velmoth_vpm::unity_hub::editor_executable(install_folder, velmoth_vpm::unity_hub::native_editor_layout());
  std::error_code ec;
  // The file on disk decides, not the result of the install: if the editor's executable is
  // missing, nothing is recorded.
  if (!fs::is_regular_file(fs::status(executable, ec))) return;
  auto parsed = velmoth_vpm::version::UnityVersion::parse(version);
  if (!parsed) return;
  const std::string& path = executable.native();
  // The path is stored as text and compared as text below, so one that is not valid UTF-8 is left
  // out of the database.
  if (!support::text::is_valid_utf8(path)) return;

  // Called on the spot so that every failure inside ends in the single warning below. Registration
  // never changes the outcome of the install.
  auto registered = [&]() -> std::expected<void, CommandError> {
    auto database = velmoth_litedb::ProjectDatabase::connect(services.environment_root, services.connect);
    if (!database) return std::unexpected(database_failure(database.error().message));
    for (const env::UnityVersionRecord& record : env::get_unity_installations(database->db)) {
      const auto* stored = record.document.get("Path");
      if (stored == nullptr) continue;
      const auto text = stored->as_string();
      // The same path is already recorded, so the function leaves without adding a second record
      // or saving. The comparison is exact text, with no resolving of links.
      if (text && *text == path) return {};
    }
    if (!executable.is_absolute()) return std::unexpected(install_failure("project path must be absolute"));
    if (auto added = env::add_unity_installation(database->db, path, parsed, false); !added) {
      return std::unexpected(CommandError::from_error(added.error()));
    }
    if (auto saved = database->save(); !saved) return std::unexpected(database_failure(saved.error().message));
    return {};
  }();
  if (!registered) {
    support::log::warn(install_target, "failed to register installed Unity {} in the local database: {}", version,
                       registered.error().text());
  }
}

// ---- the run ----

std::expected<void, CommandError> guard_module_install(const InstallServices& services, std::string_view unity_path) {
  // Owned copies, because the records belong to the database that closes at the end of the block
  // while the guard still needs the paths.
  std::vector<std::string> registered;
  {
    // The database's lock is held only while the records are read.
    auto database = velmoth_litedb::ProjectDatabase::connect(services.environment_root, services.connect);
    if (!database) return std::unexpected(database_failure(database.error().message));
    for (const env::UnityVersionRecord& record : env::get_unity_installations(database->db)) {
      const auto* stored = record.document.get("Path");
      if (const auto* text = stored != nullptr ? stored->as_string() : nullptr) registered.push_back(*text);
    }
  }
  auto guarded = guard_editor_uninstall(unity_path, registered, services.guard);
  if (guarded) return {};
  std::string message = std::move(guarded.error());
  constexpr std::string_view uninstall = "refusing to uninstall";
  // The guard is shared with uninstalling, so its opening words are swapped: "refusing to
  // uninstall: x" becomes "refusing to install modules: x". Messages that begin differently pass
  // unchanged.
  if (message.starts_with(uninstall)) message.replace(0, uninstall.size(), "refusing to install modules");
  return std::unexpected(install_failure(std::move(message)));
}

std::expected<std::monostate, CommandError> install_unity_editor_and_modules(
    const InstallServices& services, const EditorInstallRequest& request, ProgressContext& context,
    const UnityInstallProgressReporter& reporter) {
  // The guard runs only for a request that names an existing editor, and it must pass before
  // anything is downloaded.
  if (request.unity_path) {
    auto guarded =
        on_blocking(*services.blocking, "guard", [&] { return guard_module_install(services, *request.unity_path); });
    context.check_stop();
    if (!guarded) return std::unexpected(std::move(guarded.error()));
  }
  // Holds the earliest failure while later modules are still tried. With three modules of which
  // the second and third fail, the second one's error is returned and the first stays installed.
  std::optional<CommandError> first_failure;
  bool editor_failed = false;
  if (!request.modules_only) {
    const InstallComponent editor{std::nullopt, component_label(std::nullopt)};
    if (auto done =
            install_unity_component(services, request.version, editor, request.install_folder, context, reporter);
        !done) {
      first_failure = std::move(done.error());
      editor_failed = true;
    }
  }
  // Modules need the editor's folder, so a failed editor skips them all. With modules_only set the
  // flag stays false and they go ahead.
  if (!editor_failed) {
    for (const std::string& id : request.modules) {
      const InstallComponent module{id, component_label(id)};
      auto done = install_unity_component(services, request.version, module, request.install_folder, context, reporter);
      if (!done && !first_failure) first_failure = std::move(done.error());
    }
  }
  // The done phase is reported only when every component succeeded; otherwise the returned error
  // ends the run.
  if (!first_failure) reporter.phase("done");
  // Runs even after a failure, so an editor that was refused as already installed can still gain
  // its missing record.
  if (!request.modules_only) {
    const auto registered = on_blocking(*services.blocking, "registry", [&]() -> std::expected<void, CommandError> {
      register_installed_editor(services, request.install_folder, request.version);
      return {};
    });
    (void)registered;  // its failures are logged where they happen
  }
  context.check_stop();
  // Sent despite a failure, since some components may have been placed before or after it; without
  // an app there is nobody to tell.
  if (const auto& app = context.window().app()) {
    const auto sent = emit_unity_modules_changed_event(*app, request.version);
    (void)sent;  // a page that did not hear it reloads on its next visit
  }
  if (first_failure) return std::unexpected(std::move(*first_failure));
  return std::monostate{};
}

}  // namespace orvandel::commands::unity_versions
