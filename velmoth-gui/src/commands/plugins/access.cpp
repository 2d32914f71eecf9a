/*
 * Builds plugin rows from a folder on disk, its manifest and its entry in the state file, and
 * answers permission questions from them. `plugin_row` joins the three, and both `list_installed`
 * and `find_enabled` go through it, so a listed plugin and a looked-up one follow the same rules.
 * `require_permission` tests the grants of such a row, and `granted_environment` puts that test
 * between a command and the environment. `in_picked_folders` reads the state by itself and checks
 * no grant, so a caller has to do that separately. The remaining functions tidy text and names for
 * other plugin commands.
 */
#include <orvandel/commands/plugins/access.hpp>

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <support/url/percent_encoding.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/plugins/state.hpp>

namespace orvandel::commands::plugins {

namespace fs = std::filesystem;
namespace io = velmoth_vpm::io;
namespace json = support::json;

namespace {

json::Value grant_text_list(const std::vector<std::string>& texts) {
  json::Array out;
  out.reserve(texts.size());
  for (const std::string& text : texts) out.push_back(json::Value(text));
  return json::Value(std::move(out));
}

// A row with an error carries no manifest and stays disabled without grants, so `find_enabled`
// never returns it, whatever the state file holds for that folder.
InstalledPlugin error_row(std::string folder, std::string error) {
  return InstalledPlugin{.folder = std::move(folder),
                         .manifest = std::nullopt,
                         .error = std::move(error),
                         .enabled = false,
                         .granted = {}};
}

// `path` resolved through the file system (links followed, "." and ".."
// gone); none when it does not resolve.
std::optional<fs::path> canonical_of(const fs::path& path) {
  std::error_code ec;
  // `fs::canonical` needs the whole path to exist, so a file that is yet to be created gives none
  // here.
  fs::path out = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return out;
}

// Both paths must be canonical already, as ".." is compared like any other name. Going by
// components keeps "/a/bc" out of "/a/b", which a comparison of text prefixes would let in; "/a/b"
// itself and "/a/b/c" both count as within "/a/b".
bool is_within(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// Independent of the locale; bytes of non-ASCII characters pass through unchanged.
char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool has_exe_extension(std::string_view name) {
  // The last dot decides: "Tool.EXE" passes, "tool.exe.bak" does not. A name whose one dot comes
  // first, such as ".exe", is a hidden file without an extension.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return false;
  const std::string_view extension = name.substr(dot + 1);
  if (extension.size() != 3) return false;
  return lower_ascii(extension[0]) == 'e' && lower_ascii(extension[1]) == 'x' && lower_ascii(extension[2]) == 'e';
}

}  // namespace

json::Value InstalledPlugin::to_json() const {
  json::Object o;
  o.insert("folder", json::Value(folder));
  // Each key is written in every row, so a reader meets null and not a missing key.
  o.insert("manifest", manifest ? manifest->serialize() : json::Value());
  o.insert("error", error ? json::Value(*error) : json::Value());
  o.insert("enabled", json::Value(enabled));
  o.insert("granted", grant_text_list(granted));
  return json::Value(std::move(o));
}

// The row of the plugin folder `path` named `folder`, with the effective
// grants of its entry in `state`.
static InstalledPlugin plugin_row(const fs::path& path, std::string folder, const PluginStateMap& state) {
  auto manifest = read_manifest(path);
  if (!manifest) return error_row(std::move(folder), std::move(manifest).error());
  // State entries are looked up by folder name, so a folder may not carry the id of another
  // plugin.
  if (manifest->id != folder) {
    // The message is made before `folder` is moved into the row, since it quotes the name.
    std::string error = fmt::format("folder name \"{}\" doesn't match plugin id \"{}\"", folder, manifest->id);
    return error_row(std::move(folder), std::move(error));
  }
  InstalledPlugin row{.folder = std::move(folder), .manifest = std::move(*manifest)};
  // `folder` has been moved from by now, so the lookup uses the row's own copy. A plugin without a
  // state entry stays disabled and has no grants.
  if (auto found = state.find(row.folder); found != state.end()) {
    row.enabled = found->second.enabled;
    const std::vector<std::string>& asked = row.manifest->permissions;
    for (const std::string& grant : found->second.granted) {
      // A stored grant counts while the manifest still asks for it: with "library" and "launch"
      // stored and a manifest that now asks for "launch" alone, the row holds just "launch". The
      // stored entry itself is not changed.
      if (std::find(asked.begin(), asked.end(), grant) != asked.end()) row.granted.push_back(grant);
    }
  }
  return row;
}

std::vector<InstalledPlugin> list_installed(const io::DefaultEnvironmentIo& io) {
  const PluginStateMap state = load_state(io).entries;
  std::vector<InstalledPlugin> rows;
  std::error_code ec;
  fs::directory_iterator listing(io.resolve(fs::path(plugins_relative_path)), ec);
  // A plugins folder that is missing or cannot be opened gives an empty list, not an error.
  if (ec) return rows;
  for (const fs::directory_iterator end; listing != end; listing.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *listing;
    std::error_code status_ec;
    // The status of the entry itself is read, so a link to a folder shows as a link and is passed
    // over. The separate error code lets one unreadable entry be skipped without ending the
    // listing.
    const fs::file_status status = entry.symlink_status(status_ec);
    if (status_ec || status.type() != fs::file_type::directory) continue;
    std::string folder = support::url::utf8_lossy(entry.path().filename().native());
    if (folder.empty() || folder.front() == '.') continue;

    rows.push_back(plugin_row(entry.path(), std::move(folder), state));
  }
  // Names compare by bytes, so "Zed" comes before "alpha". Two folder names with different invalid
  // bytes can become the same text; the stable sort leaves those in listing order.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const InstalledPlugin& a, const InstalledPlugin& b) { return a.folder < b.folder; });
  return rows;
}

std::optional<InstalledPlugin> find_enabled(const io::DefaultEnvironmentIo& io, std::string_view id) {
  // A plain name is the row of that one folder, so only its manifest is
  // read; any other text (a separator, a replacement character that a
  // folder name of invalid bytes also shows) is matched against the list.
  constexpr std::string_view replacement = "\xEF\xBF\xBD";
  // The id is joined to the plugins folder below, where a leading "/" would replace the whole path
  // and a separator could lead out of the folder. A leading "." is kept off the direct way because
  // `list_installed` skips such folders too.
  const bool plain = !id.empty() && id.front() != '.' &&
                     id.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos &&
                     id.find(replacement) == std::string_view::npos;
  if (!plain) {
    for (InstalledPlugin& row : list_installed(io)) {
      if (row.folder == id && row.enabled && row.manifest) return std::move(row);
    }
    return std::nullopt;
  }
  const fs::path path = io.resolve(fs::path(plugins_relative_path)) / std::string(id);
  std::error_code ec;
  // The same test as in `list_installed`: a link to a folder is no plugin, and a name that does
  // not exist ends here as well.
  if (fs::symlink_status(path, ec).type() != fs::file_type::directory || ec) return std::nullopt;
  InstalledPlugin row = plugin_row(path, std::string(id), load_state(io).entries);
  if (row.enabled && row.manifest) return row;
  return std::nullopt;
}

std::expected<InstalledPlugin, CommandError> require_permission(const io::DefaultEnvironmentIo& io, std::string_view id,
                                                                std::string_view permission) {
  std::optional<InstalledPlugin> row = find_enabled(io, id);
  if (!row) return std::unexpected(CommandError::unrecoverable_message("plugin is not installed or not enabled"));
  // The row's grants are already narrowed to what the manifest asks for, so a permission dropped
  // from the manifest is refused even while it is still stored.
  if (std::find(row->granted.begin(), row->granted.end(), permission) != row->granted.end()) return std::move(*row);
  return std::unexpected(
      CommandError::unrecoverable_message(fmt::format("plugin \"{}\" was not granted \"{}\"", id, permission)));
}

std::expected<const io::DefaultEnvironmentIo*, CommandFailure> granted_environment(Invocation& in, std::string_view id,
                                                                                   std::string_view permission) {
  auto environment = managed_state<io::DefaultEnvironmentIo>(in, "io");
  if (!environment) return std::unexpected(std::move(environment.error()));
  if (auto checked = require_permission(**environment, id, permission); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  // The pointer leads to the managed environment; the caller does not own it.
  return *environment;
}

bool in_picked_folders(const io::DefaultEnvironmentIo& io, std::string_view id, std::string_view path) {
  // System calls end a path at its first NUL, so the path tested would differ from the text given.
  if (path.find('\0') != std::string_view::npos) return false;
  // Links are resolved before the comparison, so a link inside a picked folder that leads
  // elsewhere counts by its target.
  const std::optional<fs::path> target = canonical_of(fs::path(std::string(path)));
  if (!target) return false;
  const PluginStateMap state = load_state(io).entries;
  const auto found = state.find(id);
  if (found == state.end()) return false;
  for (const std::string& folder : found->second.folders) {
    if (folder.find('\0') != std::string::npos) continue;
    const std::optional<fs::path> picked = canonical_of(fs::path(folder));
    if (picked && is_within(*target, *picked)) return true;
  }
  return false;
}

std::vector<std::string> normalize_extension_filter(const std::vector<std::string>& extensions) {
  std::vector<std::string> out;
  for (const std::string& given : extensions) {
    // Leading dots go and letters are lowered, so "..TXT" becomes "txt". A text that is empty or
    // all dots is dropped here.
    const std::size_t start = given.find_first_not_of('.');
    if (start == std::string::npos) continue;
    std::string extension = given.substr(start);
    bool plain = true;
    for (char& c : extension) {
      c = lower_ascii(c);
      // One other character drops the whole text: "tar.gz" fails on its inner dot, and "*" fails
      // too.
      plain = plain && is_ascii_alnum(c);
    }
    if (plain) out.push_back(std::move(extension));
  }
  return out;
}

// The iterator belongs to the caller and keeps the position between calls, so repeated calls walk
// the folder once. The name alone decides; the entry's type is not looked at.
std::optional<std::string> next_exe_path(fs::directory_iterator& listing) {
  std::error_code ec;
  for (const fs::directory_iterator end; listing != end; listing.increment(ec)) {
    if (ec) return std::nullopt;
    const fs::path& path = listing->path();
    if (has_exe_extension(path.filename().native())) {
      // The text is copied before the iterator moves on, because `path` refers to its current
      // entry. Moving past the match keeps the next call from finding it again.
      std::string found = support::url::utf8_lossy(path.native());
      listing.increment(ec);
      return found;
    }
  }
  return std::nullopt;
}

std::string plugin_text(std::string_view text) {
  std::size_t at = 0;
  for (std::size_t chars = 0; at < text.size(); ++at) {
    // A character starts at every byte but the continuation bytes 10xxxxxx.
    if ((static_cast<unsigned char>(text[at]) & 0xC0U) != 0x80U && chars++ == plugin_text_chars) break;
  }
  // The loop ran to the end, so the text has at most 200 characters and is returned whole.
  if (at >= text.size()) return std::string(text);
  return std::string(text.substr(0, at)) + "\u2026";
}

}  // namespace orvandel::commands::plugins
