/*
 * Reads and writes the hand-added databases and the per-version themes through one static field
 * table per record, so that keys, required flags and members are stated once for both directions.
 * Reading starts from a default record and overwrites the fields it meets; writing walks the same
 * table. The debug form is spelled out separately, so a new member needs a line there as well as
 * in the table.
 */
#include <orvandel/config/databases.hpp>

#include <orvandel/config/codec.hpp>

namespace orvandel::config {

namespace json = support::json;

namespace {

#define DB_FIELD(KEY, MEMBER, REQUIRED) ORVANDEL_CONFIG_FIELD(CustomDatabase, KEY, MEMBER, REQUIRED)
// Entry order is part of the format: the array form is read by position, with "url" third, and
// members are written in this order. A keyed record may omit "enabled" and "headers", which then
// stay true and empty.
const codec::Table<CustomDatabase, 6>& database_table() {
  static const codec::Table<CustomDatabase, 6> table{
      "CustomDatabase",
      {DB_FIELD("id", id, true), DB_FIELD("name", name, true), DB_FIELD("url", url, true),
       DB_FIELD("kind", kind, true), DB_FIELD("enabled", enabled, false), DB_FIELD("headers", headers, false)}};
  return table;
}
#undef DB_FIELD

#define THEME_FIELD(KEY, MEMBER, REQUIRED) ORVANDEL_CONFIG_FIELD(BlenderVersionTheme, KEY, MEMBER, REQUIRED)
const codec::Table<BlenderVersionTheme, 2>& blender_theme_table() {
  static const codec::Table<BlenderVersionTheme, 2> table{
      "BlenderVersionTheme", {THEME_FIELD("version", version, true), THEME_FIELD("theme_id", theme_id, false)}};
  return table;
}
#undef THEME_FIELD

// One bad element fails the whole list; the records read before it are dropped with the local
// vector.
template <class T>
json::Result<std::vector<T>> read_list(json::Reader& r) {
  std::vector<T> list;
  if (json::Status s = codec::read_into(r, list); !s) return std::unexpected(std::move(s).error());
  return list;
}

}  // namespace

json::Result<CustomDatabase> CustomDatabase::deserialize(json::Reader& r) {
  CustomDatabase db;
  if (json::Status s = codec::read_record(r, database_table(), db); !s) return std::unexpected(std::move(s).error());
  return db;
}

json::Result<std::vector<CustomDatabase>> CustomDatabase::deserialize_list(json::Reader& r) {
  return read_list<CustomDatabase>(r);
}

void CustomDatabase::serialize(json::Writer& w) const { codec::write_record(w, database_table(), *this); }

void debug_fmt(support::text::DebugWriter& w, const CustomDatabase& db) {
  support::text::DebugStruct(w, "CustomDatabase")
      .field("id", db.id)
      .field("name", db.name)
      .field("url", db.url)
      .field("kind", db.kind)
      .field("enabled", db.enabled)
      .field("headers",
             [&](support::text::DebugWriter& w) {
               support::text::DebugMap map(w);
               for (const auto& [name, value] : db.headers) {
                 // The callback captures nothing, so the header's value cannot reach the output
                 // through it.
                 map.entry(name, [](support::text::DebugWriter& w) { w.write("<redacted>"); });
               }
               map.finish();
             })
      .finish();
}

json::Result<BlenderVersionTheme> BlenderVersionTheme::deserialize(json::Reader& r) {
  BlenderVersionTheme theme;
  if (json::Status s = codec::read_record(r, blender_theme_table(), theme); !s)
    return std::unexpected(std::move(s).error());
  return theme;
}

// Versions are not compared with each other, so two entries for the same version both stay in the
// list.
json::Result<std::vector<BlenderVersionTheme>> BlenderVersionTheme::deserialize_list(json::Reader& r) {
  return read_list<BlenderVersionTheme>(r);
}

void BlenderVersionTheme::serialize(json::Writer& w) const { codec::write_record(w, blender_theme_table(), *this); }

}  // namespace orvandel::config
