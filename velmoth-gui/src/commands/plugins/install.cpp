#include <orvandel/commands/plugins/install.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/crypto/digest.hpp>
#include <support/log/log.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/io/file_system.hpp>

#include <orvandel/commands/plugins/access.hpp>
#include <orvandel/commands/plugins/backups.hpp>
#include <orvandel/commands/plugins/storage.hpp>
#include <orvandel/commands/plugins/write_hold.hpp>

namespace orvandel::commands::plugins {

namespace fs = std::filesystem;
using support::error::IoError;

namespace {

CommandError io_failure(const std::error_code& ec) {
  return CommandError::from_error(IoError::from_code(ec, ec.message()));
}

std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// Makes `<folder>/<prefix><stamp>` exclusively; a random suffix follows the
// stamp while the name is taken.
std::expected<fs::path, CommandError> make_hidden_folder(const fs::path& folder, std::string_view prefix,
                                                         std::uint64_t stamp) {
  std::mt19937_64 random(std::random_device{}());
  std::string name = fmt::format("{}{}", prefix, stamp);
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path path = folder / name;
    if (::mkdir(path.c_str(), 0755) == 0) return path;
    if (errno != EEXIST) return std::unexpected(io_failure(std::error_code(errno, std::generic_category())));
    name = fmt::format("{}{}-{:08x}", prefix, stamp, static_cast<std::uint32_t>(random()));
  }
  return std::unexpected(io_failure(std::make_error_code(std::errc::file_exists)));
}

void remove_quietly(const fs::path& path) { (void)velmoth_vpm::io::remove_dir_all(path); }

bool exists_here(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

bool is_plain_file(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  return !ec && fs::exists(status) && !fs::is_directory(status) && !fs::is_symlink(status);
}

bool ends_with_zip(std::string_view text) {
  constexpr std::string_view suffix = ".zip";
  if (text.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = text[text.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// Whether `inner` is `outer` or lies in it, both resolved through the file
// system; false when either cannot be resolved.
bool lies_in(const fs::path& inner, const fs::path& outer) {
  std::error_code ec;
  const fs::path a = fs::canonical(inner, ec);
  if (ec) return false;
  const fs::path b = fs::canonical(outer, ec);
  if (ec) return false;
  auto ai = a.begin();
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
    if (ai == a.end() || *ai != *bi) return false;
  }
  return true;
}

std::expected<fs::path, CommandError> find_plugin_folder(const fs::path& staging) {
  if (is_plain_file(staging / manifest_file_name)) return staging;
  const std::string message = fmt::format("no {} found in the zip", manifest_file_name);
  std::error_code ec;
  fs::directory_iterator listing(staging, ec);
  if (ec) return std::unexpected(CommandError::unrecoverable_message(message));
  std::vector<fs::path> folders;
  while (auto sub = utils::next_real_subdirectory(listing)) folders.push_back(std::move(*sub));
  if (folders.size() != 1 || !is_plain_file(folders.front() / manifest_file_name)) {
    return std::unexpected(CommandError::unrecoverable_message(message));
  }
  return folders.front();
}

// Feeds the tree of `folder` to `digest` as the copy takes it: regular
// files and real folders, in name order, each by its kind, name and (for a
// file) its size and content; links and other entries count for nothing.
std::expected<void, IoError> digest_tree(const fs::path& folder, support::crypto::Digest& digest) {
  std::error_code ec;
  std::vector<std::pair<std::string, fs::path>> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    entries.emplace_back(it->path().filename().native(), it->path());
  }
  if (ec) return std::unexpected(IoError::from_code(ec, ec.message()));
  std::sort(entries.begin(), entries.end());
  const auto field = [&digest](std::string_view text) {
    digest.update(fmt::format("{}:", text.size()));
    digest.update(text);
  };
  for (const auto& [name, path] : entries) {
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec) return std::unexpected(IoError::from_code(ec, ec.message()));
    if (fs::is_directory(status)) {
      field("folder");
      field(name);
      if (auto inner = digest_tree(path, digest); !inner) return inner;
      field("end");
    } else if (fs::is_regular_file(status)) {
      auto content = support::crypto::file_digest(support::crypto::DigestAlgorithm::Sha256, path);
      if (!content) return std::unexpected(std::move(content.error()));
      field("file");
      field(name);
      field(*content);
    }
  }
  return {};
}

// The hidden folders of one run, the installed version and its saved data
// moved aside, and its state entry as it was. On every way out short of
// success (a throw included) the installed version is put back when it is
// not in place, its data file too, its state entry is saved back once the
// run changed it, and the run's own hidden folders are removed.
class RunFolders {
 public:
  RunFolders() = default;
  RunFolders(const RunFolders&) = delete;
  RunFolders& operator=(const RunFolders&) = delete;
  ~RunFolders() {
    if (aside && exists_here(*aside)) {
      if (!exists_here(destination)) (void)velmoth_vpm::io::rename_no_replace(*aside, destination);
      if (exists_here(*aside)) remove_quietly(*aside);
    }
    if (backups_aside && !done && !exists_here(backups_aside->second)) {
      (void)velmoth_vpm::io::rename_no_replace(backups_aside->first, backups_aside->second);
    }
    if (data_aside) {
      if (done) {
        std::error_code ec;
        if (!fs::remove(data_aside->first, ec) && ec) {
          support::log::warn(plugins_target, "failed to remove the replaced plugin's data {}: {}",
                             data_aside->first.string(), ec.message());
        }
      } else if (!exists_here(data_aside->second)) {
        (void)velmoth_vpm::io::rename_no_replace(data_aside->first, data_aside->second);
      }
    }
    if (!done && put_back_state) put_back_state();
    if (installing) remove_quietly(*installing);
    if (staging) remove_quietly(*staging);
  }

  std::optional<fs::path> staging;
  std::optional<fs::path> installing;
  std::optional<fs::path> aside;
  fs::path destination;
  /// The replaced plugin's data file moved aside, and where it was.
  std::optional<std::pair<fs::path, fs::path>> data_aside;
  /// Its backups folder moved aside, and where it was.
  std::optional<std::pair<fs::path, fs::path>> backups_aside;
  /// Saves the entry the state held before this run.
  std::function<void()> put_back_state;
  bool done = false;
};

std::expected<void, CommandError> move_folder(const InstallOptions& options, const fs::path& from, const fs::path& to) {
  auto moved = options.move ? options.move(from, to) : velmoth_vpm::io::rename_no_replace(from, to);
  if (!moved) return std::unexpected(CommandError::from_error(moved.error()));
  return {};
}

// The installed plugin of `id`, when its folder exists.
std::optional<InstalledVersion> installed_version(const fs::path& plugins, const std::string& id) {
  const fs::path folder = plugins / id;
  if (!exists_here(folder)) return std::nullopt;
  auto manifest = read_manifest(folder);
  if (!manifest) return InstalledVersion{.name = id};
  return InstalledVersion{.name = std::move(manifest->name),
                          .version = std::move(manifest->version),
                          .author = std::move(manifest->author),
                          .readable = true};
}

bool same_maker(const InstalledVersion& installed, const PluginManifest& manifest) {
  return installed.readable && installed.name == manifest.name && installed.author == manifest.author;
}

// The state entry of a new or reinstalled plugin: off, nothing granted, its
// picked folders and approved programs kept only when `keep`. The entry as
// it was is saved back when the run fails after this.
std::expected<void, CommandError> record_disabled(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                  const std::string& id, bool keep, RunFolders& run,
                                                  const InstallOptions& options) {
  LoadedPluginState state = load_state(io);
  std::optional<PluginStateEntry> previous;
  if (auto found = state.entries.find(id); found != state.entries.end()) previous = found->second;
  PluginStateEntry& entry = state.entries[id];
  entry.enabled = false;
  entry.granted.clear();
  if (!keep) {
    entry.folders.clear();
    entry.apps.clear();
  }
  if (auto saved = options.save(io, state); !saved) return std::unexpected(std::move(saved.error()));
  run.put_back_state = [&io, &options, id, previous = std::move(previous)] {
    LoadedPluginState again = load_state(io);
    if (previous) {
      again.entries[id] = *previous;
    } else {
      again.entries.erase(id);
    }
    if (auto saved = options.save(io, again); !saved) {
      support::log::warn(plugins_target, "failed to put back the state of plugin {}", id);
    }
  };
  return {};
}

// Moves the plugin's saved data and its file backups out of its reach,
// once no write of the plugin is in flight (the state already says it is
// off, so no new one starts). The data is removed once the new version is
// in place; the backups, copies of the user's own files, stay under a
// hidden name no plugin id can take. Both are put back when the run fails.
std::expected<void, CommandError> set_data_aside(const velmoth_vpm::io::DefaultEnvironmentIo& io, const std::string& id,
                                                 std::uint64_t stamp, RunFolders& run) {
  wait_for_plugin_writes(id);
  if (auto backups = backups_dir(id); backups && exists_here(*backups)) {
    const fs::path aside = backups->parent_path() / fmt::format(".{}.replaced-{}", id, stamp);
    if (auto moved = velmoth_vpm::io::rename_no_replace(*backups, aside); !moved) {
      return std::unexpected(CommandError::from_error(moved.error()));
    }
    run.backups_aside = std::pair{aside, *backups};
  }
  const fs::path folder = io.resolve(fs::path(plugin_data_relative_path));
  const fs::path data = folder / (id + ".json");
  if (!exists_here(data)) return {};
  const fs::path aside = folder / fmt::format(".{}.json.replaced-{}", id, stamp);
  if (auto moved = velmoth_vpm::io::rename_no_replace(data, aside); !moved) {
    return std::unexpected(CommandError::from_error(moved.error()));
  }
  run.data_aside = std::pair{aside, data};
  return {};
}

// The plugin folder of `source` with its manifest: the folder itself, or
// the archive unpacked into the run's staging folder.
std::expected<std::pair<fs::path, PluginManifest>, CommandError> read_source(const fs::path& plugins,
                                                                             const fs::path& source,
                                                                             std::uint64_t stamp, RunFolders& run,
                                                                             const InstallOptions& options) {
  fs::path plugin;
  std::error_code ec;
  if (fs::is_directory(fs::status(source, ec))) {
    // A source holding the plugins folder would be copied into itself.
    if (lies_in(plugins, source)) {
      return std::unexpected(CommandError::unrecoverable_message("the plugins folder can't be installed as a plugin"));
    }
    plugin = source;
  } else if (ends_with_zip(source.native())) {
    auto made = make_hidden_folder(plugins, ".staging-", stamp);
    if (!made) return std::unexpected(std::move(made.error()));
    run.staging = *made;
    if (auto capped = utils::check_archive_caps(source, options.caps); !capped) {
      return std::unexpected(std::move(capped.error()));
    }
    if (auto unpacked = utils::extract_zip_to_folder(source, *run.staging); !unpacked) {
      return std::unexpected(std::move(unpacked.error()));
    }
    auto found = find_plugin_folder(*run.staging);
    if (!found) return std::unexpected(std::move(found.error()));
    plugin = std::move(*found);
  } else {
    return std::unexpected(CommandError::unrecoverable_message("choose a plugin folder or a .zip file"));
  }
  auto manifest = read_manifest(plugin);
  if (!manifest) return std::unexpected(CommandError::unrecoverable_message(std::move(manifest.error())));
  return std::pair{std::move(plugin), std::move(*manifest)};
}

std::expected<PluginManifest, CommandError> install_from(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                         const fs::path& plugins, const fs::path& source,
                                                         std::uint64_t stamp, RunFolders& run,
                                                         std::optional<bool> keep_given,
                                                         const std::optional<InspectedPlugin>& expected,
                                                         const InstallOptions& options) {
  auto read = read_source(plugins, source, stamp, run, options);
  if (!read) return std::unexpected(std::move(read.error()));
  const fs::path plugin = std::move(read->first);
  PluginManifest manifest = std::move(read->second);
  if (expected && expected->id != manifest.id) {
    return std::unexpected(CommandError::unrecoverable_message(std::string(changed_since_read)));
  }
  // What the user gave the version it replaces passes to this one only when
  // it comes from the same maker, or when the user agreed.
  const std::optional<InstalledVersion> replaced = installed_version(plugins, manifest.id);
  const bool keep = replaced && keep_given.value_or(same_maker(*replaced, manifest));

  auto installing = make_hidden_folder(plugins, ".installing-", stamp);
  if (!installing) return std::unexpected(std::move(installing.error()));
  run.installing = *installing;
  if (auto copied = utils::copy_source_folder(plugin, *run.installing, options.copy_file); !copied) {
    return std::unexpected(CommandError::from_error(copied.error()));
  }
  // What goes into place is this copy: it must be what the user was shown.
  if (expected) {
    auto digest = plugin_digest(*run.installing);
    if (!digest) return std::unexpected(CommandError::from_error(digest.error()));
    if (*digest != expected->digest) {
      return std::unexpected(CommandError::unrecoverable_message(std::string(changed_since_read)));
    }
  }
  if (auto saved = record_disabled(io, manifest.id, keep, run, options); !saved)
    return std::unexpected(std::move(saved.error()));
  if (!keep) {
    if (auto moved = set_data_aside(io, manifest.id, stamp, run); !moved)
      return std::unexpected(std::move(moved.error()));
  }

  run.destination = plugins / manifest.id;
  if (exists_here(run.destination)) {
    const fs::path aside(run.installing->native() + "-previous");
    if (auto moved = move_folder(options, run.destination, aside); !moved)
      return std::unexpected(std::move(moved.error()));
    run.aside = aside;
  }
  if (auto moved = move_folder(options, *run.installing, run.destination); !moved) {
    return std::unexpected(std::move(moved.error()));
  }
  if (run.aside) {
    if (auto removed = velmoth_vpm::io::remove_dir_all(*run.aside); !removed) {
      support::log::warn(plugins_target, "failed to remove the replaced plugin {}: {}", run.aside->string(),
                         removed.error().message);
    }
    run.aside.reset();
  }
  run.done = true;
  if (run.backups_aside) {
    support::log::info(plugins_target, "kept the file backups of the replaced plugin {} in {}", manifest.id,
                       run.backups_aside->first.string());
  }
  support::log::info(plugins_target, "installed plugin {} {}", manifest.id, manifest.version);
  return manifest;
}

}  // namespace

std::expected<std::string, IoError> plugin_digest(const fs::path& folder) {
  support::crypto::Digest digest(support::crypto::DigestAlgorithm::Sha256);
  if (auto fed = digest_tree(folder, digest); !fed) return std::unexpected(std::move(fed.error()));
  return support::crypto::to_hex(digest.finish());
}

std::expected<PluginManifest, CommandError> install_plugin(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                           const fs::path& source, std::optional<bool> keep,
                                                           const std::optional<InspectedPlugin>& expected,
                                                           const InstallOptions& options) {
  const PluginStateGuard guard = lock_state();
  const fs::path plugins = io.root() / plugins_relative_path;
  std::error_code ec;
  fs::create_directories(plugins, ec);
  if (ec) return std::unexpected(io_failure(ec));
  const std::uint64_t stamp = now_ms();
  RunFolders run;
  return install_from(io, plugins, source, stamp, run, keep, expected, options);
}

std::expected<InspectedSource, CommandError> inspect_source(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                            const fs::path& source, const InstallOptions& options) {
  const fs::path plugins = io.root() / plugins_relative_path;
  std::error_code ec;
  fs::create_directories(plugins, ec);
  if (ec) return std::unexpected(io_failure(ec));
  RunFolders run;
  auto read = read_source(plugins, source, now_ms(), run, options);
  if (!read) return std::unexpected(std::move(read.error()));
  auto digest = plugin_digest(read->first);
  if (!digest) return std::unexpected(CommandError::from_error(digest.error()));
  InspectedSource out{
      .manifest = std::move(read->second), .digest = std::move(*digest), .replaces = std::nullopt, .same_maker = false};
  out.replaces = installed_version(plugins, out.manifest.id);
  out.same_maker = out.replaces && same_maker(*out.replaces, out.manifest);
  return out;
}

support::json::Value InspectedSource::to_json() const {
  namespace json = support::json;
  const auto text = [](const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(); };
  json::Object out;
  (void)out.insert("manifest", manifest.serialize());
  (void)out.insert("digest", json::Value(digest));
  if (replaces) {
    json::Object installed;
    (void)installed.insert("name", json::Value(replaces->name));
    (void)installed.insert("version", text(replaces->version));
    (void)installed.insert("author", text(replaces->author));
    (void)installed.insert("same_maker", json::Value(same_maker));
    (void)out.insert("replaces", json::Value(std::move(installed)));
  } else {
    (void)out.insert("replaces", json::Value());
  }
  return json::Value(std::move(out));
}

}  // namespace orvandel::commands::plugins
