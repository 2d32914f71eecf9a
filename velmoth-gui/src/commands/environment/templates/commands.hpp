#pragma once
// The template commands of the template editor: save a template from the
// values the user entered, read a saved one back, and move one to the trash.
// Get and remove act on the list the interface was last sent (the templates
// state); none of them reloads or changes that list, so a removed template
// is still found until the list is next built.
//
// `define_template_arms` gives the dispatcher these commands, the import and
// export of template files (import.hpp, export.hpp) and the `.unitypackage`
// pickers. They take the managed `DefaultEnvironmentIo`
// ("io"), `TemplatesState` ("templates") and, for the pickers, `Dialogs`
// ("dialogs").

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <support/json/value.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/templates/template_file.hpp>

namespace orvandel::commands::environment::templates {

/// A saved template as the editor shows it again; each value is the one the
/// save command takes back.
struct GuiPellixTemplate {
  std::string display_name;
  std::string base;
  std::optional<std::string> unity_version;
  /// Package name to range text, in the file's order.
  std::vector<std::pair<std::string, std::string>> vpm_dependencies;
  /// Path texts, bytes that are not UTF-8 as U+FFFD.
  std::vector<std::string> unity_packages;

  [[nodiscard]] static GuiPellixTemplate of(const ::orvandel::templates::PellixTemplateContent& content);
  /// {"display_name", "base", "unity_version", "vpm_dependencies", "unity_packages"}
  [[nodiscard]] support::json::Value to_json() const;
};

/// `environment_save_template`, `environment_get_pellix_template`,
/// `environment_remove_template`, the import and export commands and the two
/// `.unitypackage` pickers; file
/// work and the trash run on `blocking`.
void define_template_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);

}  // namespace orvandel::commands::environment::templates
