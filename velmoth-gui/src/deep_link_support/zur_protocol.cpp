/*
 * Registers the running program as the desktop's handler for its link scheme, and removes that
 * registration. Two files are involved: a desktop entry that says how to start the program, and
 * the user's mimeapps.list, which names the entry as the default. The text functions work on
 * strings alone, while the functions ending in `_at` do the reading and writing for given paths.
 * The outer functions find the real paths and log failures. The list belongs to the user and to
 * other programs too, so edits leave unrelated lines in place.
 */
#include <orvandel/deep_link_support/zur_protocol.hpp>

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <vector>

#include <support/log/log.hpp>
#include <velmoth_vpm/io/file_system.hpp>

#include <orvandel/deep_link_support/deep_link_support.hpp>

namespace orvandel::deep_link_support {

namespace fs = std::filesystem;
using support::error::ErrorKind;
using support::error::IoError;

namespace {

constexpr std::string_view kDefaultsGroup = "[Default Applications]";

// HOME wins over the password database, but only as an absolute path; an unset, empty or relative
// value falls through. The `passwd` record is static storage that a later call may overwrite, so
// its folder is copied into a path at once.
std::expected<fs::path, IoError> home() {
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') return fs::path(h);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') return fs::path(pw->pw_dir);
  return std::unexpected(IoError(ErrorKind::NotFound, "Failed to get home directory"));
}

// A relative or empty value counts as unset, as the XDG base directory rules ask.
std::expected<fs::path, IoError> xdg_folder(const char* variable, std::string_view fallback) {
  if (const char* v = std::getenv(variable); v && v[0] == '/') return fs::path(v);
  auto h = home();
  if (!h) return std::unexpected(h.error());
  return *h / fallback;
}

// The views point into `text`, which must outlive them. A final newline yields no extra empty
// line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    if (nl == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    lines.push_back(text.substr(0, nl));
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// Carriage return is trimmed as well, so lines with Windows endings still match group names and
// keys.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool is_group_header(std::string_view line) { return trim(line).starts_with('['); }

// The key of a "key=value" line, or empty.
std::string_view key_of(std::string_view line) {
  const auto eq = line.find('=');
  return eq == std::string_view::npos ? std::string_view() : trim(line.substr(0, eq));
}

// Every line gets a newline, so a text whose last line had none comes back with one and therefore
// differs from what was read.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// A missing file reads as empty text, which lets a first installation take the same path as a
// later one. A file that exists but cannot be opened is an error; treating it as empty would lead
// to its content being replaced.
std::expected<std::string, IoError> read_if_exists(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::string();
    return std::unexpected(IoError(ErrorKind::PermissionDenied, "failed to read " + path.string()));
  }
  // Both files are a few lines long; a huge one is no file of ours to edit.
  constexpr std::size_t limit = 4 * 1024 * 1024;
  std::string text;
  std::array<char, 8192> chunk{};
  // The last read usually comes up short and fails, yet it has still delivered bytes; the `gcount`
  // test keeps them.
  while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
    text.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    if (text.size() > limit) return std::unexpected(IoError(ErrorKind::InvalidData, path.string() + " is too large"));
  }
  return text;
}

}  // namespace

std::expected<ZurProtocolPaths, IoError> zur_protocol_paths() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(IoError::from_code(ec, "failed to get the program's path"));
  auto data = xdg_folder("XDG_DATA_HOME", ".local/share");
  if (!data) return std::unexpected(data.error());
  auto config = xdg_folder("XDG_CONFIG_HOME", ".config");
  if (!config) return std::unexpected(config.error());
  return ZurProtocolPaths{std::move(exe), *data / "applications", *config / "mimeapps.list"};
}

// The argument is escaped twice, since the entry's string value is unescaped before the command
// line is split. For a$b the first pass gives "a\$b" with its quotes, and the second doubles the
// backslash: "a\\$b". A literal backslash ends up as four.
std::string quote_exec_argument(std::string_view argument) {
  // The quoting of the argument itself...
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';  // a literal percent sign is "%%"
    quoted += c;
  }
  quoted += '"';
  // ...then the escapes of the string value that holds it.
  std::string out;
  for (char c : quoted) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// The launcher puts the opened link in place of %u, so the program is started with "link" and that
// address as its arguments.
std::string zur_desktop_entry(std::string_view executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Orvandel\n"
         "Exec=" + quote_exec_argument(executable) + " link %u\n"
         "MimeType=x-scheme-handler/zur;\n"
         "NoDisplay=true\n"
         "Terminal=false\n";
}

