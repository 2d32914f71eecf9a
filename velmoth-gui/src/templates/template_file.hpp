#pragma once
// The template file: one user project template as a small JSON document
// (".orvandel-template"; ".brackwell-template" and ".pellixtemplate" hold the
// same format). Whether a document is accepted depends on its bytes alone.
//
//   {
//     "$type": "com.orvandel.companion.custom-template",
//     "formatVersion": "1.0",
//     "displayName": "My avatar base",
//     "updateDate": "2024-01-02T03:04:05.120Z",
//     "id": "com.quenwick7.velmoth.user.0123456789abcdef0123456789abcdef",
//     "base": "com.quenwick7.velmoth.viroze.avatars",
//     "unityVersion": ">=2022.3.0",
//     "vpmDependencies": {
//       "com.example.tools": "^1.2.0"
//     },
//     "unityPackages": []
//   }
//
// Reading is strict and runs two passes over the text before its first NUL
// byte: the header ("$type" one of the three identifiers, "formatVersion"
// with major version 1), then the content. Both passes take a top-level
// object only, with white space around it, refuse a repeated key (known or
// not) and pass over unknown keys. After the content, the id and base namespace rules
// are checked (those failures carry no line and column; every other failure
// does). Neither function logs.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/json/error.hpp>
#include <support/text/rfc3339.hpp>
#include <velmoth_vpm/version/dependency_map.hpp>
#include <velmoth_vpm/version/range.hpp>

namespace orvandel::templates {

inline constexpr std::string_view templates_target = "orvandel::templates";

/// The "$type" this program writes, and the two earlier ones it also reads.
inline constexpr std::string_view template_type_id = "com.orvandel.companion.custom-template";
inline constexpr std::string_view template_type_ids[] = {
    template_type_id,
    "com.brackwell.companion.custom-template",
    "com.quenwick7.velmoth.custom-template",
};

/// The program's own namespace of template ids and its two reserved kinds.
inline constexpr std::string_view own_template_namespace = "com.quenwick7.velmoth";
inline constexpr std::string_view user_template_prefix = "com.quenwick7.velmoth.user.";
inline constexpr std::string_view legacy_template_prefix = "com.quenwick7.velmoth.zur.";

/// The expecting text of a refused template id.
inline constexpr std::string_view template_id_expecting = "a valid pellix template id";

/// A template identifier. Invariant: non-empty, and only ASCII letters,
/// digits, "-", "." and "_".
struct TemplateId {
  std::string value;

  /// The id when `text` keeps the character rule.
  [[nodiscard]] static std::optional<TemplateId> parse(std::string_view text);
  [[nodiscard]] static bool is_valid(std::string_view text);

  /// Begins with "com.quenwick7.velmoth".
  [[nodiscard]] bool in_own_namespace() const { return std::string_view(value).starts_with(own_template_namespace); }
  /// Exactly "com.quenwick7.velmoth.user." and 32 lower-case hex digits.
  [[nodiscard]] bool is_user_template_id() const;
  /// What a template file may carry as "id": any id outside the own
  /// namespace, and inside it only a user template id.
  [[nodiscard]] bool allowed_as_file_id() const { return !in_own_namespace() || is_user_template_id(); }
  /// What a template file may build on: anything but a user or legacy template.
  [[nodiscard]] bool allowed_as_base() const;

  friend bool operator==(const TemplateId&, const TemplateId&) = default;
};

/// The content of a template file.
struct PellixTemplateContent {
  std::string display_name;
  std::optional<support::text::UtcTime> update_date;
  std::optional<TemplateId> id;
  TemplateId base;
  std::optional<velmoth_vpm::version::VersionRange> unity_version;
  /// Package name to range, in file order (a name given twice keeps its
  /// first place and its last range).
  velmoth_vpm::version::DependencyMap vpm_dependencies;
  std::vector<std::filesystem::path> unity_packages;

  friend bool operator==(const PellixTemplateContent&, const PellixTemplateContent&) = default;
};

/// Reads the bytes of a whole template file. Failures are JSON reading
/// errors: "Invalid $type", "Unsupported formatVersion: {value}", invalid
/// values expecting "a valid pellix template id" or "valid version range",
/// and the reader's own messages, with line and column.
[[nodiscard]] std::expected<PellixTemplateContent, support::json::Error> parse_template_file(std::string_view bytes);

/// The writer's one failure.
struct SerializeTemplateError {
  /// "path contains invalid UTF-8 characters"
  [[nodiscard]] std::string_view message() const { return "path contains invalid UTF-8 characters"; }

  friend bool operator==(const SerializeTemplateError&, const SerializeTemplateError&) = default;
};

/// The document of `content`: the nine keys in order, two-space pretty
/// layout, no line break at the end, absent values as null, the update date
/// in UTC with "Z". Fails when a unity package path is not UTF-8.
[[nodiscard]] std::expected<std::string, SerializeTemplateError> serialize_template_file(
    const PellixTemplateContent& content);

}  // namespace orvandel::templates
