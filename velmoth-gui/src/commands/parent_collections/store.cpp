#include <orvandel/commands/parent_collections/store.hpp>

#include <array>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include <support/error/error.hpp>
#include <support/json/writer.hpp>
#include <velmoth_vpm/environment/user_repositories.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/io/file_system.hpp>

#include <orvandel/commands/helpers.hpp>

namespace orvandel::commands::parent_collections {

namespace fs = std::filesystem;
namespace io = velmoth_vpm::io;
namespace json = support::json;

namespace {

constexpr json::FieldSpec kParentFields[] = {
    {"id", true},    {"name", true},      {"coverPath"},       {"groupIds"},
    {"isFavorites"}, {"createdAt", true}, {"updatedAt", true},
};
constexpr json::RecordShape kParentShape{.name = "ParentCollection", .fields = kParentFields, .accept_array = false};

json::Status read_parent_field(json::Reader& r, std::size_t field, ParentCollection& p) {
  switch (field) {
    case 0:
    case 1: {
      auto text = r.read_string();
      if (!text) return std::unexpected(std::move(text).error());
      (field == 0 ? p.id : p.name) = std::string(*text);
      return {};
    }
    case 2: {
      auto cover = json::read_optional(r, [](json::Reader& r) -> json::Result<std::string> {
        auto s = r.read_string();
        if (!s) return std::unexpected(std::move(s).error());
        return std::string(*s);
      });
      if (!cover) return std::unexpected(std::move(cover).error());
      p.cover_path = std::move(*cover);
      return {};
    }
    case 3: {
      auto ids = json::read_string_list(r);
      if (!ids) return std::unexpected(std::move(ids).error());
      p.group_ids = std::move(*ids);
      return {};
    }
    case 4: {
      auto flag = r.read_bool();
      if (!flag) return std::unexpected(std::move(flag).error());
      p.is_favorites = *flag;
      return {};
    }
    default: {
      auto stamp = r.read_i64();
      if (!stamp) return std::unexpected(std::move(stamp).error());
      (field == 5 ? p.created_at : p.updated_at) = *stamp;
      return {};
    }
  }
}

enum class Opened { Read, Missing, Damaged };

// The whole file, when it is a regular file no larger than the bound.
Opened read_parent_file(const io::DefaultEnvironmentIo& environment, const fs::path& path, std::string& bytes) {
  auto file = environment.open(path);
  if (!file) return environment.metadata(path) ? Opened::Damaged : Opened::Missing;
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    auto n = file->read(buffer);
    if (!n) return Opened::Damaged;
    if (*n == 0) return Opened::Read;
    if (bytes.size() + *n > collections::max_collections_file_bytes) return Opened::Damaged;
    bytes.append(buffer.data(), *n);
  }
}

}  // namespace

json::Value ParentCollection::to_json() const {
  json::Array ids;
  ids.reserve(group_ids.size());
  for (const std::string& id_text : group_ids) ids.push_back(json::Value(id_text));
  json::Object o;
  o.insert("id", json::Value(id));
  o.insert("name", json::Value(name));
  o.insert("coverPath", cover_path ? json::Value(*cover_path) : json::Value());
  o.insert("groupIds", json::Value(std::move(ids)));
  o.insert("isFavorites", json::Value(is_favorites));
  o.insert("createdAt", json::Value(created_at));
  o.insert("updatedAt", json::Value(updated_at));
  return json::Value(std::move(o));
}

std::string ParentCollection::serialize() const { return json::to_compact(to_json()); }

json::Result<ParentCollection> ParentCollection::read(json::Reader& reader) {
  ParentCollection p;
  json::Status read = json::read_record(
      reader, kParentShape, [&](json::Reader& r, std::size_t field) { return read_parent_field(r, field, p); });
  if (!read) return std::unexpected(std::move(read).error());
  return p;
}

std::optional<std::vector<ParentCollection>> parse_parent_collections(std::string_view bytes) {
  json::Reader reader(bytes);
  std::vector<ParentCollection> out;
  json::Status read = json::read_seq(reader, [&](json::Reader& r, std::size_t) -> json::Status {
    auto p = ParentCollection::read(r);
    if (!p) return std::unexpected(std::move(p).error());
    out.push_back(std::move(*p));
    return {};
  });
  if (!read || !reader.end()) return std::nullopt;
  return out;
}