// The first matching line in the defaults group is replaced whole, whatever program it named, and
// further ones are dropped. The same key in other groups is left alone. Without a match the entry
// joins the existing group, or a new group at the end. Running it on its own result changes
// nothing.
std::string mimeapps_with_zur_default(std::string_view text) {
  const std::string entry = std::string(zur_mime_type) + "=" + std::string(zur_desktop_file_name);
  std::vector<std::string> out;
  bool in_defaults = false;
  bool seen_group = false;
  bool written = false;
  std::size_t insert_at = 0;  // after the last non-blank line of the group
  for (auto line : split_lines(text)) {
    if (is_group_header(line)) {
      in_defaults = trim(line) == kDefaultsGroup;
      if (in_defaults) {
        seen_group = true;
        // The header line itself is appended just below, hence the one added: the position is
        // right behind it.
        insert_at = out.size() + 1;
      }
      out.emplace_back(line);
      continue;
    }
    if (in_defaults && key_of(line) == zur_mime_type) {
      if (!written) out.push_back(entry);
      written = true;
      insert_at = out.size();
      continue;
    }
    out.emplace_back(line);
    // Blank lines do not move the position. For the header, "a=b", a blank line and the next
    // group, it stays at 2, so the entry lands right after "a=b" and the blank line still
    // separates the groups.
    if (in_defaults && !trim(line).empty()) insert_at = out.size();
  }
  if (!written) {
    if (seen_group) {
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(insert_at), entry);
    } else {
      // A blank line is added before the new group only when the text does not already end in one.
      if (!out.empty() && !trim(out.back()).empty()) out.emplace_back();
      out.emplace_back(kDefaultsGroup);
      out.push_back(entry);
    }
  }
  return join_lines(out);
}

std::string mimeapps_without_zur_default(std::string_view text) {
  std::vector<std::string> out;
  bool in_defaults = false;
  for (auto line : split_lines(text)) {
    if (is_group_header(line)) in_defaults = trim(line) == kDefaultsGroup;
    if (!in_defaults || key_of(line) != zur_mime_type) {
      out.emplace_back(line);
      continue;
    }
    // Take our entry out of the list; another program's stays.
    std::string_view value = line.substr(line.find('=') + 1);
    // `kept` collects each remaining program followed by a semicolon. If "a.desktop" stands beside
    // our entry, it becomes "a.desktop;" and is then written as "a.desktop"; two remaining
    // programs keep both semicolons.
    std::string kept;
    while (!value.empty()) {
      const auto semi = value.find(';');
      const auto item = trim(value.substr(0, semi));
      if (!item.empty() && item != zur_desktop_file_name) kept += std::string(item) + ";";
      if (semi == std::string_view::npos) break;
      value.remove_prefix(semi + 1);
    }
    // With no program left the whole line goes, as a key without a value would name nothing. The
    // group header stays.
    if (kept.empty()) continue;
    // A single entry is written without its separator, as is usual.
    if (kept.find(';') == kept.size() - 1) kept.pop_back();
    out.push_back(std::string(zur_mime_type) + "=" + kept);
  }
  return join_lines(out);
}

// Each file is written only when its text changes: a start with the
// registration in place touches neither.
std::expected<void, IoError> install_zur_protocol_at(const ZurProtocolPaths& paths) {
  // The entry is written before the list, and a failure returns early, so the list is not pointed
  // at an entry that could not be written.
  const fs::path entry_path = paths.applications / zur_desktop_file_name;
  const std::string entry = zur_desktop_entry(paths.executable.native());
  auto old_entry = read_if_exists(entry_path);
  if (!old_entry) return std::unexpected(old_entry.error());
  if (*old_entry != entry) {
    if (auto r = velmoth_vpm::io::create_dir_all(paths.applications); !r) return r;
    if (auto r = velmoth_vpm::io::write_atomically(entry_path, entry); !r) return r;
  }
  auto list = read_if_exists(paths.mimeapps_list);
  if (!list) return std::unexpected(list.error());
  const std::string with = mimeapps_with_zur_default(*list);
  // Comparing the texts avoids replacing the user's file at each start.
  if (with == *list) return {};
  if (auto r = velmoth_vpm::io::create_dir_all(paths.mimeapps_list.parent_path()); !r) return r;
  return velmoth_vpm::io::write_atomically(paths.mimeapps_list, with);
}

std::expected<void, IoError> uninstall_zur_protocol_at(const ZurProtocolPaths& paths) {
  // The result is held back until the end, so the list is still cleaned up when the removal fails.
  // If the list fails too, its error is the one returned.
  auto removed = velmoth_vpm::io::remove_file(paths.applications / zur_desktop_file_name);
  auto list = read_if_exists(paths.mimeapps_list);
  if (!list) return std::unexpected(list.error());
  // Empty text also stands for a missing file, and then nothing is created.
  if (!list->empty()) {
    const std::string without = mimeapps_without_zur_default(*list);
    if (without != *list) {
      if (auto r = velmoth_vpm::io::write_atomically(paths.mimeapps_list, without); !r) return r;
    }
  }
  return removed;
}

std::expected<void, IoError> try_install_zur_protocol() {
  auto paths = zur_protocol_paths();
  // The error branch spells out its type because both sides of the conditional must agree.
  auto done = paths ? install_zur_protocol_at(*paths) : std::expected<void, IoError>(std::unexpected(paths.error()));
  if (!done) support::log::error(deep_link_support_target, "Failed to install zur deep link: {}", done.error().to_string());
  return done;
}

// The result can be dropped here, as the failure has already been logged.
void install_zur_protocol() { (void)try_install_zur_protocol(); }

void uninstall_zur_protocol() {
  auto paths = zur_protocol_paths();
  auto done = paths ? uninstall_zur_protocol_at(*paths) : std::expected<void, IoError>(std::unexpected(paths.error()));
  if (!done) support::log::error(deep_link_support_target, "Failed to uninstall zur deep link: {}", done.error().to_string());
}

}  // namespace orvandel::deep_link_support
