#include <platform/known_folder/known_folder.hpp>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace platform::known_folder {

namespace {

using support::error::ErrorKind;
using support::error::IoError;

/// A usable folder value: set, not empty and absolute.
std::optional<std::filesystem::path> usable(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  std::filesystem::path p(*value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

}  // namespace

Sources system_sources() {
  Sources s;
  s.env = [](std::string_view name) -> std::optional<std::string> {
    const std::string key(name);
    const char* value = std::getenv(key.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  s.home_from_user_database = []() -> std::optional<std::string> {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr) {
      return std::nullopt;
    }
    return std::string(found->pw_dir);
  };
  return s;
}

std::expected<std::filesystem::path, IoError> find(KnownFolder folder, const Sources& sources) {
  const auto env = [&](std::string_view name) -> std::optional<std::string> {
    return sources.env ? sources.env(name) : std::nullopt;
  };
  const auto home = [&] {
    auto found = usable(env("HOME"));
    if (!found && sources.home_from_user_database) found = usable(sources.home_from_user_database());
    return found;
  };
  switch (folder) {
    case KnownFolder::ProgramFiles: {
      // One variable on Windows, whatever its letter case.
      if (auto p = usable(env("PROGRAMFILES"))) return *p;
      if (auto p = usable(env("ProgramFiles"))) return *p;
      if (auto h = home()) return *h;
      return std::unexpected(IoError(ErrorKind::NotFound, "ProgramFiles not found"));
    }
    case KnownFolder::AllUsersProfile: {
      if (auto p = usable(env("ALLUSERSPROFILE"))) return *p;
      return std::filesystem::path("/etc");
    }
    case KnownFolder::LocalAppData:
    case KnownFolder::AppData: break;
  }
  const bool local = folder == KnownFolder::LocalAppData;
  if (auto p = usable(env(local ? "LOCALAPPDATA" : "APPDATA"))) return *p;
  if (auto p = usable(env(local ? "XDG_DATA_HOME" : "XDG_CONFIG_HOME"))) return *p;
  if (auto h = home()) return local ? *h / ".local" / "share" : *h / ".config";
  return std::unexpected(
      IoError(ErrorKind::NotFound, local ? "LocalAppData not found" : "AppData not found"));
}

std::expected<std::filesystem::path, IoError> home_folder(const Sources& sources) {
  auto home = usable(sources.env ? sources.env("HOME") : std::nullopt);
  if (!home && sources.home_from_user_database) home = usable(sources.home_from_user_database());
  if (home) return *home;
  return std::unexpected(IoError(ErrorKind::NotFound, "Failed to get home directory"));
}

std::vector<std::filesystem::path> parse_user_dirs(std::string_view text, const std::filesystem::path& home) {
  std::vector<std::filesystem::path> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, eq);
    if (!name.starts_with("XDG_") || !name.ends_with("_DIR") || name.size() <= 8) continue;
    std::string_view rest = line.substr(eq + 1);
    if (!rest.starts_with('"')) continue;
    rest.remove_prefix(1);
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '\\' && i + 1 < rest.size()) {
        value.push_back(rest[++i]);
      } else if (rest[i] == '"') {
        closed = true;
        break;
      } else {
        value.push_back(rest[i]);
      }
    }
    if (!closed) continue;
    constexpr std::string_view home_variable = "$HOME";
    if (value == home_variable) {
      if (!home.empty()) out.push_back(home);
    } else if (value.starts_with("$HOME/")) {
      if (home.empty()) continue;
      out.push_back(home / value.substr(home_variable.size() + 1));
    } else if (value.starts_with('/')) {
      out.emplace_back(value);
    }
  }
  return out;
}

std::vector<std::filesystem::path> user_folders(const Sources& sources) {
  auto home = home_folder(sources);
  std::optional<std::filesystem::path> config = usable(sources.env ? sources.env("XDG_CONFIG_HOME") : std::nullopt);
  if (!config && home) config = *home / ".config";
  if (!config) return {};
  std::ifstream file(*config / "user-dirs.dirs", std::ios::binary);
  if (!file) return {};
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return parse_user_dirs(text, home ? *home : std::filesystem::path());
}

std::vector<std::filesystem::path> user_folders() { return user_folders(system_sources()); }

std::expected<std::filesystem::path, IoError> home() { return home_folder(system_sources()); }

std::expected<std::filesystem::path, IoError> local_app_data() {
  return find(KnownFolder::LocalAppData, system_sources());
}

std::expected<std::filesystem::path, IoError> app_data() {
  return find(KnownFolder::AppData, system_sources());
}

}  // namespace platform::known_folder
