#pragma once
// The list of every template a new project can be created from, rebuilt from
// disk each time it is asked for:
//
//   1. the three built-in templates, always first: avatars, worlds, blank;
//   2. the template files of "velmoth/templates" (".orvandel-template"; the
//      older ".brackwell-template" and ".pellixtemplate" are read and renamed
//      to the current extension), one entry per id, the later file of an id
//      taking the earlier one's place;
//   3. the legacy templates: each sub-folder of the creator tool's
//      "Templates" folder that holds a regular package.json and loads as a
//      Unity project.
//
// A file template is available when following `base` through the built-in
// and file templates reaches a built-in one; it can then be created with its
// base's Unity versions, narrowed by its own range. A base that is missing,
// a legacy template, or a chain that runs in a circle leaves it unavailable
// with no versions.
//
// Nothing here fails: a file or folder that cannot be used is left out, with
// a warning on "orvandel::templates" or silently for entries that are simply
// not templates.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <support/error/error.hpp>
#include <support/text/rfc3339.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/version/unity_version.hpp>

#include <orvandel/templates/template_file.hpp>

namespace support::tasks {
class Pool;
}

namespace orvandel::templates {

inline constexpr std::string_view avatars_template_id = "com.quenwick7.velmoth.viroze.avatars";
inline constexpr std::string_view worlds_template_id = "com.quenwick7.velmoth.viroze.worlds";
inline constexpr std::string_view blank_template_id = "com.quenwick7.velmoth.blank";

/// The folder of template files, relative to the data folder.
inline constexpr std::string_view templates_folder = "velmoth/templates";
/// The creator tool's folder of legacy templates, relative to the data folder.
inline constexpr std::string_view legacy_templates_folder = "Templates";
/// The extension written, with its dot, and the two older ones read.
inline constexpr std::string_view template_extension = ".orvandel-template";
inline constexpr std::string_view older_template_extensions[] = {".brackwell-template", ".pellixtemplate"};

/// One entry of the template list.
struct ProjectTemplate {
  std::string display_name;
  std::string id;
  /// The Unity versions a project may be created with, in order; empty for
  /// an unavailable file template.
  std::vector<velmoth_vpm::version::UnityVersion> unity_versions;
  /// File templates only.
  std::optional<PellixTemplateContent> content;
  /// File templates: "velmoth/templates/<file name>", relative to the data
  /// folder. Legacy templates: the folder's full path. Built-ins: none.
  std::optional<std::filesystem::path> source_path;
  /// File templates: the file's update date.
  std::optional<support::text::UtcTime> update_date;
  /// Built-in and legacy templates always; a file template when its base
  /// chain ends in a built-in one.
  bool available = false;

  friend bool operator==(const ProjectTemplate&, const ProjectTemplate&) = default;
};

/// A readable template file: its path relative to the data folder and its content.
struct TemplateFile {
  std::filesystem::path path;
  PellixTemplateContent content;
};

/// The Unity versions of the two VIRoze built-ins, oldest first.
[[nodiscard]] std::span<const velmoth_vpm::version::UnityVersion> viroze_template_versions();

/// The three built-ins in list order; blank gets `blank_versions`.
[[nodiscard]] std::vector<ProjectTemplate> builtin_templates(
    std::span<const velmoth_vpm::version::UnityVersion> blank_versions);

/// Every readable template file of "velmoth/templates", in listing order.
/// A file with an older extension that reads well is renamed to the current
/// extension (never over an existing file) and listed under its new path
/// when the rename succeeded, under its old one otherwise.
[[nodiscard]] std::vector<TemplateFile> read_template_files(const velmoth_vpm::io::DefaultEnvironmentIo& io);

/// Sets `available` and `unity_versions` of every file template in
/// `templates` (the built-ins and file templates, ids unique) from its base
/// chain; the others are left as they are.
void resolve_availability(std::vector<ProjectTemplate>& templates);

/// The built-ins followed by one entry per template id of the files (an id
/// met again replaces the earlier entry in its place; a file without an id
/// gets a new user template id), availability resolved.
[[nodiscard]] std::vector<ProjectTemplate> load_file_templates(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, std::span<const velmoth_vpm::version::UnityVersion> blank_versions);

/// The legacy templates of the "Templates" folder, in listing order.
[[nodiscard]] std::vector<ProjectTemplate> load_legacy_templates(const velmoth_vpm::io::DefaultEnvironmentIo& io);

/// The whole list: `load_file_templates` followed by `load_legacy_templates`,
/// the two run at the same time as two jobs of `blocking`. Fails only when a
/// job does not end normally ("background task failed").
[[nodiscard]] std::expected<std::vector<ProjectTemplate>, support::error::IoError> load_templates(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, std::span<const velmoth_vpm::version::UnityVersion> unity_versions,
    support::tasks::Pool& blocking);

}  // namespace orvandel::templates
