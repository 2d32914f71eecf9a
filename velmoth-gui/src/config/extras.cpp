/*
 * Maps the remembered extras of projects and Blender versions to JSON through one static table per
 * record. No key is required, so an empty object gives a default record, while writing puts out
 * every key, with null for an unset optional. A field that fails to read fails its whole record.
 */
#include <orvandel/config/extras.hpp>

#include <orvandel/config/codec.hpp>

namespace orvandel::config {

namespace json = support::json;

namespace {

#define EXTRAS_FIELD(KEY, MEMBER) ORVANDEL_CONFIG_FIELD(ProjectExtras, KEY, MEMBER, false)
// The key is the stored name: a member can be renamed freely, but a changed key no longer matches
// values already saved.
const codec::Table<ProjectExtras, 7>& extras_table() {
  static const codec::Table<ProjectExtras, 7> table{
      "ProjectExtras",
      {EXTRAS_FIELD("subtitle", subtitle), EXTRAS_FIELD("bannerPath", banner_path),
       EXTRAS_FIELD("logoPath", logo_path), EXTRAS_FIELD("iconPath", icon_path),
       EXTRAS_FIELD("lastLaunched", last_launched), EXTRAS_FIELD("usageSeconds", usage_seconds),
       EXTRAS_FIELD("importedUnityPackages", imported_unity_packages)}};
  return table;
}
#undef EXTRAS_FIELD

#define META_FIELD(KEY, MEMBER) ORVANDEL_CONFIG_FIELD(BlenderVersionMeta, KEY, MEMBER, false)
// The count must equal the number of entries. With a larger one, std::array fills the rest with
// fields whose function pointers are null, and write_record calls those without a check.
const codec::Table<BlenderVersionMeta, 13>& meta_table() {
  static const codec::Table<BlenderVersionMeta, 13> table{
      "BlenderVersionMeta",
      {META_FIELD("name", name), META_FIELD("subtitle", subtitle), META_FIELD("category", category),
       META_FIELD("channel", channel), META_FIELD("branch", branch), META_FIELD("launchArgs", launch_args),
       META_FIELD("startupScripts", startup_scripts), META_FIELD("favorite", favorite),
       META_FIELD("bannerPath", banner_path), META_FIELD("logoPath", logo_path),
       META_FIELD("iconPath", icon_path), META_FIELD("lastLaunched", last_launched),
       META_FIELD("usageSeconds", usage_seconds)}};
  return table;
}
#undef META_FIELD

}  // namespace

json::Result<ProjectExtras> ProjectExtras::deserialize(json::Reader& r) {
  // Starting from defaults means {"usageSeconds": 90} gives 90 with the optionals unset and the
  // package list empty.
  ProjectExtras extras;
  if (json::Status s = codec::read_record(r, extras_table(), extras); !s) {
    return std::unexpected(std::move(s).error());
  }
  return extras;
}

void ProjectExtras::serialize(json::Writer& w) const { codec::write_record(w, extras_table(), *this); }

json::Result<BlenderVersionMeta> BlenderVersionMeta::deserialize(json::Reader& r) {
  BlenderVersionMeta meta;
  if (json::Status s = codec::read_record(r, meta_table(), meta); !s) return std::unexpected(std::move(s).error());
  return meta;
}

void BlenderVersionMeta::serialize(json::Writer& w) const { codec::write_record(w, meta_table(), *this); }

}  // namespace orvandel::config
