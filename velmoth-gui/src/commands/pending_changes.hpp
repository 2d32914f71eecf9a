#pragma once
// The payload that answers a planned change of a project's packages:
//
//   {"changes_version": 3,
//    "package_changes": [["com.a", {"InstallNew": {GuiPackageInfo}}], ["com.b", {"Remove": "Legacy"}]],
//    "remove_legacy_files": ["Assets/Old.dll"],
//    "remove_legacy_folders": [],
//    "conflicts": [["com.c", {"packages": ["com.d"], "unity_conflict": false, "unlocked_names": []}]]}

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <support/json/value.hpp>
#include <velmoth_vpm/unity_project/pending_project_changes.hpp>

namespace orvandel::commands {

enum class RemoveReason : std::uint8_t { Requested, Legacy, Unused };
std::string_view to_string(RemoveReason reason);

/// One package's change: the `GuiPackageInfo` object of the version to
/// install, or the reason of its removal.
struct PackageChangePayload {
  struct InstallNew {
    support::json::Value package_info;
  };
  struct Remove {
    RemoveReason reason = RemoveReason::Requested;
  };
  std::variant<InstallNew, Remove> change;
};

struct ConflictInfoPayload {
  std::vector<std::string> packages;
  bool unity_conflict = false;
  std::vector<std::string> unlocked_names;
};

struct PendingChangesPayload {
  std::uint32_t changes_version = 0;
  std::vector<std::pair<std::string, PackageChangePayload>> package_changes;
  std::vector<std::string> remove_legacy_files;
  std::vector<std::string> remove_legacy_folders;
  std::vector<std::pair<std::string, ConflictInfoPayload>> conflicts;

  /// The payload of a plan kept under `version`: every removal, every
  /// install that names a version (an install that only changes the
  /// project's dependency range is left out), the legacy paths as text and
  /// every conflict; the maps in their own order. Never fails.
  [[nodiscard]] static PendingChangesPayload from_changes(const velmoth_vpm::unity_project::PendingProjectChanges& changes,
                                                          std::uint32_t version);

  [[nodiscard]] support::json::Value to_json() const;
};

/// A path as text; bytes that are not UTF-8 become U+FFFD.
std::string path_text_lossy(const std::filesystem::path& path);

}  // namespace orvandel::commands
