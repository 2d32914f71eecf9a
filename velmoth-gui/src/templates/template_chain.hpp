#pragma once
// Following a template's bases down to what a new project starts from.
//
// A template file builds on another template (its `base`) and adds VPM
// packages and `.unitypackage` files; following the bases ends in one of
// three starting points: a built-in base project archive (VIRoze worlds or
// avatars, chosen by the Unity version's band), a blank project for the
// Unity version, or a legacy template folder of the creator tool. The
// built-in ids and the legacy prefix are recognised by their whole text
// before any lookup.
//
// A legacy id names a folder under the creator tool's "Templates" folder, so
// it is taken only when the published list holds that id and the name left
// after the prefix is one plain path component; anything else resolves to
// nothing, as a missing template does. A chain that comes back to a template
// already on it, or runs longer than there are templates, resolves to
// nothing as well, as does one whose ranges of a package, intersected along
// the chain, make more than `max_range_sets` alternatives (logged as a
// warning); repeated comparators in a set and repeated sets are dropped.
//
// Nothing here reads a file.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <velmoth_vpm/version/dependency_map.hpp>
#include <velmoth_vpm/version/unity_version.hpp>

#include <orvandel/templates/template_list.hpp>

namespace orvandel::templates {

/// What a new project starts from.
struct TemplateBase {
  /// A built-in base project: the bytes of its gzip tar archive (embedded in
  /// the program, never freed).
  struct Archive {
    std::span<const std::byte> bytes;
    friend bool operator==(const Archive& a, const Archive& b) {
      return a.bytes.data() == b.bytes.data() && a.bytes.size() == b.bytes.size();
    }
  };
  /// A bare project for this Unity version.
  struct Blank {
    velmoth_vpm::version::UnityVersion unity_version;
    friend bool operator==(const Blank&, const Blank&) = default;
  };
  /// A legacy template: the name of its folder under "Templates".
  struct Legacy {
    std::string name;
    friend bool operator==(const Legacy&, const Legacy&) = default;
  };

  std::variant<Archive, Blank, Legacy> kind;

  friend bool operator==(const TemplateBase&, const TemplateBase&) = default;
};

/// What a template's chain resolves to.
struct ResolvedTemplate {
  /// The packages to add; those of templates nearer the base come first, a
  /// package named again taking the intersection of the ranges in its place.
  velmoth_vpm::version::DependencyMap vpm_dependencies;
  /// The `.unitypackage` files to import, the base's first.
  std::vector<std::filesystem::path> unity_packages;
  TemplateBase base;
};

/// The most alternatives a package's range may have after a chain's intersections.
inline constexpr std::size_t max_range_sets = 1024;

/// Template id to template; the later of two entries with one id wins.
using TemplateLookup = std::unordered_map<std::string, const ProjectTemplate*>;

/// The lookup of `templates` (which must outlive it).
[[nodiscard]] TemplateLookup template_lookup(std::span<const ProjectTemplate> templates);

/// The folder name a legacy id stands for: the id without every copy of the
/// legacy prefix at its start. None when `id` lacks the prefix.
[[nodiscard]] std::optional<std::string_view> legacy_template_name(std::string_view id);

/// Resolves the chain of template `id` for a project of `unity_version`
/// (see the top of this file); none when it cannot be followed.
[[nodiscard]] std::optional<ResolvedTemplate> resolve_template_chain(
    const TemplateLookup& templates_by_id, std::string_view id,
    const velmoth_vpm::version::UnityVersion& unity_version);

}  // namespace orvandel::templates
