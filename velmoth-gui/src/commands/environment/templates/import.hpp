#pragma once
// Bringing template files from elsewhere into "velmoth/templates".
//
// `import_templates` reads each chosen file, saves the ones whose template id
// is new (the bytes unchanged, under a name made from the display name) and
// hands back the ones whose id a present template already carries, with
// their whole content, so that the interface can ask which of them should
// replace the present template. A file without an id is always saved, and a
// present file without an id never makes a duplicate. Files are read,
// checked and saved one after another; a file that cannot be read, parsed or
// saved is logged and left out, so the import as a whole never fails.
//
// `override_templates` writes the duplicates the user chose over the present
// files. The duplicates come back from the interface, so each one is checked
// before it is written: its `existing_path` must name a file directly inside
// the templates folder, by name (".." resolved lexically, "/" and "\" both
// separating, no root or drive) and on disk (the folder's real path, links
// resolved, is the real templates folder, and the file itself is not a
// link), and its `data` must be a template file carrying the element's id.
// A file is replaced atomically, so a failed write keeps the old template.
//
// The commands `environment_import_template` (open dialog, several files)
// and `environment_import_template_override` are defined by
// `define_template_import_arms`.
//
// Log target `orvandel::commands::environment::templates`.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/json/error.hpp>
#include <support/json/value.hpp>
#include <support/tasks/pool.hpp>
#include <support/text/rfc3339.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/deep_link_support/deep_link_support.hpp>
#include <orvandel/shell/dialogs.hpp>

namespace orvandel::commands::environment::templates {

/// One imported file whose template id a present template carries.
struct GuiImportDuplicated {
  std::string id;
  /// The present template's file, relative to the data folder.
  std::filesystem::path existing_path;
  std::string existing_name;
  std::optional<support::text::UtcTime> existing_update_date;
  std::string importing_name;
  std::optional<support::text::UtcTime> importing_update_date;
  /// The imported file's bytes, exactly as read.
  std::string data;

  /// The element of `importOverride`: an object with the seven keys (others
  /// ignored, the dates optional or null) or an array of the seven values;
  /// `data` in Base64 with or without the fill.
  [[nodiscard]] static support::json::Result<GuiImportDuplicated> from_json(const support::json::Value& value);

  friend bool operator==(const GuiImportDuplicated&, const GuiImportDuplicated&) = default;
};

/// The one failure of encoding an import result.
struct ImportResultEncodingError {
  /// "path contains invalid UTF-8 characters"
  [[nodiscard]] std::string_view message() const { return "path contains invalid UTF-8 characters"; }
};

struct TemplateImportResult {
  /// Files saved as new templates.
  std::uint64_t imported = 0;
  /// In the order of the files given.
  std::vector<GuiImportDuplicated> duplicates;

  /// {"imported": n, "duplicates": [{"id", "existing_path", "existing_name",
  /// "existing_update_date", "importing_name", "importing_update_date",
  /// "data"}]}, the dates in UTC with "Z" or null, `data` in Base64 with the
  /// fill. Fails when an `existing_path` is not UTF-8.
  [[nodiscard]] std::expected<support::json::Value, ImportResultEncodingError> serialize() const;
};

/// The filter of the import and export dialogs: "Orvandel Project Template"
/// with the current and the two older extensions.
[[nodiscard]] shell::FileFilter template_file_filter();

/// Imports the files at `paths` (see the top of this file); each file is
/// read on `blocking`.
[[nodiscard]] TemplateImportResult import_templates(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                    const std::vector<std::filesystem::path>& paths,
                                                    support::tasks::Pool& blocking);

/// Writes the chosen duplicates over the present files (see the top of this
/// file); answers how many were written. An element that fails a check is
/// logged and skipped.
[[nodiscard]] std::uint64_t override_templates(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                               const std::vector<GuiImportDuplicated>& chosen);

/// The importer that start-up registers for template files given on the
/// command line: `import_templates` on `blocking`, the result serialized.
[[nodiscard]] deep_link_support::TemplateImporter template_importer(support::tasks::Pool& blocking);

/// `environment_import_template` and `environment_import_template_override`;
/// they take the managed `DefaultEnvironmentIo` ("io") and, for the import,
/// `Dialogs` ("dialogs"). Dialogs without a file picker answer as cancelled.
void define_template_import_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);

}  // namespace orvandel::commands::environment::templates
