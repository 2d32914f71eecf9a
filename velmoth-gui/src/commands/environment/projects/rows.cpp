#include <orvandel/commands/environment/projects/rows.hpp>

#include <algorithm>

#include <platform/path/path.hpp>
#include <velmoth_litedb/bson/value.hpp>

#include <orvandel/utils/json_object.hpp>

namespace orvandel::commands::environment::projects {

namespace bson = velmoth_litedb::bson;
namespace json = support::json;

using velmoth_vpm::unity_project::ProjectType;

namespace {

/// Milliseconds from 0001-01-01 to 1970-01-01.
constexpr std::int64_t epoch_offset_millis = 62135596800000;

/// A field of a stored document when it holds a `T` (null for none).
template <class T>
const T* row_field(const bson::BsonDocument* document, std::string_view name) {
  if (document == nullptr) return nullptr;
  const bson::BsonValue* value = document->get(name);
  return value == nullptr ? nullptr : value->get_if<T>();
}

}  // namespace

json::Value GuiProject::to_json() const {
  return utils::json_object({
      {"name", json::Value(name)},
      {"folder_name", json::Value(folder_name)},
      {"subtitle", utils::json_optional(subtitle)},
      {"path", json::Value(path)},
      {"project_type", json::Value(velmoth_vpm::unity_project::name_of(project_type))},
      {"unity", json::Value(unity)},
      {"unity_revision", utils::json_optional(unity_revision)},
      {"last_modified", json::Value(last_modified)},
      {"created_at", json::Value(created_at)},
      {"favorite", json::Value(favorite)},
      {"is_exists", json::Value(is_exists)},
      {"is_valid", utils::json_optional(is_valid)},
      {"build_target", utils::json_optional(build_target)},
  });
}

void GuiProject::write_json(json::Writer& out) const {
  const auto optional_text = [&](std::string_view key, const std::optional<std::string>& text) {
    out.key(key);
    if (text) {
      out.string(*text);
    } else {
      out.null();
    }
  };
  out.begin_object();
  out.key("name").string(name);
  out.key("folder_name").string(folder_name);
  optional_text("subtitle", subtitle);
  out.key("path").string(path);
  out.key("project_type").string(velmoth_vpm::unity_project::name_of(project_type));
  out.key("unity").string(unity);
  optional_text("unity_revision", unity_revision);
  out.key("last_modified").i64(last_modified);
  out.key("created_at").i64(created_at);
  out.key("favorite").boolean(favorite);
  out.key("is_exists").boolean(is_exists);
  out.key("is_valid");
  if (is_valid) {
    out.boolean(*is_valid);
  } else {
    out.null();
  }
  optional_text("build_target", build_target);
  out.end_object();
}

std::int64_t unix_millis(bson::DateTime date) {
  return static_cast<std::int64_t>(date.ticks / bson::DateTime::TICKS_PER_MILLISECOND) - epoch_offset_millis;
}

std::string_view folder_name_of(std::string_view path) {
  return platform::path::file_name(path, platform::path::native_style).value_or(path);
}

GuiProject gui_project_row(const bson::BsonDocument& record, std::string_view path, const ProjectExtrasMap& extras,
                           bool is_exists) {
  const auto* own = row_field<bson::BsonDocument>(&record, "velmoth");

  GuiProject row;
  row.path = std::string(path);
  row.folder_name = std::string(folder_name_of(path));
  const std::string* display_name = row_field<std::string>(own, "display_name");
  row.name = display_name != nullptr ? *display_name : row.folder_name;
  if (auto entry = extras.find(row.path); entry != extras.end()) row.subtitle = entry->second.subtitle;
  const auto* type = row_field<std::int32_t>(&record, "Type");
  row.project_type = type == nullptr || *type < 1 || *type > 9 ? ProjectType::Unknown : static_cast<ProjectType>(*type);
  const std::string* unity = row_field<std::string>(&record, "UnityVersion");
  const auto version = unity != nullptr ? velmoth_vpm::version::UnityVersion::parse(*unity) : std::nullopt;
  row.unity = version ? version->to_string() : std::string("unknown");
  // The revision belongs to the version text it was read with, byte for byte.
  const std::string* cached = row_field<std::string>(own, "cached_unity_version");
  if (unity != nullptr && cached != nullptr && *cached == *unity) {
    if (const std::string* revision = row_field<std::string>(own, "unity_revision")) row.unity_revision = *revision;
  }
  const auto* modified = row_field<bson::DateTime>(&record, "LastModified");
  row.last_modified = modified != nullptr ? unix_millis(*modified) : 0;
  const auto* created = row_field<bson::DateTime>(&record, "CreatedAt");
  row.created_at = created != nullptr ? unix_millis(*created) : 0;
  const bool* favorite = row_field<bool>(&record, "Favorite");
  row.favorite = favorite != nullptr && *favorite;
  row.is_exists = is_exists;
  if (const bool* valid = row_field<bool>(own, "is_valid")) row.is_valid = *valid;
  if (const std::string* target = row_field<std::string>(own, "build_target")) row.build_target = *target;
  return row;
}

std::vector<bool> existing_folders(std::span<const std::string_view> paths,
                                   const velmoth_vpm::io::DefaultEnvironmentIo& io, support::tasks::Pool& blocking) {
  constexpr std::size_t per_task = 256;
  std::vector<support::tasks::JoinHandle<std::vector<bool>>> tests;
  for (std::size_t first = 0; first < paths.size(); first += per_task) {
    const std::size_t last = std::min(paths.size(), first + per_task);
    tests.push_back(blocking.spawn([paths, &io, first, last] {
      std::vector<bool> out;
      out.reserve(last - first);
      for (std::size_t i = first; i < last; ++i) {
        const auto type = io.metadata(paths[i]);
        out.push_back(type && type->is_dir);
      }
      return out;
    }));
  }
  std::vector<bool> found;
  found.reserve(paths.size());
  for (auto& joined : support::tasks::join_all(std::move(tests))) {
    // A test that did not run found nothing.
    const std::size_t expected = std::min(per_task, paths.size() - found.size());
    if (joined) {
      found.insert(found.end(), joined->begin(), joined->end());
    } else {
      found.insert(found.end(), expected, false);
    }
  }
  return found;
}

}  // namespace orvandel::commands::environment::projects
