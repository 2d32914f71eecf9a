#include <orvandel/commands/environment/projects/rows.hpp>

#include <algorithm>

#include <platform/path/path.hpp>
#include <velmoth_litedb/bson/value.hpp>

#include <orvandel/utils/json_object.hpp>

namespace orvandel::commands::environment::projects {

namespace bson = velmoth_litedb::bson;
namespace json = support::json;
using velmoth_vpm::environment::ProjectRecord;

namespace {

/// Milliseconds from 0001-01-01 to 1970-01-01.
constexpr std::int64_t epoch_offset_millis = 62135596800000;

std::int64_t millis_or_zero(const std::optional<bson::DateTime>& date) { return date ? unix_millis(*date) : 0; }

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

std::int64_t unix_millis(bson::DateTime date) {
  return static_cast<std::int64_t>(date.ticks / bson::DateTime::TICKS_PER_MILLISECOND) - epoch_offset_millis;
}

std::string_view folder_name_of(std::string_view path) {
  return platform::path::file_name(path, platform::path::native_style).value_or(path);
}

std::optional<GuiProject> gui_project_row(const ProjectRecord& record,
                                          const ProjectExtrasMap& extras, bool is_exists) {
  const auto path = record.path_str();
  if (!path) return std::nullopt;
  GuiProject row;
  row.path = std::string(*path);
  row.folder_name = std::string(folder_name_of(*path));
  row.name = record.display_name() ? std::string(*record.display_name()) : row.folder_name;
  if (auto entry = extras.find(row.path); entry != extras.end()) row.subtitle = entry->second.subtitle;
  row.project_type = record.project_type();
  const auto unity = record.unity_version();
  row.unity = unity ? unity->to_string() : std::string("unknown");
  if (auto revision = record.cached_unity_revision()) row.unity_revision = std::string(*revision);
  row.last_modified = millis_or_zero(record.last_modified());
  row.created_at = millis_or_zero(record.created_at());
  const bson::BsonValue* favorite = record.document.get("Favorite");
  row.favorite = favorite != nullptr && favorite->get_if<bool>() != nullptr && *favorite->get_if<bool>();
  row.is_exists = is_exists;
  row.is_valid = record.is_valid();
  if (auto target = record.build_target()) row.build_target = std::string(*target);
  return row;
}

std::vector<bool> existing_folders(const std::vector<std::string>& paths,
                                   const velmoth_vpm::io::DefaultEnvironmentIo& io, support::tasks::Pool& blocking) {
  constexpr std::size_t per_task = 256;
  std::vector<support::tasks::JoinHandle<std::vector<bool>>> tests;
  for (std::size_t first = 0; first < paths.size(); first += per_task) {
    const std::size_t last = std::min(paths.size(), first + per_task);
    tests.push_back(blocking.spawn([&paths, &io, first, last] {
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
