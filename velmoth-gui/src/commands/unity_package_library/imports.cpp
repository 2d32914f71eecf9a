/*
 * Keeps the records of which package put which files and folders into which project, stored as one
 * JSON array. Recording an import loads the array, changes or adds the record for the project and
 * package, and writes it back, all under one lock; only then is the package id added to the
 * project's configuration entry. Parsing is all or nothing, and a file that cannot be read is
 * flagged as damaged. That flag travels with the loaded records to the writer, which sets the
 * damaged file aside before replacing it.
 */
#include <orvandel/commands/unity_package_library/imports.hpp>

#include <algorithm>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/utils/read_to_end.hpp>

#include <orvandel/commands/unity_package_library/library_file.hpp>
#include <orvandel/state/gui_config_state.hpp>

namespace orvandel::commands::unity_package_library {

namespace fs = std::filesystem;
namespace io = velmoth_vpm::io;
namespace json = support::json;
using support::error::IoError;

namespace {

// The order matters: `read_import_record` picks the target member by index, 0 to 3. "folders"
// alone is marked false, matching the serializer, which leaves that key out when there are none.
constexpr json::FieldSpec import_record_fields[] = {
    {"projectPath", true}, {"packageId", true}, {"paths", true}, {"folders", false}};
constexpr json::RecordShape import_record_shape{.name = "UnityPackageImportRecord", .fields = import_record_fields};

json::Result<UnityPackageImportRecord> read_import_record(json::Reader& r) {
  UnityPackageImportRecord record;
  json::Status s = json::read_record(r, import_record_shape, [&](json::Reader& r, std::size_t field) -> json::Status {
    // Fields 2 and 3 hold string lists, 0 and 1 plain strings. A new field needs its own branch,
    // or it would end up in `package_id`.
    if (field == 2 || field == 3) {
      auto paths = json::read_string_list(r);
      if (!paths) return std::unexpected(paths.error());
      (field == 2 ? record.paths : record.folders) = std::move(*paths);
      return {};
    }
    auto text = r.read_string();
    if (!text) return std::unexpected(text.error());
    (field == 0 ? record.project_path : record.package_id) = std::string(*text);
    return {};
  });
  if (!s) return std::unexpected(s.error());
  return record;
}

}  // namespace

std::string serialize_unity_package_imports(std::span<const UnityPackageImportRecord> records) {
  json::Array out;
  out.reserve(records.size());
  for (const UnityPackageImportRecord& record : records) {
    json::Array paths;
    paths.reserve(record.paths.size());
    for (const std::string& path : record.paths) paths.push_back(json::Value(path));
    json::Object object;
    object.insert("projectPath", json::Value(record.project_path));
    object.insert("packageId", json::Value(record.package_id));
    object.insert("paths", json::Value(std::move(paths)));
    // A record without folders has just three keys and reads back with an empty list, so the round
    // trip loses nothing.
    if (!record.folders.empty()) {
      json::Array folders;
      folders.reserve(record.folders.size());
      for (const std::string& folder : record.folders) folders.push_back(json::Value(folder));
      object.insert("folders", json::Value(std::move(folders)));
    }
    out.push_back(json::Value(std::move(object)));
  }
  return json::to_pretty(json::Value(std::move(out)));
}

// If the third of three records is malformed, the two good ones are dropped as well and the result
// is empty and damaged. Callers thus never take a partial list for the full one.
UnityPackageImports parse_unity_package_imports(std::string_view text) {
  UnityPackageImports imports;
  json::Reader r(text);
  json::Status s = json::read_seq(r, [&](json::Reader& r, std::size_t) -> json::Status {
    auto record = read_import_record(r);
    if (!record) return std::unexpected(record.error());
    imports.records.push_back(std::move(*record));
    return {};
  });
  // The end check runs only after a clean read, so it cannot hide an earlier error.
  if (s) s = r.end();
  if (!s) return UnityPackageImports{.records = {}, .damaged = true};
  return imports;
}

UnityPackageImports load_unity_package_imports(const io::DefaultEnvironmentIo& io) {
  const fs::path path(imports_relative_path);
  if (auto* section = orvandel::state::StoreSection::current(imports_relative_path)) section->load(io.resolve(path));
  auto file = io.open(path);
  io::IoResult<std::string> bytes = file ? velmoth_vpm::utils::read_to_end(std::move(*file))
                                         : io::IoResult<std::string>(std::unexpected(std::move(file).error()));
  // A file that does not exist has no metadata either, so it counts as an empty, undamaged list;
  // that is the normal state before the first import.
  if (!bytes) {
    // Something that is there but does not open or read is damaged all the same.
    return UnityPackageImports{.records = {}, .damaged = io.metadata(path).has_value()};
  }
  return parse_unity_package_imports(*bytes);
}

// The caller must pass the value it loaded, with `damaged` intact, and hold the imports lock from
// load to write; otherwise a change made in between would be overwritten.
std::expected<void, IoError> write_unity_package_imports(const io::DefaultEnvironmentIo& io,
                                                         const UnityPackageImports& imports) {
  const fs::path path(imports_relative_path);
  if (auto made = io.create_dir_all(path.parent_path()); !made) {
    return std::unexpected(
        made.error().context(fmt::format("failed to create {}", io.resolve(path.parent_path()).string())));
  }
  auto* section = orvandel::state::StoreSection::current(imports_relative_path);
  if (section) {
    // Comes before the damaged file is moved and before the write, so a failed check leaves the
    // stored file as it was.
    if (auto same = section->check(); !same) return same;
  }
  // Damaged imports start with no records, so writing them would wipe out whatever the old file
  // still holds. If it cannot be kept aside, the write is given up.
  if (imports.damaged) {
    if (auto kept =
            keep_damaged_file_aside(io, imports_relative_path, "The Unity package import records could not be read");
        !kept) {
      return kept;
    }
  }
  std::string text = serialize_unity_package_imports(imports.records);
  if (auto written = io.write_atomically(path, text); !written) {
    return std::unexpected(written.error().context(fmt::format("failed to save {}", io.resolve(path).string())));
  }
  // Reached only after a successful write, and given exactly the text that was written.
  if (section) section->saved(std::move(text));
  return {};
}

std::expected<void, CommandError> save_unity_package_imports(const io::DefaultEnvironmentIo& io,
                                                             const UnityPackageImports& imports) {
  if (auto written = write_unity_package_imports(io, imports); !written) {
    return std::unexpected(CommandError::from_error(written.error()));
  }
  return {};
}

// The function-local static makes one mutex for the whole process. It is not recursive, so a
// thread already holding the guard must not call `try_record_unity_package_import`, which takes it
// again.
ImportsGuard lock_unity_package_imports() {
  static std::mutex mutex;
  return ImportsGuard(std::unique_lock<std::mutex>(mutex), std::string(imports_relative_path));
}

// The record is written first and the configuration second. If the first write fails the
// configuration stays untouched; if the second fails the record remains, and a repeated call finds
// and updates it rather than adding another.
std::expected<void, IoError> try_record_unity_package_import(const io::DefaultEnvironmentIo& io,
                                                             state::GuiConfigState& config,
                                                             std::string_view project_path, std::string_view package_id,
                                                             std::vector<std::string> paths,
                                                             std::vector<std::string> folders) {
  {
    const ImportsGuard lock = lock_unity_package_imports();
    UnityPackageImports imports = load_unity_package_imports(io);
    const auto same_pair = [&](const UnityPackageImportRecord& r) {
      return r.project_path == project_path && r.package_id == package_id;
    };
    if (auto found = std::ranges::find_if(imports.records, same_pair); found != imports.records.end()) {
      // Paths are replaced while folders are merged. A record with paths {a, b} and folders {F},
      // given paths {b, c} and folders {F, G}, ends with paths {b, c} and folders {F, G}. A folder
      // made by an earlier import already exists on the next one, so replacing the list would
      // forget it.
      found->paths = std::move(paths);
      for (std::string& folder : folders) {
        if (std::ranges::find(found->folders, folder) == found->folders.end())
          found->folders.push_back(std::move(folder));
      }
    } else {
      imports.records.push_back(UnityPackageImportRecord{.project_path = std::string(project_path),
                                                         .package_id = std::string(package_id),
                                                         .paths = std::move(paths),
                                                         .folders = std::move(folders)});
    }
    if (auto written = write_unity_package_imports(io, imports); !written) return written;
  }

  // The imports lock was released with the block above, so it is not held while the configuration
  // is loaded and saved.
  state::GuiConfigMutGuard guard = config.load_mut();
  // `try_emplace` keeps an existing entry for the project and creates an empty one otherwise. The
  // reference points into the guard, so it must not be used once the guard is moved for saving.
  std::vector<std::string>& imported =
      guard.config.project_extras.try_emplace(std::string(project_path)).first->second.imported_unity_packages;
  // Importing the same package again leaves its id in the list once.
  if (std::ranges::find(imported, package_id) == imported.end()) imported.emplace_back(package_id);
  return std::move(guard).save();
}

std::expected<void, CommandError> record_unity_package_import(const io::DefaultEnvironmentIo& io,
                                                              state::GuiConfigState& config,
                                                              std::string_view project_path,
                                                              std::string_view package_id,
                                                              std::vector<std::string> paths) {
  if (auto recorded = try_record_unity_package_import(io, config, project_path, package_id, std::move(paths));
      !recorded) {
    return std::unexpected(CommandError::from_error(recorded.error()));
  }
  return {};
}

}  // namespace orvandel::commands::unity_package_library
