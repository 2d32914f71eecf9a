/*
 * Reads, writes and edits the list of collections as one JSON file, always as a whole. Loading
 * runs from bytes through parse_collections and Collection::read down to read_field; saving runs
 * back through to_json into indented text. A caller that changes the list holds the guard from
 * lock_collections across both steps: load and save then find the same StoreSection by the file's
 * relative path, which ties what was read to what may be overwritten. Without a guard there may be
 * no section, and both functions then go on without it.
 */
#include <orvandel/commands/collections/store.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include <support/json/writer.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/io/file_system.hpp>

#include <orvandel/commands/helpers.hpp>

namespace orvandel::commands::collections {

namespace fs = std::filesystem;
namespace io = velmoth_vpm::io;
namespace json = support::json;

namespace {

// An entry's position is the number read_field switches on: "id" is 0, "favorite" 12, "updatedAt"
// 14. Moving or inserting an entry therefore means renumbering the cases there; to_json keeps its
// own copy of the key order and has to be changed along with it.
constexpr json::FieldSpec kFields[] = {
    {"id", true},  {"name", true},   {"description"},     {"bannerPath"},      {"bannerFocusY"},
    {"coverPath"}, {"projectPaths"}, {"blenderVersions"}, {"pluginItems"},     {"category"},
    {"tags"},      {"status"},       {"favorite"},        {"createdAt", true}, {"updatedAt", true},
};
constexpr json::RecordShape kShape{.name = "Collection", .fields = kFields};

json::Value optional_text(const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(); }

json::Value text_list(const std::vector<std::string>& texts) {
  json::Array out;
  out.reserve(texts.size());
  for (const std::string& text : texts) out.push_back(json::Value(text));
  return json::Value(std::move(out));
}

json::Status read_optional_text(json::Reader& r, std::optional<std::string>& out) {
  auto text = json::read_optional(r, [](json::Reader& r) -> json::Result<std::string> {
    auto s = r.read_string();
    if (!s) return std::unexpected(std::move(s).error());
    return std::string(*s);
  });
  if (!text) return std::unexpected(std::move(text).error());
  out = std::move(*text);
  return {};
}

json::Status read_texts(json::Reader& r, std::vector<std::string>& out) {
  auto texts = json::read_string_list(r);
  if (!texts) return std::unexpected(std::move(texts).error());
  out = std::move(*texts);
  return {};
}

// Stores the value of the key at position `field` of kFields in `c`. The first error goes back at
// once and leaves `c` half filled, which does no harm because Collection::read drops the record
// then.
json::Status read_field(json::Reader& r, std::size_t field, Collection& c) {
  switch (field) {
    case 0:
    case 1: {
      auto text = r.read_string();
      if (!text) return std::unexpected(std::move(text).error());
      (field == 0 ? c.id : c.name) = std::string(*text);
      return {};
    }
    case 2: return read_optional_text(r, c.description);
    case 3: return read_optional_text(r, c.banner_path);
    case 4: {
      // The bound of 255 is what makes the narrowing to eight bits further down lossless.
      auto focus = json::read_optional(r, [](json::Reader& r) { return r.read_unsigned(255, "u8"); });
      if (!focus) return std::unexpected(std::move(focus).error());
      const std::optional<std::uint64_t>& value = *focus;
      c.banner_focus_y.reset();
      if (value) c.banner_focus_y = static_cast<std::uint8_t>(*value);
      return {};
    }
    case 5: return read_optional_text(r, c.cover_path);
    case 6: return read_texts(r, c.project_paths);
    case 7: return read_texts(r, c.blender_versions);
    case 8:
      // Items are appended one by one below, so the list has to start empty to hold just what this
      // array contains.
      c.plugin_items.clear();
      return json::read_seq(r, [&](json::Reader& r, std::size_t) -> json::Status {
        auto item = PluginGroupItem::read(r);
        if (!item) return std::unexpected(std::move(item).error());
        c.plugin_items.push_back(std::move(*item));
        return {};
      });
    case 9: return read_optional_text(r, c.category);
    case 10: return read_texts(r, c.tags);
    case 11: return read_optional_text(r, c.status);
    case 12: {
      auto favorite = r.read_bool();
      if (!favorite) return std::unexpected(std::move(favorite).error());
      c.favorite = *favorite;
      return {};
    }
    // Takes 13 and 14, the two stamps. A key added to kFields without a case of its own would also
    // end up here and overwrite updated_at.
    default: {
      auto stamp = r.read_i64();
      if (!stamp) return std::unexpected(std::move(stamp).error());
      (field == 13 ? c.created_at : c.updated_at) = *stamp;
      return {};
    }
  }
}

}  // namespace

// The order of the inserts is the order of the keys in both written forms, so it is part of the
// file format.
json::Value Collection::to_json() const {
  json::Array items;
  items.reserve(plugin_items.size());
  for (const PluginGroupItem& item : plugin_items) items.push_back(item.to_json());
  json::Object o;
  o.insert("id", json::Value(id));
  o.insert("name", json::Value(name));
  o.insert("description", optional_text(description));
  o.insert("bannerPath", optional_text(banner_path));
  o.insert("bannerFocusY", banner_focus_y ? json::Value(static_cast<std::uint64_t>(*banner_focus_y)) : json::Value());
  o.insert("coverPath", optional_text(cover_path));
  o.insert("projectPaths", text_list(project_paths));
  o.insert("blenderVersions", text_list(blender_versions));
  o.insert("pluginItems", json::Value(std::move(items)));
  o.insert("category", optional_text(category));
  o.insert("tags", text_list(tags));
  o.insert("status", optional_text(status));
  o.insert("favorite", json::Value(favorite));
  o.insert("createdAt", json::Value(created_at));
  o.insert("updatedAt", json::Value(updated_at));
  return json::Value(std::move(o));
}

std::string Collection::serialize() const { return json::to_compact(to_json()); }

json::Result<Collection> Collection::read(json::Reader& reader) {
  Collection c;
  json::Status read =
      json::read_record(reader, kShape, [&](json::Reader& r, std::size_t field) { return read_field(r, field, c); });
  if (!read) return std::unexpected(std::move(read).error());
  return c;
}

// All or nothing: a single bad record discards the records already read, since a shortened list
// would otherwise be saved later as if it were complete.
std::optional<std::vector<Collection>> parse_collections(std::string_view bytes) {
  json::Reader reader(bytes);
  std::vector<Collection> out;
  json::Status read = json::read_seq(reader, [&](json::Reader& r, std::size_t) -> json::Status {
    auto c = Collection::read(r);
    if (!c) return std::unexpected(std::move(c).error());
    out.push_back(std::move(*c));
    return {};
  });
  // The end check catches text after a valid array: "[] x" parses as an empty list first and is
  // refused here.
  if (!read || !reader.end()) return std::nullopt;
  return out;
}

json::Value collections_json(const std::vector<Collection>& collections) {
  json::Array out;
  out.reserve(collections.size());
  for (const Collection& c : collections) out.push_back(c.to_json());
  return json::Value(std::move(out));
}

std::string collections_file_text(const std::vector<Collection>& collections) {
  return json::to_text(collections_json(collections), json::pretty_formatter);
}

// One permit makes the semaphore a mutex, created on the first call and shared by the whole
// process. The permit moves into the guard, so it is given back when the guard is destroyed. The
// guard also carries the relative path, the key under which load_collections and save_collections
// look for the section.
CollectionsGuard lock_collections() {
  static support::tasks::Semaphore lock(1);
  // Never closed and never stopped: the wait ends with the permit.
  auto permit = lock.acquire();
  return CollectionsGuard(std::move(*permit), std::string(collections_relative_path));
}

LoadedCollections load_collections(const io::DefaultEnvironmentIo& io) {
  const fs::path path(collections_relative_path);
  // The section has to load before the bytes are read, so that the list parsed below is covered by
  // the lock on the file and cannot change in between.
  if (auto* section = orvandel::state::StoreSection::current(collections_relative_path))
    section->load(io.resolve(path));
  // A failed read has two meanings, told apart by asking for the file's metadata: no metadata is a
  // missing file and an ordinary empty list, while a file that is there, for example one above the
  // size limit, is damaged.
  auto bytes = io.read_bounded(path, max_collections_file_bytes);
  if (!bytes) {
    // Something that is there but does not open or read is damaged all the same.
    return LoadedCollections{.collections = {}, .damaged = io.metadata(path).has_value()};
  }
  auto parsed = parse_collections(*bytes);
  if (!parsed) return LoadedCollections{.collections = {}, .damaged = true};
  return LoadedCollections{.collections = std::move(*parsed), .damaged = false};
}

std::expected<void, CommandError> save_collections(const io::DefaultEnvironmentIo& io,
                                                   const LoadedCollections& loaded) {
  const fs::path path(collections_relative_path);
  if (auto made = io.create_dir_all(path.parent_path()); !made) {
    return std::unexpected(CommandError::from_error(
        made.error().context(fmt::format("failed to create {}", io.resolve(path.parent_path()).string()))));
  }
  // The check comes before anything is copied or written: when it fails, the save ends here with
  // the file and its folder's other content untouched.
  auto* section = orvandel::state::StoreSection::current(collections_relative_path);
  if (section) {
    if (auto same = section->check(); !same) return std::unexpected(CommandError::from_error(same.error()));
  }
  // The copy must exist before the write, because `loaded.collections` holds none of the stored
  // records in this case and the write replaces the only other copy.
  if (loaded.damaged) {
    if (auto kept = keep_damaged_file_aside(io, collections_relative_path, "The collections file could not be read");
        !kept) {
      return std::unexpected(CommandError::from_error(kept.error()));
    }
  }
  std::string text = collections_file_text(loaded.collections);
  if (auto written = io.write_atomically(path, text); !written) {
    return std::unexpected(
        CommandError::from_error(written.error().context(fmt::format("failed to save {}", io.resolve(path).string()))));
  }
  // Told only after the write succeeded, so the section's idea of the file matches the disk and a
  // further save under the same guard can pass its check. The text is moved, hence last.
  if (section) section->saved(std::move(text));
  return {};
}

std::int64_t stamp_millis(const WallClock& clock) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock().time_since_epoch()).count();
}

