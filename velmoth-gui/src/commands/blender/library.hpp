#pragma once
// The program's own library of Blender themes and add-ons ("BlenderThemes"
// and "BlenderAddons" beside the versions folder), listed for the interface:
//
//   blender_library_list {} -> [BlenderLibraryEntry...]
//
// Until the configuration's `blenderLibraryBackfilled` is saved as true,
// each listing first copies into the library every extension that an
// installed version carries in its user_default folder and the library
// lacks (an existing library folder is never touched). The listing gives one
// entry per real folder of the two libraries, themes first, each group in
// the folder's listing order, with the values of its manifest, the versions
// that carry a real folder of the same name and its website from the
// extensions listing.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/json/value.hpp>

#include <orvandel/commands/blender/adopt.hpp>
#include <orvandel/commands/blender/extensions_listing.hpp>

namespace support::tasks {
class Pool;
}
namespace orvandel::commands {
class Dispatcher;
}

namespace orvandel::commands::blender {

/// One item of the library.
struct BlenderLibraryEntry {
  std::string id;
  std::string name;
  std::string version;
  /// "theme" or "add-on": the library folder it lies in.
  std::string kind;
  std::vector<std::string> installed_in;
  std::optional<std::string> website;
  std::optional<std::string> blender_version_min;
  std::optional<std::string> blender_version_max;
  /// {"id", "name", "version", "kind", "installed_in", "website",
  /// "blender_version_min", "blender_version_max"}, absent values as null.
  [[nodiscard]] support::json::Value to_json() const;
  friend bool operator==(const BlenderLibraryEntry&, const BlenderLibraryEntry&) = default;
};

/// Extension id to the website the extensions listing gives it.
using ExtensionWebsites = std::map<std::string, std::string, std::less<>>;

/// Copies what the installed `versions` (folder names, in order) carry in
/// their user_default folders into the library of each item's manifest
/// `type` ("theme", else the add-ons), with `copy` (`copy_dir_recursive`
/// when empty). Names starting with "." or "_", links and folders without a
/// regular `blender_manifest.toml` are passed over; a failed copy is a
/// warning and the walk goes on. Blocking.
void backfill_library(const std::vector<std::string>& versions, const CopyTree& copy = {});

/// The backfill unless `backfilled`, then the listing. Never fails; what
/// cannot be listed or read is passed over. Blocking.
[[nodiscard]] std::vector<BlenderLibraryEntry> scan_library(const std::vector<std::string>& versions,
                                                            const ExtensionWebsites& websites, bool backfilled,
                                                            const CopyTree& copy = {});

/// Defines `blender_library_list`: the websites from the listing in `cache`
/// (never forced), the scan on `blocking` with `copy` for the backfill.
void define_library_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                         std::shared_ptr<ExtensionsMemoryCache> cache, CopyTree copy);

}  // namespace orvandel::commands::blender
