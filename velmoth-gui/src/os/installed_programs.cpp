#include <orvandel/os/installed_programs.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace orvandel::os {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t desktop_entry_limit = 64 * 1024;

std::string_view trim_entry_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

/// A desktop entry value with its escapes ("\s", "\n", "\t", "\r", "\\")
/// turned into what they stand for; another backslash stays.
std::string unescape_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[i + 1]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default: out += value[i]; continue;
    }
    ++i;
  }
  return out;
}

/// The first word of an unescaped `Exec` value: a quoted word without its
/// quotes (inside them a backslash keeps the next '"', '`', '$' or '\'),
/// else the text up to the first blank.
std::string exec_first_word(std::string_view exec) {
  exec = trim_entry_blanks(exec);
  if (!exec.starts_with('"')) return std::string(exec.substr(0, exec.find_first_of(" \t")));
  std::string word;
  for (std::size_t i = 1; i < exec.size(); ++i) {
    const char c = exec[i];
    if (c == '"') break;
    if (c == '\\' && i + 1 < exec.size() && std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
      word += exec[++i];
      continue;
    }
    word += c;
  }
  return word;
}

/// Up to `desktop_entry_limit` bytes of a regular file; none for anything
/// else (a FIFO is not waited for).
std::optional<std::string> read_entry_file(const fs::path& file) {
  if (file.native().find('\0') != std::string::npos) return std::nullopt;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string bytes(desktop_entry_limit, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    text = std::move(bytes);
  }
  ::close(fd);
  return text;
}

bool is_executable_file(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

std::optional<std::string> set_variable(const platform::known_folder::Sources& sources, std::string_view name) {
  auto value = sources.env ? sources.env(name) : std::nullopt;
  if (!value || value->empty()) return std::nullopt;
  return value;
}

/// The absolute folders of a colon-separated list, in order.
std::vector<std::string_view> absolute_folders(std::string_view list) {
  std::vector<std::string_view> out;
  for (std::size_t from = 0; from <= list.size();) {
    const std::size_t colon = std::min(list.find(':', from), list.size());
    const std::string_view folder = list.substr(from, colon - from);
    if (folder.starts_with('/')) out.push_back(folder);
    from = colon + 1;
  }
  return out;
}

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<DesktopEntry> parse_desktop_entry(std::string_view text) {
  bool in_entry = false;
  bool found = false;
  std::optional<std::string> name;
  std::optional<std::string> type;
  std::optional<std::string> hidden;
  std::optional<std::string> exec;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trim_entry_blanks(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.starts_with('[')) {
      in_entry = line == "[Desktop Entry]";
      found = found || in_entry;
      continue;
    }
    if (!in_entry || line.starts_with('#')) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim_entry_blanks(line.substr(0, eq));
    const std::string_view value = trim_entry_blanks(line.substr(eq + 1));
    using Slot = std::pair<std::string_view, std::optional<std::string>*>;
    for (const Slot& slot : {Slot{"Name", &name}, Slot{"Type", &type}, Slot{"Hidden", &hidden}, Slot{"Exec", &exec}}) {
      if (key == slot.first && !*slot.second) *slot.second = unescape_value(value);
    }
  }
  if (!found) return std::nullopt;
  return DesktopEntry{.name = name.value_or(""),
                      .type = type.value_or(""),
                      .hidden = hidden == "true",
                      .program = exec ? exec_first_word(*exec) : std::string()};
}

std::vector<fs::path> desktop_entry_folders(const platform::known_folder::Sources& sources) {
  std::vector<fs::path> folders;
  if (auto data_home = set_variable(sources, "XDG_DATA_HOME"); data_home && data_home->starts_with('/')) {
    folders.push_back(fs::path(*data_home) / "applications");
  } else if (auto home = platform::known_folder::home_folder(sources)) {
    folders.push_back(*home / ".local/share/applications");
  }
  const std::string dirs = set_variable(sources, "XDG_DATA_DIRS").value_or("/usr/local/share:/usr/share");
  for (const std::string_view dir : absolute_folders(dirs)) folders.push_back(fs::path(dir) / "applications");
  return folders;
}

