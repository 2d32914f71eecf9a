#include <platform/known_folder/known_folder.hpp>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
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
  const bool local = folder == KnownFolder::LocalAppData;
  const auto env = [&](std::string_view name) -> std::optional<std::string> {
    return sources.env ? sources.env(name) : std::nullopt;
  };
  if (auto p = usable(env(local ? "LOCALAPPDATA" : "APPDATA"))) return *p;
  if (auto p = usable(env(local ? "XDG_DATA_HOME" : "XDG_CONFIG_HOME"))) return *p;
  auto home = usable(env("HOME"));
  if (!home && sources.home_from_user_database) home = usable(sources.home_from_user_database());
  if (home) return local ? *home / ".local" / "share" : *home / ".config";
  return std::unexpected(
      IoError(ErrorKind::NotFound, local ? "LocalAppData not found" : "AppData not found"));
}

std::expected<std::filesystem::path, IoError> home_folder(const Sources& sources) {
  auto home = usable(sources.env ? sources.env("HOME") : std::nullopt);
  if (!home && sources.home_from_user_database) home = usable(sources.home_from_user_database());
  if (home) return *home;
  return std::unexpected(IoError(ErrorKind::NotFound, "Failed to get home directory"));
}

std::expected<std::filesystem::path, IoError> home() { return home_folder(system_sources()); }

std::expected<std::filesystem::path, IoError> local_app_data() {
  return find(KnownFolder::LocalAppData, system_sources());
}

std::expected<std::filesystem::path, IoError> app_data() {
  return find(KnownFolder::AppData, system_sources());
}

}  // namespace platform::known_folder