// Takes the lock itself, so calling it while holding a CollectionsGuard would wait forever. The
// stamps of the changed collections stay as they were.
std::expected<void, CommandError> rename_members(const io::DefaultEnvironmentIo& io, bool blender_versions,
                                                 const std::function<bool(std::string_view member)>& names_old,
                                                 std::string_view to) {
  const CollectionsGuard guard = lock_collections();
  LoadedCollections loaded = load_collections(io);
  if (loaded.damaged) return {};
  bool changed = false;
  for (Collection& c : loaded.collections) {
    std::vector<std::string>& members = blender_versions ? c.blender_versions : c.project_paths;
    // Looks before touching anything, because the loop below moves the strings out of `members`.
    // Collections without a match keep their list exactly, and do not cause a save.
    if (std::ranges::none_of(members, [&](const std::string& m) { return names_old(m); })) continue;
    std::vector<std::string> renamed;
    renamed.reserve(members.size());
    for (std::string& member : members) {
      std::string now = names_old(member) ? std::string(to) : std::move(member);
      // Drops repeats of `to` only; other duplicates stay. With members a, b, c and a renamed to
      // b, the first becomes b, the old b is then skipped, and the result is b, c. With b, a the
      // renamed a is skipped and b remains.
      if (now == to && std::ranges::find(renamed, now) != renamed.end()) continue;
      renamed.push_back(std::move(now));
    }
    members = std::move(renamed);
    changed = true;
  }
  if (!changed) return {};
  return save_collections(io, loaded);
}

// The pointer leads into the vector, so adding or removing collections can leave it dangling.
Collection* find_collection(std::vector<Collection>& collections, std::string_view id) {
  for (Collection& c : collections) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

}  // namespace orvandel::commands::collections
