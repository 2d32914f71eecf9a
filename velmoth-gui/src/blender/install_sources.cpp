/*
 * Turns records of installed programs into folders that may hold Blender. Desktop entries, whether
 * handed over as text or read from the system, pass through one shared rule, while registry
 * entries are filtered by display name and state their folder themselves. Results keep the order
 * in which the entries were read, repeats included, and no folder is checked on disk.
 */
#include <orvandel/blender/install_sources.hpp>

#include <filesystem>
#include <utility>

namespace orvandel::blender {

namespace {

std::optional<std::string> blender_entry_location(const os::DesktopEntry& entry) {
  if (os::ascii_lower(entry.name).find("blender") == std::string::npos) return std::nullopt;
  if (!entry.program.starts_with('/')) return std::nullopt;
  // The folder is cut from the path text alone: "/opt/blender-4.2/blender" gives
  // "/opt/blender-4.2".
  std::string folder = std::filesystem::path(entry.program).parent_path().string();
  if (folder.empty()) return std::nullopt;
  return folder;
}

}  // namespace

std::optional<std::string> desktop_entry_location(std::string_view text) {
  const std::optional<os::DesktopEntry> entry = os::parse_desktop_entry(text);
  if (!entry) return std::nullopt;
  return blender_entry_location(*entry);
}

std::vector<std::string> desktop_entry_locations(const platform::known_folder::Sources& sources) {
  std::vector<std::string> locations;
  for (const os::DesktopEntry& entry : os::read_desktop_entries(sources)) {
    if (auto location = blender_entry_location(entry)) locations.push_back(std::move(*location));
  }
  return locations;
}

std::vector<std::string> registry_install_locations(const os::UninstallRegistry& registry) {
  std::vector<std::string> locations;
  for (const os::UninstallKey& key : os::UNINSTALL_KEYS) {
    auto names = registry.subkeys(key.root, key.subkey);
    // A key whose subkeys can't be read is passed over, so that the remaining keys still count.
    if (!names) continue;
    for (const std::string& name : *names) {
      const std::string entry = std::string(key.subkey) + "\\" + name;
      const std::string display = os::registry_text(registry.value(key.root, entry, "DisplayName")).value_or("");
      if (os::ascii_lower(display).find("blender") == std::string::npos) continue;
      std::string location = os::registry_text(registry.value(key.root, entry, "InstallLocation")).value_or("");
      if (!location.empty()) locations.push_back(std::move(location));
    }
  }
  return locations;
}

InstallLocations system_install_locations(platform::known_folder::Sources sources) {
  // The closure owns its sources, so it may outlive the caller, and the lookup runs again on each
  // call.
  return [sources = std::move(sources)] { return desktop_entry_locations(sources); };
}

}  // namespace orvandel::blender
