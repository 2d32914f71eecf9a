#pragma once
// A one-line summary of a package manifest for the reader tables: the name
// and version, then every field that is not empty, in field order, with texts
// quoted (so an empty text and no text differ) and the legacy maps sorted.

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/json/error.hpp>
#include <support/json/reader.hpp>
#include <velmoth_vpm/version/loose_manifest.hpp>
#include <velmoth_vpm/version/package_manifest.hpp>

namespace manifest_test {

using namespace velmoth_vpm::version;

inline std::string quoted_list(const std::vector<std::string>& items) {
  std::vector<std::string> parts;
  for (const auto& s : items) parts.push_back(support::json::quote(s));
  return fmt::format("[{}]", fmt::join(parts, ", "));
}

inline std::string ranges(const DependencyMap& map) {
  std::vector<std::string> parts;
  for (const auto& [name, range] : map) parts.push_back(fmt::format("{}: {}", name, range.to_string()));
  return fmt::format("{{{}}}", fmt::join(parts, ", "));
}

inline std::string headers(const HeaderMap& map) {
  std::vector<std::string> parts;
  for (const auto& [name, value] : map) parts.push_back(fmt::format("{}: {}", name, support::json::quote(value)));
  return fmt::format("{{{}}}", fmt::join(parts, ", "));
}

inline std::string legacy(const LegacyMap& map) {
  std::vector<std::string> parts;
  for (const auto& [path, guid] : map) {
    parts.push_back(fmt::format("{}: {}", path, guid ? support::json::quote(*guid) : "null"));
  }
  std::sort(parts.begin(), parts.end());
  return fmt::format("{{{}}}", fmt::join(parts, ", "));
}

inline std::string summary(const PackageManifest& m) {
  std::string out = fmt::format("{}@{}", m.name, m.version.to_string());
  auto text = [&](const char* key, const std::optional<std::string>& v) {
    if (v) out += fmt::format(" {}={}", key, support::json::quote(*v));
  };
  auto url = [&](const char* key, const std::optional<support::url::Url>& v) {
    if (v) out += fmt::format(" {}={}", key, v->href());
  };
  text("displayName", m.display_name);
  text("description", m.description);
  if (m.unity) out += fmt::format(" unity={}.{}", m.unity->major, m.unity->minor);
  url("url", m.url);
  text("zipSHA256", m.zip_sha_256);
  if (!m.dependencies.empty()) out += " dependencies=" + ranges(m.dependencies);
  if (!m.vpm_dependencies.empty()) out += " vpmDependencies=" + ranges(m.vpm_dependencies);
  if (!m.legacy_folders.empty()) out += " legacyFolders=" + legacy(m.legacy_folders);
  if (!m.legacy_files.empty()) out += " legacyFiles=" + legacy(m.legacy_files);
  if (!m.legacy_packages.empty()) out += " legacyPackages=" + quoted_list(m.legacy_packages);
  if (!m.headers.empty()) out += " headers=" + headers(m.headers);
  url("changelogUrl", m.changelog_url);
  url("documentationUrl", m.documentation_url);
  if (!m.keywords.empty()) out += " keywords=" + quoted_list(m.keywords);
  text("license", m.license);
  if (const auto* reason = m.velmoth.yanked.reason_text()) {
    out += " yanked=" + support::json::quote(*reason);
  } else if (m.velmoth.yanked.is_yanked()) {
    out += " yanked";
  }
  if (!m.velmoth.aliases.empty()) out += " aliases=" + quoted_list(m.velmoth.aliases);
  return out;
}

/// `{"name": "com.viroze.base", "version": "1.0.0", <members>}`.
inline std::string base_with(std::string_view members) {
  return fmt::format(R"({{"name": "com.viroze.base", "version": "1.0.0", {}}})", members);
}

inline const std::string kBase = "com.viroze.base@1.0.0";

/// "ok: <summary>" or "error: <message>" for a manifest given as JSON text,
/// read by the strict reader.
inline std::string strict(std::string_view json) {
  auto value = support::json::parse(json);
  if (!value) return "unparsable test input: " + value.error().to_string();
  auto manifest = PackageManifest::deserialize(std::move(*value));
  if (!manifest) return "error: " + manifest.error().to_string();
  return "ok: " + summary(*manifest);
}

/// The same for the bytes of a package.json at `path`, read by the tolerant reader.
inline std::string loose(std::string_view bytes, const char* path = "package.json") {
  auto manifest = LooseManifest::deserialize(bytes, path);
  if (!manifest) return "error: " + manifest.error().to_string();
  return "ok: " + summary(std::move(*manifest).into_manifest());
}

}  // namespace manifest_test
