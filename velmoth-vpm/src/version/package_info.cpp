/*
 * Writes the debug text of a package version, its manifest, its metadata and its yank state to a
 * `DebugWriter`. The overload for `PackageInfo` hands the manifest to the one for
 * `PackageManifest`, whose nested metadata and yank state have overloads of their own. Fields
 * needing a special form go through helpers that return a callable taking the writer. Those
 * callables hold references and copy nothing, so they must be used while the record they came from
 * is alive.
 */
#include <velmoth_vpm/version/package_info.hpp>

#include <support/meta/overloaded.hpp>

#include <algorithm>
#include <string_view>
#include <vector>

namespace velmoth_vpm::version {

using support::text::DebugList;
using support::text::DebugMap;
using support::text::DebugStruct;
using support::text::DebugTuple;
using support::text::DebugWriter;

namespace {

using support::meta::Overloaded;

auto optional_url(const std::optional<support::url::Url>& url) {
  return [&url](DebugWriter& w) {
    if (!url) {
      w.write("None");
      return;
    }
    DebugTuple(w, "Some").field(std::string_view(url->href())).finish();
  };
}

auto dependency_map(const DependencyMap& map) {
  return [&map](DebugWriter& w) {
    DebugMap m(w);
    // Entries keep the map's own iteration order; unlike the legacy maps, nothing is sorted here.
    for (const auto& [name, range] : map) m.entry(std::string_view(name), range);
    m.finish();
  };
}

auto legacy_map(const LegacyMap& map) {
  return [&map](DebugWriter& w) {
    // Sorting pointers leaves the const map untouched and copies no path. Legacy maps with the
    // same entries are equal in any order, so sorting makes equal maps print alike: entries added
    // as "b", "a" come out as "a", "b".
    std::vector<const LegacyMap::value_type*> entries;
    entries.reserve(map.size());
    for (const auto& entry : map) entries.push_back(&entry);
    // Each path is held once, so no two entries tie and the unstable sort still gives a single
    // order.
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
    DebugMap m(w);
    for (const auto* entry : entries) m.entry(std::string_view(entry->first), entry->second);
    m.finish();
  };
}

auto redacted_headers(const HeaderMap& headers) {
  return [&headers](DebugWriter& w) {
    DebugMap m(w);
    for (const auto& entry : headers) {
      // The value is never passed to the writer; the marker goes out without quotes.
      m.entry(std::string_view(entry.first), [](DebugWriter& v) { v.write("<redacted>"); });
    }
    m.finish();
  };
}

}  // namespace

void debug_fmt(DebugWriter& w, const YankState& state) {
  // No catch-all handler: a new alternative fails to compile until it gets a form here. An empty
  // reason prints as Reason(""), distinct from NoReason.
  std::visit(Overloaded{
                 [&](const YankState::NotYanked&) { w.write("NotYanked"); },
                 [&](const YankState::NoReason&) { w.write("NoReason"); },
                 [&](const YankState::Reason& r) { DebugTuple(w, "Reason").field(std::string_view(r.text)).finish(); },
             },
             state.state);
}

void debug_fmt(DebugWriter& w, const VelmothMeta& meta) {
  DebugStruct(w, "VelmothMeta").field("yanked", meta.yanked).field("aliases", meta.aliases).finish();
}

void debug_fmt(DebugWriter& w, const PackageManifest& m) {
  // Labels are the member names, not the JSON keys (`zip_sha_256`, not "zipSHA256"). The list is
  // kept by hand, so a new field shows only once added here. Passing `m.headers` directly would
  // bypass the redaction.
  DebugStruct(w, "PackageManifest")
      .field("name", std::string_view(m.name))
      .field("version", m.version)
      .field("display_name", m.display_name)
      .field("description", m.description)
      .field("unity", m.unity)
      .field("url", optional_url(m.url))
      .field("zip_sha_256", m.zip_sha_256)
      .field("dependencies", dependency_map(m.dependencies))
      .field("vpm_dependencies", dependency_map(m.vpm_dependencies))
      .field("legacy_folders", legacy_map(m.legacy_folders))
      .field("legacy_files", legacy_map(m.legacy_files))
      .field("legacy_packages", m.legacy_packages)
      .field("headers", redacted_headers(m.headers))
      .field("changelog_url", optional_url(m.changelog_url))
      .field("documentation_url", optional_url(m.documentation_url))
      .field("keywords", m.keywords)
      .field("license", m.license)
      .field("velmoth", m.velmoth)
      .finish();
}

void debug_fmt(DebugWriter& w, const PackageInfo& info) {
  auto source = [&info](DebugWriter& w) {
    std::visit(Overloaded{
                   [&](const PackageInfo::Remote& remote) {
                     std::string_view shown = "(unknown id)";
                     // A null repository gives a null view, which skips both branches below and
                     // leaves the placeholder.
                     const repository::ParsedRepository* view =
                         remote.repository != nullptr ? &remote.repository->repo.view : nullptr;
                     if (view != nullptr && view->id) {
                       shown = *view->id;
                     } else if (view != nullptr && view->url) {
                       shown = view->url->href();
                     }
                     DebugTuple(w, "Remote").field(shown).finish();
                   },
                   [&](const PackageInfo::Local& local) {
                     // A named object lets both arms of the conditional be const lvalues, so the
                     // folder path isn't copied. A null folder prints as an empty path.
                     static const std::filesystem::path none;
                     DebugTuple(w, "Local").field(local.folder != nullptr ? *local.folder : none).finish();
                   },
               },
               info.source);
  };
  auto manifest = [&info](DebugWriter& w) {
    // A null manifest prints None, but a present one is written bare, without Some(..).
    if (info.json == nullptr) {
      w.write("None");
      return;
    }
    debug_fmt(w, *info.json);
  };
  DebugStruct(w, "PackageInfo").field("json", manifest).field("source", source).finish();
}

}  // namespace velmoth_vpm::version
