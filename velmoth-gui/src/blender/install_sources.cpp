#include <orvandel/blender/install_sources.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <utility>

namespace orvandel::blender {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t desktop_entry_limit = 64 * 1024;

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

/// The program of an `Exec` value: its first word, a quoted one unquoted.
std::string exec_program(std::string_view exec) {
  exec = trim_blanks(exec);
  if (exec.starts_with('"')) {
    exec.remove_prefix(1);
    return std::string(exec.substr(0, exec.find('"')));
  }
  return std::string(exec.substr(0, exec.find_first_of(" \t")));
}

/// Up to `desktop_entry_limit` bytes of a regular file; none for anything else.
std::optional<std::string> read_bounded(const fs::path& file) {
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

std::string value_text(const std::optional<RegistryValue>& value) {
  if (!value || value->type == RegistryValue::Type::Other) return {};
  std::string out;
  for (std::size_t i = 0; i < value->parts.size(); ++i) {
    if (i) out += '\n';
    out += value->parts[i];
  }
  return out;
}

}  // namespace

std::optional<std::string> desktop_entry_location(std::string_view text) {
  bool in_entry = false;
  std::optional<std::string> name;
  std::optional<std::string> exec;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trim_blanks(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.starts_with('[')) {
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    if (!in_entry || line.starts_with('#')) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim_blanks(line.substr(0, eq));
    const std::string_view value = trim_blanks(line.substr(eq + 1));
    if (key == "Name" && !name) name = std::string(value);
    if (key == "Exec" && !exec) exec = std::string(value);
  }
  if (!name || ascii_lower(*name).find("blender") == std::string::npos || !exec) return std::nullopt;
  const std::string program = exec_program(*exec);
  if (!program.starts_with('/')) return std::nullopt;
  const std::string folder = fs::path(program).parent_path().string();
  if (folder.empty()) return std::nullopt;
  return folder;
}

std::vector<std::string> desktop_entry_locations(const platform::known_folder::Sources& sources) {
  std::vector<fs::path> folders;
  const auto variable = [&](std::string_view name) -> std::optional<std::string> {
    auto value = sources.env ? sources.env(name) : std::nullopt;
    if (!value || value->empty()) return std::nullopt;
    return value;
  };
  if (auto data_home = variable("XDG_DATA_HOME"); data_home && data_home->starts_with('/')) {
    folders.push_back(fs::path(*data_home) / "applications");
  } else if (auto home = platform::known_folder::home_folder(sources)) {
    folders.push_back(*home / ".local/share/applications");
  }
  const std::string dirs = variable("XDG_DATA_DIRS").value_or("/usr/local/share:/usr/share");
  for (std::size_t from = 0; from <= dirs.size();) {
    const std::size_t colon = std::min(dirs.find(':', from), dirs.size());
    const std::string_view dir = std::string_view(dirs).substr(from, colon - from);
    if (dir.starts_with('/')) folders.push_back(fs::path(dir) / "applications");
    from = colon + 1;
  }
  std::vector<std::string> locations;
  for (const fs::path& folder : folders) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      if (it->path().extension() != ".desktop") continue;
      auto text = read_bounded(it->path());
      if (!text) continue;
      if (auto location = desktop_entry_location(*text)) locations.push_back(std::move(*location));
    }
  }
  return locations;
}

std::vector<std::string> registry_install_locations(const UninstallRegistry& registry) {
  std::vector<std::string> locations;
  for (const UninstallKey& key : UNINSTALL_KEYS) {
    auto names = registry.subkeys(key.root, key.subkey);
    if (!names) continue;
    for (const std::string& name : *names) {
      const std::string entry = std::string(key.subkey) + "\\" + name;
      if (ascii_lower(value_text(registry.value(key.root, entry, "DisplayName"))).find("blender") ==
          std::string::npos) {
        continue;
      }
      std::string location = value_text(registry.value(key.root, entry, "InstallLocation"));
      if (!location.empty()) locations.push_back(std::move(location));
    }
  }
  return locations;
}

InstallLocations system_install_locations(platform::known_folder::Sources sources) {
  return [sources = std::move(sources)] { return desktop_entry_locations(sources); };
}

}  // namespace orvandel::blender
