#include <orvandel/records/package_info.hpp>

#include <orvandel/records/feature_records.hpp>
#include <orvandel/utils/json_object.hpp>

namespace orvandel::records {

namespace json = support::json;

namespace {

json::Value web_url(const std::optional<support::url::Url>& url) {
  if (!url || (url->scheme() != "http" && url->scheme() != "https")) return json::Value();
  return json::Value(url->href());
}

json::Value texts(const std::vector<std::string>& items) {
  json::Array out;
  out.reserve(items.size());
  for (const auto& s : items) out.push_back(json::Value(s));
  return json::Value(std::move(out));
}

}  // namespace

json::Object gui_package_info(const velmoth_vpm::version::PackageManifest& m) {
  json::Array keywords;
  keywords.reserve(m.velmoth.aliases.size() + m.keywords.size());
  for (const auto& a : m.velmoth.aliases) keywords.push_back(json::Value(a));
  for (const auto& k : m.keywords) keywords.push_back(json::Value(k));
  json::Array vpm_dependencies;
  vpm_dependencies.reserve(m.vpm_dependencies.size());
  for (const auto& [name, range] : m.vpm_dependencies) vpm_dependencies.push_back(json::Value(name));

  json::Object o;
  o.insert("name", json::Value(m.name));
  o.insert("display_name", utils::json_optional(m.display_name));
  o.insert("description", utils::json_optional(m.description));
  o.insert("keywords", json::Value(std::move(keywords)));
  o.insert("version", version_json(m.version));
  o.insert("unity", unity_json(m.unity));
  o.insert("changelog_url", web_url(m.changelog_url));
  o.insert("documentation_url", web_url(m.documentation_url));
  o.insert("url", web_url(m.url));
  o.insert("license", utils::json_optional(m.license));
  o.insert("dependencies", dependencies_json(m.dependencies));
  o.insert("vpm_dependencies", json::Value(std::move(vpm_dependencies)));
  o.insert("legacy_packages", texts(m.legacy_packages));
  o.insert("is_yanked", json::Value(m.is_yanked()));
  return o;
}

json::Value gui_package(const velmoth_vpm::version::PackageInfo& info) {
  return make_ui_package_record(info, gui_package_info(info.manifest()));
}

json::Value gui_package_list(const std::vector<velmoth_vpm::version::PackageInfo>& packages) {
  json::Array out;
  out.reserve(packages.size());
  for (const auto& p : packages) out.push_back(gui_package(p));
  return json::Value(std::move(out));
}

}  // namespace orvandel::records
