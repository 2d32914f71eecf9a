#include <orvandel/commands/environment/templates/import.hpp>

#include <system_error>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include <support/fs/atomic_write.hpp>
#include <support/json/value_reader.hpp>
#include <support/log/log.hpp>
#include <support/text/base64.hpp>
#include <support/text/utf8.hpp>
#include <velmoth_vpm/io/file_system.hpp>
#include <velmoth_vpm/utils/read_to_end.hpp>

#include <orvandel/commands/environment/templates/save.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/pending_changes.hpp>
#include <orvandel/templates/template_file.hpp>
#include <orvandel/templates/template_list.hpp>
#include <orvandel/utils/json_object.hpp>

namespace orvandel::commands::environment::templates {

namespace fs = std::filesystem;
namespace json = support::json;
namespace log = support::log;
namespace tpl = ::orvandel::templates;
using support::error::IoError;
using velmoth_vpm::io::DefaultEnvironmentIo;

namespace {

/// A present template file of the index: its path and its content.
struct Present {
  fs::path path;
  std::string display_name;
  std::optional<support::text::UtcTime> update_date;
};

/// The last component of `path` as the log lines show it.
std::string file_name_text(const fs::path& path) { return path_text_lossy(path.filename()); }

/// The whole file at `path`, read directly (not through the data folder's access).
std::expected<std::string, IoError> read_whole_file(const fs::path& path) {
  auto fd = support::fs::open_regular_file(path);
  if (!fd) return std::unexpected(std::move(fd.error()));
  return velmoth_vpm::utils::read_to_end(velmoth_vpm::io::File(*fd));
}

json::Value date_json(const std::optional<support::text::UtcTime>& date) {
  if (!date) return json::Value();
  return json::Value(support::text::format_rfc3339_utc(*date, support::text::Rfc3339Suffix::Z));
}

// ---- reading `importOverride` ----

enum Field : std::size_t { Id, ExistingPath, ExistingName, ExistingDate, ImportingName, ImportingDate, Data };
constexpr json::FieldSpec kDuplicateFields[] = {
    {"id", true},
    {"existing_path", true},
    {"existing_name", true},
    {"existing_update_date"},
    {"importing_name", true},
    {"importing_update_date"},
    {"data", true},
};
constexpr json::RecordShape kDuplicateShape{.name = "GuiImportDuplicated", .fields = kDuplicateFields};

json::Status read_text(const json::Value& v, std::string& out) {
  auto text = json::expect_string(v);
  if (!text) return std::unexpected(std::move(text.error()));
  out = std::string(*text);
  return {};
}

json::Status read_date(const json::Value& v, std::optional<support::text::UtcTime>& out) {
  if (v.is_null()) return {};
  auto text = json::expect_string(v, "an RFC 3339 date-time");
  if (!text) return std::unexpected(std::move(text.error()));
  auto time = support::text::parse_rfc3339(*text);
  if (!time) {
    return std::unexpected(json::Error::invalid_value(json::Unexpected::of_string(*text), "an RFC 3339 date-time"));
  }
  out = *time;
  return {};
}

json::Status read_data(const json::Value& v, std::string& out) {
  auto text = json::expect_string(v, "Base64 data");
  if (!text) return std::unexpected(std::move(text.error()));
  auto bytes = support::text::base64_decode(*text, support::text::Base64Fill::Optional);
  if (!bytes) return std::unexpected(json::Error::custom(bytes.error().message()));
  out = std::move(*bytes);
  return {};
}

json::Result<std::vector<GuiImportDuplicated>> read_duplicates(const json::Value& v) {
  auto array = json::expect_array(v);
  if (!array) return std::unexpected(std::move(array.error()));
  std::vector<GuiImportDuplicated> out;
  out.reserve((*array)->size());
  json::Status s = json::for_each_element(**array, [&](std::size_t, const json::Value& element) -> json::Status {
    auto one = GuiImportDuplicated::from_json(element);
    if (!one) return std::unexpected(std::move(one.error()));
    out.push_back(std::move(*one));
    return {};
  });
  if (!s) return std::unexpected(std::move(s.error()));
  return out;
}

// ---- the override's checks ----

/// `existing_path` resolved by name against the data folder: its components
/// (split at "/" and "\") walked from the data folder's own, "." skipped,
/// ".." dropping the last one. None for a rooted or drive path, and for a
/// ".." with nothing left to drop.
std::optional<fs::path> resolve_by_name(const fs::path& root, std::string_view relative) {
  if (relative.starts_with('/') || relative.starts_with('\\')) return std::nullopt;
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (relative.size() >= 2 && letter(relative[0]) && relative[1] == ':') return std::nullopt;  // "C:x", "C:\x"
  std::vector<std::string> parts;
  for (const fs::path& part : root) {
    if (part == "/" || part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.push_back(part.native());
  }
  std::size_t begin = 0;
  while (begin <= relative.size()) {
    std::size_t end = relative.find_first_of("/\\", begin);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view part = relative.substr(begin, end - begin);
    begin = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.emplace_back(part);
  }
  fs::path out = root.is_absolute() ? fs::path("/") : fs::path();
  for (const std::string& part : parts) out /= part;
  return out;
}

/// Whether `target` is a file directly inside the real templates folder
/// that is not a link (it may not exist yet).
bool inside_templates_folder(const fs::path& folder, const fs::path& target) {
  if (target.parent_path() != folder) return false;
  std::error_code ec;
  const fs::path real_folder = fs::canonical(folder, ec);
  if (ec) return false;
  const fs::path real_parent = fs::canonical(target.parent_path(), ec);
  if (ec || real_parent != real_folder) return false;
  const fs::file_status status = fs::symlink_status(target, ec);
  if (status.type() == fs::file_type::not_found) return true;
  return !ec && status.type() != fs::file_type::symlink;
}

/// Why `data` may not replace the template `id`, or nothing when it may.
std::optional<std::string> data_refusal(std::string_view data, std::string_view id) {
  auto content = tpl::parse_template_file(data);
  if (!content) return content.error().message_with_position();
  const std::optional<tpl::TemplateId>& carried = content->id;
  if (!carried || carried->value != id) return fmt::format("the template's id is not {}", id);
  return std::nullopt;
}

}  // namespace

json::Result<GuiImportDuplicated> GuiImportDuplicated::from_json(const json::Value& value) {
  GuiImportDuplicated out;
  std::string path;
  json::Status s =
      json::read_record(value, kDuplicateShape, [&](const json::Value& v, std::size_t field) -> json::Status {
        switch (static_cast<Field>(field)) {
          case Id: return read_text(v, out.id);
          case ExistingPath: return read_text(v, path);
          case ExistingName: return read_text(v, out.existing_name);
          case ExistingDate: return read_date(v, out.existing_update_date);
          case ImportingName: return read_text(v, out.importing_name);
          case ImportingDate: return read_date(v, out.importing_update_date);
          case Data: return read_data(v, out.data);
        }
        return {};
      });
  if (!s) return std::unexpected(std::move(s.error()));
  out.existing_path = fs::path(std::move(path));
  return out;
}

std::expected<json::Value, ImportResultEncodingError> TemplateImportResult::serialize() const {
  json::Array list;
  for (const GuiImportDuplicated& d : duplicates) {
    if (!support::text::is_valid_utf8(d.existing_path.native())) return std::unexpected(ImportResultEncodingError{});
    list.push_back(utils::json_object({
        {"id", json::Value(d.id)},
        {"existing_path", json::Value(d.existing_path.native())},
        {"existing_name", json::Value(d.existing_name)},
        {"existing_update_date", date_json(d.existing_update_date)},
        {"importing_name", json::Value(d.importing_name)},
        {"importing_update_date", date_json(d.importing_update_date)},
        {"data", json::Value(support::text::base64_encode(d.data))},
    }));
  }
  return utils::json_object({{"imported", json::Value(imported)}, {"duplicates", json::Value(std::move(list))}});
}

shell::FileFilter template_file_filter() {
  shell::FileFilter filter{.name = "Orvandel Project Template"};
  filter.patterns.push_back(fmt::format("*{}", tpl::template_extension));
  for (std::string_view older : tpl::older_template_extensions) filter.patterns.push_back(fmt::format("*{}", older));
  return filter;
}

TemplateImportResult import_templates(const DefaultEnvironmentIo& io, const std::vector<fs::path>& paths,
                                      support::tasks::Pool& blocking) {
  TemplateImportResult result;
  auto present = support::tasks::run_blocking(blocking, [&] { return tpl::read_template_files(io); });
  if (!present) {
    // Without the present templates nothing can be told new or duplicated.
    log::error(templates_commands_target, "failed to read the templates folder: {}", present.error().to_string());
    return result;
  }
  std::unordered_map<std::string, Present> index;
  for (tpl::TemplateFile& file : *present) {
    if (!file.content.id) continue;
    index.insert_or_assign(file.content.id->value, Present{std::move(file.path), std::move(file.content.display_name),
                                                           file.content.update_date});
  }

  for (const fs::path& path : paths) {
    auto bytes = support::tasks::run_blocking(blocking, [&] { return read_whole_file(path); });
    if (!bytes) {
      log::error(templates_commands_target, "failed to load file: {}: {}", file_name_text(path),
                 bytes.error().to_string());
      continue;
    }
    auto content = tpl::parse_template_file(*bytes);
    if (!content) {
      log::error(templates_commands_target, "Invalid template: {}: {}", file_name_text(path),
                 content.error().message_with_position());
      continue;
    }
    log::info(templates_commands_target, "importing template {}", path_text_lossy(path));
    const std::optional<tpl::TemplateId>& id = content->id;
    if (id) {
      if (auto found = index.find(id->value); found != index.end()) {
        const Present& there = found->second;
        log::info(templates_commands_target, "template {} is duplicated with {}", id->value,
                  path_text_lossy(there.path));
        result.duplicates.push_back(GuiImportDuplicated{
            .id = id->value,
            .existing_path = there.path,
            .existing_name = there.display_name,
            .existing_update_date = there.update_date,
            .importing_name = content->display_name,
            .importing_update_date = content->update_date,
            .data = std::move(*bytes),
        });
        continue;
      }
    }
    auto saved = support::tasks::run_blocking(
        blocking, [&] { return save_new_template_file(io, content->display_name, *bytes); });
    if (!saved) {
      log::error(templates_commands_target, "Failed to save imported template: {}: {}", file_name_text(path),
                 saved.error().to_string());
      continue;
    }
    ++result.imported;
    if (id) {
      index.insert_or_assign(id->value, Present{std::move(*saved), content->display_name, content->update_date});
    }
  }
  return result;
}

std::uint64_t override_templates(const DefaultEnvironmentIo& io, const std::vector<GuiImportDuplicated>& chosen) {
  const fs::path folder = io.resolve(fs::path(std::string(tpl::templates_folder))).lexically_normal();
  std::uint64_t written = 0;
  for (const GuiImportDuplicated& d : chosen) {
    const std::string path_text = path_text_lossy(d.existing_path);
    auto target = resolve_by_name(io.root().lexically_normal(), d.existing_path.native());
    if (!target || !inside_templates_folder(folder, *target)) {
      log::error(templates_commands_target, "refusing to write imported template outside the templates dir: {}",
                 path_text);
      continue;
    }
    if (auto refused = data_refusal(d.data, d.id)) {
      log::error(templates_commands_target, "Invalid template: {}: {}", file_name_text(*target), *refused);
      continue;
    }
    log::info(templates_commands_target, "overriding template {} at {}", d.id, path_text_lossy(*target));
    if (auto saved = io.write_atomically(*target, d.data); !saved) {
      log::error(templates_commands_target, "Failed to save imported template: {}: {}", file_name_text(*target),
                 saved.error().to_string());
      continue;
    }
    ++written;
  }
  return written;
}

deep_link_support::TemplateImporter template_importer(support::tasks::Pool& blocking) {
  support::tasks::Pool* pool = &blocking;
  return deep_link_support::TemplateImporter{
      [pool](const DefaultEnvironmentIo& io,
             const std::vector<fs::path>& paths) -> std::expected<json::Value, std::string> {
        auto encoded = import_templates(io, paths, *pool).serialize();
        if (!encoded) return std::unexpected(std::string(encoded.error().message()));
        return std::move(*encoded);
      }};
}

void define_template_import_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking) {
  support::tasks::Pool* pool = &blocking;

  std::ignore = dispatcher.define("environment_import_template", [pool](Invocation& in) -> CommandResult {
    auto io = managed_state<DefaultEnvironmentIo>(in, "io");
    if (!io) return std::unexpected(std::move(io.error()));
    auto dialogs = managed_state<shell::Dialogs>(in, "dialogs");
    if (!dialogs) return std::unexpected(std::move(dialogs.error()));
    shell::FileDialogOptions options;
    options.filters.push_back(template_file_filter());
    options.multiple = true;
    std::vector<fs::path> chosen;
    if ((*dialogs)->pick_files) chosen = (*dialogs)->pick_files(in.call.window, options);
    auto encoded = import_templates(**io, chosen, *pool).serialize();
    // A result that cannot be written as JSON is answered as the command
    // layer answers any such result: with the writer's message.
    if (!encoded) return std::unexpected(ArgumentError{std::string(encoded.error().message())});
    return std::move(*encoded);
  });

  std::ignore = dispatcher.define("environment_import_template_override", [pool](Invocation& in) -> CommandResult {
    auto io = managed_state<DefaultEnvironmentIo>(in, "io");
    if (!io) return std::unexpected(std::move(io.error()));
    auto chosen = in.args.required("importOverride", read_duplicates);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    auto written = support::tasks::run_blocking(*pool, [&] { return override_templates(**io, *chosen); });
    if (!written) {
      log::error(templates_commands_target, "Failed to save imported template: {}", written.error().to_string());
      return json::Value(std::uint64_t{0});
    }
    return json::Value(*written);
  });
}

}  // namespace orvandel::commands::environment::templates
