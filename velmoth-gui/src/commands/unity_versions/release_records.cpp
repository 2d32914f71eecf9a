#include <orvandel/commands/unity_versions/release_records.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <support/text/rfc3339.hpp>

namespace orvandel::commands::unity_versions {

namespace {

namespace json = support::json;

const json::Value* member(const json::Value& value, std::string_view key) {
  const json::Object* object = value.if_object();
  return object ? object->find(key) : nullptr;
}

const json::String* text_member(const json::Value& value, std::string_view key) {
  const json::Value* m = member(value, key);
  return m ? m->if_string() : nullptr;
}

bool text_member_is(const json::Value& value, std::string_view key, std::string_view expected) {
  const json::String* text = text_member(value, key);
  return text && text->view() == expected;
}

/// "key"."value" when it is a non-negative integer.
std::optional<std::uint64_t> size_value(const json::Value& value, std::string_view key) {
  const json::Value* size = member(value, key);
  const json::Value* inner = size ? member(*size, "value") : nullptr;
  return inner ? inner->as_u64() : std::nullopt;
}

/// "key"."value" when it is any number, saturated into 64 bits unsigned.
std::optional<std::uint64_t> saturated_size_value(const json::Value& value, std::string_view key) {
  const json::Value* size = member(value, key);
  const json::Value* inner = size ? member(*size, "value") : nullptr;
  if (!inner) return std::nullopt;
  const std::optional<double> number = inner->as_f64();
  if (!number) return std::nullopt;
  const double d = *number;
  if (std::isnan(d) || d <= 0) return 0;
  // 2^64 is the first double that does not fit.
  if (d >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(d);
}

std::optional<std::int64_t> read_release_date(const json::Value& release) {
  const json::String* text = text_member(release, "releaseDate");
  if (!text) return std::nullopt;
  auto instant = support::text::parse_rfc3339(text->view());
  if (!instant) return std::nullopt;
  return std::chrono::floor<std::chrono::seconds>(*instant).time_since_epoch().count();
}

json::Value or_null(const std::optional<std::uint64_t>& v) { return v ? json::Value(*v) : json::Value(); }

}  // namespace

InstallerPlatform InstallerPlatform::for_build() {
#ifdef _WIN32
  return {"WINDOWS", {"EXE"}};
#else
  return {"LINUX", {"TAR_XZ", "TAR_GZ", "ZIP"}};
#endif
}

bool InstallerPlatform::is_installer_type(std::string_view type) const {
  return std::find(installer_types.begin(), installer_types.end(), type) != installer_types.end();
}

bool is_viroze_editor_version(std::string_view version) {
  return std::find(viroze_editor_versions.begin(), viroze_editor_versions.end(), version) !=
         viroze_editor_versions.end();
}

const json::Value* find_installer_download(const json::Value& release, const InstallerPlatform& platform) {
  const json::Value* downloads = member(release, "downloads");
  const json::Array* list = downloads ? downloads->if_array() : nullptr;
  if (!list) return nullptr;
  for (const json::Value& download : *list) {
    if (!download.is_object() || !text_member_is(download, "platform", platform.platform)) continue;
    const json::String* type = text_member(download, "type");
    if (type && platform.is_installer_type(type->view())) return &download;
  }
  return nullptr;
}

std::optional<std::uint64_t> module_download_size(const json::Value* download, std::string_view id) {
  const json::Value* modules = download ? member(*download, "modules") : nullptr;
  const json::Array* list = modules ? modules->if_array() : nullptr;
  if (!list) return std::nullopt;
  for (const json::Value& module : *list) {
    if (text_member_is(module, "id", id)) return size_value(module, "downloadSize");
  }
  return std::nullopt;
}

std::optional<UnityRelease> UnityRelease::from_json(const json::Value& value, const InstallerPlatform& platform) {
  const json::String* version = text_member(value, "version");
  const json::String* deep_link = text_member(value, "unityHubDeepLink");
  if (!version || !deep_link) return std::nullopt;
  UnityRelease release;
  release.version = version->str();
  if (const json::String* stream = text_member(value, "stream")) release.stream = stream->str();
  release.release_date = read_release_date(value);
  if (const json::Value* recommended = member(value, "recommended")) {
    release.recommended = recommended->as_bool().value_or(false);
  }
  release.viroze = is_viroze_editor_version(release.version);
  release.deep_link = deep_link->str();
  const json::Value* download = find_installer_download(value, platform);
  if (download) release.size = size_value(*download, "downloadSize");
  release.android_module_size = module_download_size(download, "android");
  release.ios_module_size = module_download_size(download, "ios");
  return release;
}

json::Value UnityRelease::to_json() const {
  json::Object o;
  o.insert("version", json::Value(version));
  o.insert("stream", json::Value(stream));
  o.insert("releaseDate", release_date ? json::Value(*release_date) : json::Value());
  o.insert("recommended", json::Value(recommended));
  o.insert("viroze", json::Value(viroze));
  o.insert("deepLink", json::Value(deep_link));
  o.insert("size", or_null(size));
  o.insert("androidModuleSize", or_null(android_module_size));
  o.insert("iosModuleSize", or_null(ios_module_size));
  return json::Value(std::move(o));
}

void UnityModule::collect_from_json(const json::Value& value, const std::optional<std::string>& parent,
                                    const InstallerPlatform& platform, std::vector<UnityModule>& out) {
  if (!value.is_object()) return;
  const json::Value* hidden = member(value, "hidden");
  const bool is_hidden = hidden && hidden->as_bool().value_or(false);
  const json::String* id = text_member(value, "id");
  const json::String* name = text_member(value, "name");
  const json::String* type = text_member(value, "type");
  if (!is_hidden && text_member_is(value, "category", "PLATFORM") && type &&
      platform.is_installer_type(type->view()) && id && name) {
    out.push_back(UnityModule{id->str(), name->str(), size_value(value, "downloadSize"),
                              saturated_size_value(value, "installedSize"), parent});
  }
  if (parent) return;
  const json::Value* sub_modules = member(value, "subModules");
  const json::Array* list = sub_modules ? sub_modules->if_array() : nullptr;
  if (!list) return;
  const std::optional<std::string> own_id = id ? std::optional<std::string>(id->str()) : std::nullopt;
  for (const json::Value& sub : *list) collect_from_json(sub, own_id, platform, out);
}

json::Value UnityModule::to_json() const {
  json::Object o;
  o.insert("id", json::Value(id));
  o.insert("name", json::Value(name));
  o.insert("downloadSize", or_null(download_size));
  o.insert("installedSize", or_null(installed_size));
  o.insert("parent", parent ? json::Value(*parent) : json::Value());
  return json::Value(std::move(o));
}

std::vector<UnityModule> modules_of_download(const json::Value& download, const InstallerPlatform& platform) {
  std::vector<UnityModule> out;
  const json::Value* modules = member(download, "modules");
  const json::Array* list = modules ? modules->if_array() : nullptr;
  if (!list) return out;
  for (const json::Value& module : *list) UnityModule::collect_from_json(module, std::nullopt, platform, out);
  return out;
}

}  // namespace orvandel::commands::unity_versions