std::vector<DesktopEntry> read_desktop_entries(const platform::known_folder::Sources& sources) {
  std::vector<DesktopEntry> entries;
  for (const fs::path& folder : desktop_entry_folders(sources)) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      if (it->path().extension() != ".desktop") continue;
      auto text = read_entry_file(it->path());
      if (!text) continue;
      if (auto entry = parse_desktop_entry(*text)) entries.push_back(std::move(*entry));
    }
  }
  return entries;
}

std::optional<std::string> program_file(std::string_view program, const platform::known_folder::Sources& sources) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string_view::npos) {
    if (!program.starts_with('/') || !is_executable_file(std::string(program))) return std::nullopt;
    return std::string(program);
  }
  const std::string path = set_variable(sources, "PATH").value_or("");
  for (const std::string_view folder : absolute_folders(path)) {
    std::string candidate = (fs::path(folder) / program).native();
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<InstalledProgram> desktop_entry_programs(const platform::known_folder::Sources& sources,
                                                     std::string_view key) {
  std::vector<InstalledProgram> found;
  for (DesktopEntry& entry : read_desktop_entries(sources)) {
    if (entry.type != "Application" || entry.hidden) continue;
    if (ascii_lower(entry.name).find(key) == std::string::npos) continue;
    std::optional<std::string> file = program_file(entry.program, sources);
    if (!file) continue;
    const bool seen = std::any_of(found.begin(), found.end(),
                                  [&](const InstalledProgram& hit) { return hit.executables.front() == *file; });
    if (seen) continue;
    std::string location = fs::path(*file).parent_path().native();
    found.push_back(InstalledProgram{.name = std::move(entry.name),
                                     .version = std::nullopt,
                                     .location = std::move(location),
                                     .executables = {std::move(*file)}});
  }
  return found;
}

std::optional<std::string> registry_text(const std::optional<RegistryValue>& value) {
  if (!value || value->type == RegistryValue::Type::Other) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < value->parts.size(); ++i) {
    if (i > 0) out += '\n';
    out += value->parts[i];
  }
  return out;
}

std::vector<InstalledProgram> registry_programs(const UninstallRegistry& registry, std::string_view key,
                                                const ExecutableLister& list) {
  std::vector<InstalledProgram> found;
  for (const UninstallKey& uninstall : UNINSTALL_KEYS) {
    auto names = registry.subkeys ? registry.subkeys(uninstall.root, uninstall.subkey) : std::nullopt;
    if (!names) continue;
    for (const std::string& subkey : *names) {
      const std::string entry = std::string(uninstall.subkey) + "\\" + subkey;
      const auto read = [&](std::string_view name) {
        return registry.value ? registry_text(registry.value(uninstall.root, entry, name)) : std::nullopt;
      };
      std::string name = read("DisplayName").value_or("");
      if (ascii_lower(name).find(key) == std::string::npos) continue;
      std::optional<std::string> location = read("InstallLocation");
      if (!location || location->empty()) continue;
      const bool seen = std::any_of(found.begin(), found.end(),
                                    [&](const InstalledProgram& hit) { return hit.location == *location; });
      if (seen) continue;
      std::vector<std::string> executables = list ? list(*location) : std::vector<std::string>();
      found.push_back(InstalledProgram{.name = std::move(name),
                                       .version = read("DisplayVersion"),
                                       .location = std::move(*location),
                                       .executables = std::move(executables)});
    }
  }
  return found;
}

InstalledProgramSource system_program_source(platform::known_folder::Sources sources) {
  return [sources = std::move(sources)](std::string_view key) { return desktop_entry_programs(sources, key); };
}

}  // namespace orvandel::os
