#pragma once
// The one reader of a project's ProjectSettings/ProjectVersion.txt, for
// `UnityProject::load` and every other judge of a project's Unity version,
// so that they never disagree about one file.

#include <optional>
#include <string>

#include <velmoth_vpm/io/project_root_io.hpp>
#include <velmoth_vpm/version/unity_version.hpp>

namespace velmoth_vpm::unity_project {

/// What ProjectSettings/ProjectVersion.txt tells.
struct ProjectVersionFile {
  version::UnityVersion unity_version = {};
  /// The revision of the "m_EditorVersionWithRevision:" line; none without it.
  std::optional<std::string> unity_revision;
};

/// Reads the file of the project at `project`'s root: both keys by
/// `parse_project_version_line` (unity_project.hpp), so a byte order mark, an
/// indented key or a key written twice read alike everywhere. Fails as
/// `UnityProject::load` does for this file: "Error opening
/// ProjectVersion.txt: ...", "Error reading ProjectVersion.txt: ..." (not
/// found), "Failed to parse m_EditorVersion: ..." and "Failed to parse
/// m_EditorVersionWithRevision" (invalid data).
[[nodiscard]] io::IoResult<ProjectVersionFile> read_project_version(const io::ProjectRootIo& project);

}  // namespace velmoth_vpm::unity_project
