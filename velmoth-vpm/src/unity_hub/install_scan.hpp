#pragma once
// The editors in one of Unity Hub's install folders, found without asking
// Unity Hub: one folder per editor, named after its version, holding the
// executable under "Editor".
//
// Two layouts: the Windows one ("Editor/Unity.exe", a PE file whose version
// resource gives the version) and the Linux one ("Editor/Unity", an ELF file
// without a version resource, whose version is the folder's name). The
// scan filters entries by name before touching any file, probes the kept
// folders at the same time on the blocking pool and answers them in listing
// order; an editor that cannot be recognised is left out silently.

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include <support/error/error.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/unity_hub/exe_probe.hpp>
#include <velmoth_vpm/version/unity_version.hpp>

namespace velmoth_vpm::unity_hub {

enum class EditorLayout : std::uint8_t { Windows, Linux };

/// The layout of the system the program runs on.
[[nodiscard]] EditorLayout native_editor_layout();

/// The executable of a version folder: "Editor/Unity.exe" or "Editor/Unity".
[[nodiscard]] std::filesystem::path editor_executable(const std::filesystem::path& version_folder,
                                                      EditorLayout layout);

/// Whether a folder name names an editor version, the whole name matching
/// [0-9]+ "." [0-9]+ "." [0-9]+ [abcfpx] [0-9]+ ("c" [0-9]+)? ("-" any text)?
/// (ASCII digits, lower-case letters only).
[[nodiscard]] bool is_version_folder_name(std::string_view name);

/// The version a matching folder name stands for: the part before its "-"
/// suffix, parsed; none when the name does not match or a number does not fit.
[[nodiscard]] std::optional<version::UnityVersion> version_of_folder_name(std::string_view name);

/// One version folder's editor, or none for any problem: in the Windows
/// layout the version from the version resource, then the PE architecture;
/// in the Linux layout the version from the folder's name, then the ELF
/// architecture. Blocking.
[[nodiscard]] std::optional<FoundEditor> probe_editor_folder(const std::filesystem::path& version_folder,
                                                             EditorLayout layout);

/// The editors of an install folder, in its listing order. A missing folder
/// gives an empty list; a folder that cannot be listed, or an entry that
/// cannot be read, fails with that error. Entries whose name is not UTF-8 or
/// no version folder name, and version folders without the executable, are
/// passed over; the probes of the others run on `blocking`.
[[nodiscard]] std::expected<std::vector<FoundEditor>, support::error::IoError> find_editors_in_install_folders(
    const std::filesystem::path& install_folder, support::tasks::Pool& blocking,
    EditorLayout layout = native_editor_layout());

}  // namespace velmoth_vpm::unity_hub