json::Value parent_collections_json(const std::vector<ParentCollection>& parents) {
  json::Array out;
  out.reserve(parents.size());
  for (const ParentCollection& p : parents) out.push_back(p.to_json());
  return json::Value(std::move(out));
}

std::string parent_collections_file_text(const std::vector<ParentCollection>& parents) {
  return json::to_text(parent_collections_json(parents), json::pretty_formatter);
}

ParentCollectionsGuard lock_parent_collections() {
  static support::tasks::Semaphore lock(1);
  // Never closed and never stopped: the wait ends with the permit.
  auto permit = lock.acquire();
  return ParentCollectionsGuard(std::move(*permit), std::string(parent_collections_relative_path));
}

std::vector<std::string> favorite_collection_ids(const io::DefaultEnvironmentIo& io) {
  std::vector<std::string> ids;
  for (collections::Collection& c : collections::load_collections(io).collections) {
    if (c.favorite) ids.push_back(std::move(c.id));
  }
  return ids;
}

LoadedParentCollections load_parent_collections(const io::DefaultEnvironmentIo& io, const WallClock& clock) {
  const fs::path path(parent_collections_relative_path);
  if (auto* section = orvandel::state::StoreSection::current(parent_collections_relative_path)) {
    section->load(io.resolve(path));
  }
  std::string bytes;
  const Opened opened = read_parent_file(io, path, bytes);
  if (opened == Opened::Damaged) return LoadedParentCollections{.parents = {}, .damaged = true};
  if (opened == Opened::Missing) {
    const std::int64_t now = collections::stamp_millis(clock);
    LoadedParentCollections made{.parents = {ParentCollection{.id = velmoth_vpm::environment::new_uuid_v4_simple(),
                                                              .name = std::string(favorites_name),
                                                              .cover_path = std::nullopt,
                                                              .group_ids = favorite_collection_ids(io),
                                                              .is_favorites = true,
                                                              .created_at = now,
                                                              .updated_at = now}},
                                 .damaged = false};
    (void)save_parent_collections(io, made);  // a failure is logged; the box is answered all the same
    return made;
  }
  auto parsed = parse_parent_collections(bytes);
  if (!parsed) return LoadedParentCollections{.parents = {}, .damaged = true};
  LoadedParentCollections loaded{.parents = std::move(*parsed), .damaged = false};
  const bool flagged = std::ranges::any_of(loaded.parents, [](const ParentCollection& p) { return p.is_favorites; });
  if (!flagged) {
    auto named =
        std::ranges::find_if(loaded.parents, [](const ParentCollection& p) { return p.name == favorites_name; });
    if (named != loaded.parents.end()) {
      named->is_favorites = true;
      (void)save_parent_collections(io, loaded);
    }
  }
  return loaded;
}

std::expected<void, CommandError> save_parent_collections(const io::DefaultEnvironmentIo& io,
                                                          const LoadedParentCollections& loaded) {
  const fs::path path(parent_collections_relative_path);
  if (auto made = io.create_dir_all(path.parent_path()); !made) {
    return std::unexpected(CommandError::from_error(
        made.error().context(fmt::format("failed to create {}", io.resolve(path.parent_path()).string()))));
  }
  auto* section = orvandel::state::StoreSection::current(parent_collections_relative_path);
  if (section) {
    if (auto same = section->check(); !same) return std::unexpected(CommandError::from_error(same.error()));
  }
  if (loaded.damaged) {
    if (auto kept = keep_damaged_file_aside(io, parent_collections_relative_path,
                                            "The parent collections file could not be read");
        !kept) {
      return std::unexpected(CommandError::from_error(kept.error()));
    }
  }
  std::string text = parent_collections_file_text(loaded.parents);
  if (auto written = io.write_atomically(path, text); !written) {
    return std::unexpected(
        CommandError::from_error(written.error().context(fmt::format("failed to save {}", io.resolve(path).string()))));
  }
  if (section) section->saved(std::move(text));
  return {};
}

ParentCollection* find_parent(std::vector<ParentCollection>& parents, std::string_view id) {
  for (ParentCollection& p : parents) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

}  // namespace orvandel::commands::parent_collections
