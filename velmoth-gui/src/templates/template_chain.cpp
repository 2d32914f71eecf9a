/*
 * Follows a template's `base` links to a starting point, then merges what the templates on the way
 * add. The walk down collects pointers to the file templates, nearest first, and ends when `base`
 * is set; the walk back up reads them in reverse, so the base's packages come first. Ranges for a
 * package named more than once are narrowed by intersect_bounded. A chain that cannot be followed
 * gives an empty result, not a partial one.
 */
#include <orvandel/templates/template_chain.hpp>

#include <algorithm>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include <support/log/log.hpp>
#include <velmoth_vpm/version/range.hpp>

#include <orvandel/templates/base_projects.hpp>
#include <orvandel/utils/paths.hpp>

namespace orvandel::templates {

using velmoth_vpm::version::Comparator;
using velmoth_vpm::version::ComparatorSet;
using velmoth_vpm::version::UnityVersion;
using velmoth_vpm::version::VersionRange;

// The map stores pointers into the span's elements, so growing or reordering the container behind
// it makes the lookup unusable.
TemplateLookup template_lookup(std::span<const ProjectTemplate> templates) {
  TemplateLookup lookup;
  lookup.reserve(templates.size());
  for (const ProjectTemplate& t : templates) lookup.insert_or_assign(t.id, &t);
  return lookup;
}

std::optional<std::string_view> legacy_template_name(std::string_view id) {
  // Keeps "no prefix" (none) apart from an id that is the prefix and nothing more, which gives an
  // empty name.
  if (!id.starts_with(legacy_template_prefix)) return std::nullopt;
  while (id.starts_with(legacy_template_prefix)) id.remove_prefix(legacy_template_prefix.size());
  return id;
}

namespace {

constexpr std::string_view templates_log_target = "orvandel::templates";

/// The intersection of two ranges, each of its sets without a comparator it
/// repeats and no set the same as an earlier one (whatever the order of its
/// comparators); none above `max_range_sets` sets. A chain of templates that
/// each narrow the same package would otherwise multiply the sets.
std::optional<VersionRange> intersect_bounded(const VersionRange& a, const VersionRange& b) {
  // Limits the number of pairs before any is built: 1024 by 1024 sets may still shrink through
  // repeats and is tried, while 2000 by 600 makes 1,200,000 pairs, above 1,048,576, and is refused
  // at once.
  if (a.comparators.size() * b.comparators.size() > max_range_sets * max_range_sets) return std::nullopt;
  std::vector<ComparatorSet> sets;
  std::set<std::vector<std::string>> seen;
  // A range matches when one of its sets does, and a set when all its comparators do, so the
  // intersection joins each set of `a` with each set of `b`: 2 sets and 3 sets give up to 6.
  for (const ComparatorSet& first : a.comparators) {
    for (const ComparatorSet& second : b.comparators) {
      ComparatorSet set;
      std::vector<std::string> key;
      for (const ComparatorSet* part : {&first, &second}) {
        for (const Comparator& c : part->comparators) {
          std::string text = c.to_string();
          if (std::ranges::find(key, text) != key.end()) continue;
          key.push_back(std::move(text));
          set.comparators.push_back(c);
        }
      }
      // Sorting affects the key alone; the set that is kept has its comparators in the order they
      // were met.
      std::ranges::sort(key);
      if (!seen.insert(std::move(key)).second) continue;
      // Tested after the repeat check, so repeats do not count towards the limit; the 1025th
      // distinct set makes the call fail.
      if (sets.size() == max_range_sets) return std::nullopt;
      sets.push_back(std::move(set));
    }
  }
  return VersionRange{velmoth_vpm::version::ComparatorSets(std::move(sets))};
}

}  // namespace

std::optional<ResolvedTemplate> resolve_template_chain(const TemplateLookup& templates_by_id, std::string_view id,
                                                       const UnityVersion& unity_version) {
  // The file templates from `id` down to the starting point, nearest first.
  std::vector<const PellixTemplateContent*> chain;
  // Holds views of `id` and of base ids inside the listed templates, which must stay unchanged
  // during the call.
  std::unordered_set<std::string_view> seen;
  std::optional<TemplateBase> base;
  for (std::string_view current = id; !base;) {
    if (current == blank_template_id) {
      base = TemplateBase{TemplateBase::Blank{unity_version}};
    } else if (current == worlds_template_id || current == avatars_template_id) {
      base = TemplateBase{TemplateBase::Archive{base_project_archive(current, base_project_band(unity_version))}};
    } else if (auto name = legacy_template_name(current)) {
      // The name becomes a folder under "Templates": only a listed legacy
      // template, and only a name that stays in that folder.
      if (!templates_by_id.contains(std::string(current)) || !utils::is_single_path_component(*name)) {
        return std::nullopt;
      }
      base = TemplateBase{TemplateBase::Legacy{std::string(*name)}};
    } else {
      const auto found = templates_by_id.find(std::string(current));
      if (found == templates_by_id.end()) return std::nullopt;
      const std::optional<PellixTemplateContent>& content = found->second->content;
      // An entry without content did not come from a template file and has no base to follow.
      if (!content) return std::nullopt;
      // If A builds on B and B on A, the third step meets A again, the insert fails and the walk
      // ends.
      if (!seen.insert(current).second || chain.size() >= templates_by_id.size()) return std::nullopt;
      chain.push_back(&*content);
      current = content->base.value;
    }
  }

  ResolvedTemplate resolved{.base = std::move(*base)};
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    for (const auto& [name, range] : (*it)->vpm_dependencies) {
      if (const VersionRange* present = resolved.vpm_dependencies.find(name)) {
        auto both = intersect_bounded(range, *present);
        if (!both) {
          support::log::warn(templates_log_target,
                             "template {}: the ranges of {} along its bases make more than {} alternatives", id, name,
                             max_range_sets);
          return std::nullopt;
        }
        resolved.vpm_dependencies.insert(name, std::move(*both));
      } else {
        resolved.vpm_dependencies.insert(name, range);
      }
    }
    // Paths are appended without comparison, so a file named by two templates on the chain appears
    // twice.
    resolved.unity_packages.insert(resolved.unity_packages.end(), (*it)->unity_packages.begin(),
                                   (*it)->unity_packages.end());
  }
  return resolved;
}

}  // namespace orvandel::templates
