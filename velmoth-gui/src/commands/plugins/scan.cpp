/*
 * Finds files by extension below a folder and returns them as JSON. scan_files checks the grant,
 * the picked folder and the extension list, then runs scan_folder on the blocking pool. That
 * starts a recursive walk in which each folder is opened relative to its parent's descriptor and
 * all levels append to one shared list, whose size also serves as the stop signal. Folders and
 * entries that cannot be read are skipped, so a partial list is not reported as an error.
 */
#include <orvandel/commands/plugins/scan.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/url/percent_encoding.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/plugins/access.hpp>

namespace orvandel::commands::plugins {

namespace fs = std::filesystem;
namespace json = support::json;
using velmoth_vpm::io::DefaultEnvironmentIo;

namespace scan_steps {

// Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61). Bytes outside A to Z, including those of
// UTF-8 sequences, stay as they are.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
  return out;
}

bool is_skipped_folder(std::string_view name) {
  if (name.starts_with('.')) return true;
  // Compared with the lowered name, so entries must be in lower case. The whole name has to match:
  // "Library" is skipped, "Library2" is not.
  static constexpr std::array<std::string_view, 6> skipped = {"obj",     "temp",         "logs",
                                                              "library", "node_modules", "packagecache"};
  const std::string lowered = lower_ascii(name);
  for (std::string_view s : skipped) {
    if (lowered == s) return true;
  }
  return false;
}

bool has_extension(std::string_view name, const std::vector<std::string>& extensions) {
  const std::string lowered = lower_ascii(name);
  for (const std::string& extension : extensions) {
    // The name must be longer than the extension so that there is a character in front to test.
    // For "scene.unity" and "unity" that is index 11 - 5 - 1 = 5, the dot.
    if (lowered.size() > extension.size() && lowered.ends_with(extension) &&
        lowered[lowered.size() - extension.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

std::int64_t milliseconds(const timespec& time) {
  if (time.tv_sec < 0) return 0;
  // Widened before multiplying, so a narrow time_t cannot overflow. 1 s and 250,000,000 ns give
  // 1250.
  return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
}

// openat is variadic, so its address does not fit FolderOpener; this wrapper has the exact
// signature.
int open_folder_at(int parent, const char* name, int flags) { return ::openat(parent, name, flags); }

// closedir also closes the descriptor the stream was made from, so one owner releases both on
// every return.
struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// `follow` for the root only: below it a link is never entered, also when
// one takes the place of a folder between the look and the opening.
struct Walk {
  const std::vector<std::string>& extensions;
  std::vector<PluginFileEntry>& results;
  FolderOpener open_folder;
};

// Opening goes by parent and name, while the folder path only builds the reported texts. One
// descriptor stays open for each level, so a depth of 12 holds at most 13 at once.
void walk(const Walk& w, int parent, const char* name, bool follow, const fs::path& folder, std::uint32_t depth) {
  std::vector<PluginFileEntry>& results = w.results;
  if (results.size() >= largest_scan) return;
  // O_DIRECTORY makes the opening fail for anything but a folder, and O_NOFOLLOW for a link as the
  // last name.
  const int fd = w.open_folder(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) return;
  // From here on the stream owns the descriptor; only when fdopendir fails must it be closed by
  // hand.
  const std::unique_ptr<DIR, DirCloser> listing(::fdopendir(fd));
  if (!listing) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(listing.get())) {
    // Asked again for each entry, since a sub-folder's walk may have filled the shared list.
    if (results.size() >= largest_scan) return;
    const std::string_view entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    // The listing tells most entries' types: only the files that match and
    // the entries of a type it does not tell are looked at.
    unsigned char type = entry->d_type;
    struct stat st {};
    bool looked = false;
    if (type == DT_UNKNOWN) {
      if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      // Brings the mode into the same codes as d_type, so the checks below serve both sources.
      type = IFTODT(st.st_mode);
      looked = true;
    }
    if (type == DT_LNK) continue;
    if (type == DT_DIR) {
      // At depth 0 the folder's own files are still listed; a depth of 1 adds its direct
      // sub-folders. The skip list is applied here, so it never rejects the root itself.
      if (depth == 0 || is_skipped_folder(entry_name)) continue;
      // Opened without following links: one that took the folder's place
      // since the listing is not entered.
      walk(w, fd, entry->d_name, false, folder / entry_name, depth - 1);
      continue;
    }
    if (!has_extension(entry_name, w.extensions)) continue;
    if (!looked) {
      if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      // Replaced since the listing: a link or a folder is no file.
      if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode)) continue;
    }
    results.push_back(PluginFileEntry{.path = support::url::utf8_lossy((folder / entry_name).native()),
                                      .name = support::url::utf8_lossy(entry_name),
                                      .size = static_cast<std::uint64_t>(st.st_size),
                                      .modified = milliseconds(st.st_mtim)});
  }
}

CommandResult scan_files(Invocation& in, support::tasks::Pool& blocking) {
  auto io = managed_state<DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto id = in.args.required_string("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto root = in.args.required_string("root");
  if (!root) return std::unexpected(std::move(root.error()));
  auto given = in.args.required_string_list("extensions");
  if (!given) return std::unexpected(std::move(given.error()));
  auto max_depth = in.args.required_u32("maxDepth");
  if (!max_depth) return std::unexpected(std::move(max_depth.error()));
  if (auto granted = require_permission(**io, *id, "files:read"); !granted) {
    return std::unexpected(std::move(granted.error()));
  }
  if (!in_picked_folders(**io, *id, *root)) {
    return std::unexpected(CommandError::unrecoverable_message("that folder wasn't picked for this plugin"));
  }
  // has_extension lowers only the file name, so the extensions must be normalised before the walk.
  // The emptiness check follows, to cover lists with nothing usable left.
  const std::vector<std::string> extensions = normalize_extension_filter(*given);
  if (extensions.empty()) {
    return std::unexpected(CommandError::unrecoverable_message("give at least one file extension"));
  }
  // A larger request is cut without an error: 100 becomes 12.
  const std::uint32_t depth = std::min(*max_depth, deepest_scan);
  auto found = support::tasks::run_blocking(blocking, [&] {
    std::vector<PluginFileEntry> results;
    scan_folder(fs::path(*root), extensions, depth, results);
    return results;
  });
  if (!found) {
    return std::unexpected(
        CommandError::unrecoverable_message(fmt::format("scan failed: {}", found.error().to_string())));
  }
  json::Array out;
  out.reserve(found->size());
  for (const PluginFileEntry& entry : *found) out.push_back(entry.to_json());
  return json::Value(std::move(out));
}

}  // namespace scan_steps

// JSON numbers are doubles here, exact for whole numbers up to 2^53.
json::Value PluginFileEntry::to_json() const {
  json::Object out;
  (void)out.insert("path", json::Value(path));
  (void)out.insert("name", json::Value(name));
  (void)out.insert("size", json::Value(static_cast<double>(size)));
  (void)out.insert("modified", json::Value(static_cast<double>(modified)));
  return json::Value(std::move(out));
}

void scan_folder(const fs::path& folder, const std::vector<std::string>& extensions, std::uint32_t depth,
                 std::vector<PluginFileEntry>& results, FolderOpener open_folder) {
  // c_str() would end at the NUL and open a different folder from the one named.
  if (folder.native().find('\0') != std::string::npos) return;
  const scan_steps::Walk w{extensions, results, open_folder != nullptr ? open_folder : &scan_steps::open_folder_at};
  // AT_FDCWD makes a relative folder start at the current directory; an absolute one ignores it.
  scan_steps::walk(w, AT_FDCWD, folder.c_str(), true, folder, depth);
}

void define_scan_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking) {
  (void)dispatcher.define("plugin_scan_files",
                          [&blocking](Invocation& in) { return scan_steps::scan_files(in, blocking); });
}

}  // namespace orvandel::commands::plugins
