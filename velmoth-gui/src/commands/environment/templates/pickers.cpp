#include <orvandel/commands/environment/templates/pickers.hpp>

#include <filesystem>
#include <optional>
#include <vector>

#include <support/json/value.hpp>
#include <support/text/utf8.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/pending_changes.hpp>
#include <orvandel/commands/records.hpp>
#include <orvandel/utils/paths.hpp>

namespace orvandel::commands::environment::templates {

namespace fs = std::filesystem;
namespace json = support::json;

namespace {

shell::FileDialogOptions picker_options(bool multiple) {
  shell::FileDialogOptions options;
  options.filters.push_back(unity_package_filter());
  options.multiple = multiple;
  return options;
}

/// The files the user chose; none when cancelled or when there is no picker.
std::vector<fs::path> pick(const Invocation& in, const shell::Dialogs& dialogs, const shell::FileDialogOptions& options) {
  if (!dialogs.pick_files) return {};
  return dialogs.pick_files(in.call.window, options);
}

}  // namespace

shell::FileFilter unity_package_filter() {
  return {.name = "Unity Package", .patterns = {"*.[Uu][Nn][Ii][Tt][Yy][Pp][Aa][Cc][Kk][Aa][Gg][Ee]"}};
}

void define_unity_package_picker_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("environment_pick_unity_package", [](Invocation& in) -> CommandResult {
    auto dialogs = managed_state<shell::Dialogs>(in, "dialogs");
    if (!dialogs) return std::unexpected(std::move(dialogs.error()));
    auto current = in.args.required_string("current");
    if (!current) return std::unexpected(std::move(current.error()));
    shell::FileDialogOptions options = picker_options(false);
    if (fs::path start = utils::existing_ancestor_or_home(fs::path(*current)); !start.empty()) options.start_folder = start;
    const std::vector<fs::path> chosen = pick(in, **dialogs, options);
    PickDirectoryResult result;
    if (chosen.empty()) {
      result.result = PickDirectoryResult::NoFolderSelected{};
    } else if (!support::text::is_valid_utf8(chosen.front().native())) {
      result.result = PickDirectoryResult::InvalidSelection{};
    } else {
      result.result = PickDirectoryResult::Successful{chosen.front().native()};
    }
    return result.to_json();
  });

  (void)dispatcher.define("environment_pick_unity_packages", [](Invocation& in) -> CommandResult {
    auto dialogs = managed_state<shell::Dialogs>(in, "dialogs");
    if (!dialogs) return std::unexpected(std::move(dialogs.error()));
    json::Array out;
    for (const fs::path& path : pick(in, **dialogs, picker_options(true))) out.push_back(json::Value(path_text_lossy(path)));
    return json::Value(std::move(out));
  });
}

}  // namespace orvandel::commands::environment::templates
