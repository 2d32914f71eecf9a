#pragma once
// Making a new Unity project from a template, inside a folder the caller has
// just created (empty). In this order, each step only after the ones before
// it succeeded:
//
//   1. resolve the template's chain on the given list (the later of two
//      entries with one id wins); nothing resolves: template not found, and
//      nothing has been written;
//   2. lay down the base: unpack the built-in archive, make the blank
//      skeleton (Assets, ProjectSettings, Packages and a one-line
//      ProjectVersion.txt), or copy the legacy template's folder;
//   3. import the chain's `.unitypackage` files in order;
//   4. give ProjectSettings/ProjectSettings.asset a new product GUID and the
//      project's name (skipped when the file cannot be opened; replaced
//      atomically, every other byte kept);
//   5. write the chain's VPM dependencies into Packages/vpm-manifest.json (a
//      bare version such as 1.2.3 as the exact range =1.2.3), whether or not
//      any repository offers them, and answer the project loaded back.
//
// Every failure ends the work and is returned; nothing written before it is
// removed here (the caller decides what to clean up). Log target
// `orvandel::templates`: "Extracting base template", "extracting unity
// package: {path}", "Updating ProjectSettings.asset", "Adding dependencies".

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <support/error/error.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/unity_project/unity_project.hpp>
#include <velmoth_vpm/version/unity_version.hpp>

#include <orvandel/templates/template_chain.hpp>
#include <orvandel/templates/template_list.hpp>

namespace support::tasks {
class Pool;
}

namespace orvandel::templates {

/// The template's chain resolved to nothing.
struct TemplateNotFound {
  friend bool operator==(const TemplateNotFound&, const TemplateNotFound&) = default;
};

using CreateProjectError = std::variant<TemplateNotFound, support::error::IoError>;

/// Creates the project (see the top of this file); file work runs on
/// `blocking`. `environment` serves for its root, where the legacy templates
/// live.
[[nodiscard]] std::expected<velmoth_vpm::unity_project::UnityProject, CreateProjectError> create_project_from_template(
    const velmoth_vpm::version::UnityVersion& unity_version, const velmoth_vpm::io::DefaultEnvironmentIo& environment,
    std::span<const ProjectTemplate> templates, std::string_view template_id,
    const std::filesystem::path& project_folder, std::string_view project_name, support::tasks::Pool& blocking);
/// The same for a chain the caller resolved already (with
/// `resolve_template_chain`), so that it is resolved once per creation.
[[nodiscard]] std::expected<velmoth_vpm::unity_project::UnityProject, support::error::IoError>
create_project_from_resolved(const ResolvedTemplate& resolved, const velmoth_vpm::io::DefaultEnvironmentIo& environment,
                             const std::filesystem::path& project_folder, std::string_view project_name,
                             support::tasks::Pool& blocking);

/// Replaces the value of `key` (the key with its colon and a blank, such as
/// "productName: ") in Unity YAML text: from just after the first occurrence
/// of the key to the line feed after it (a carriage return before that line
/// feed goes too). Unchanged when the key is missing, when its first
/// occurrence follows anything but the start of the text, a blank, a tab, a
/// CR, an LF or a form feed (no later occurrence is looked for), or when no
/// line feed follows it.
void replace_yaml_value(std::string& text, std::string_view key, std::string_view value);

/// `text` as a YAML double-quoted value: backslash, double quote, line feed
/// and carriage return escaped ("\\", "\"", "\n", "\r").
[[nodiscard]] std::string yaml_quoted(std::string_view text);

}  // namespace orvandel::templates
