#pragma once
// The free space of the disk that would hold a path (`unity_disk_space_available`):
// the Installs page shows it for the folder an editor would go to.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <platform/disks/disks.hpp>

namespace orvandel::commands::unity_versions {

/// Lists the disks; the system's (`platform::disks::list_disks`) when empty.
using DiskLister = std::function<std::vector<platform::disks::Disk>()>;

/// The free bytes of the disk holding `path`, or of its nearest existing
/// ancestor when it does not exist (links followed; any error counts as not
/// existing). None when no ancestor exists (an empty path), or no listed
/// mount point holds it (a relative path). The disks are listed anew on
/// every call. Blocking.
[[nodiscard]] std::optional<std::uint64_t> available_space_for_path(std::string_view path,
                                                                    const DiskLister& list_disks = {});

}  // namespace orvandel::commands::unity_versions
