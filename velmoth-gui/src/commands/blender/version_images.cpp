/*
 * Serves three commands with one handler and a table whose rows say which argument to read, which
 * metadata field to write and what to log. Registration binds each command to its row. The handler
 * reads and checks both arguments before it starts the update, so bad input changes nothing.
 */
#include <orvandel/commands/blender/version_images.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <support/json/value.hpp>

#include <orvandel/commands/blender/version_update.hpp>

namespace orvandel::commands::blender {

namespace {

/// One picture command: its argument, the field it writes and its message.
struct VersionPicture {
  std::string_view command;
  std::string_view argument;
  // A pointer to member, so that one handler can write a different field for each command.
  std::optional<std::string> orvandel::config::BlenderVersionMeta::*field;
  std::string_view message;
};

constexpr VersionPicture version_pictures[] = {
    {"blender_version_set_icon", "iconPath", &orvandel::config::BlenderVersionMeta::icon_path, "Changed icon"},
    {"blender_version_set_logo", "logoPath", &orvandel::config::BlenderVersionMeta::logo_path, "Changed logo"},
    {"blender_version_set_banner", "bannerPath", &orvandel::config::BlenderVersionMeta::banner_path, "Changed banner"},
};

CommandResult set_version_picture(Invocation& in, const VersionPicture& picture) {
  auto stores = version_stores(in, VersionLog::Written);
  if (!stores) return std::unexpected(std::move(stores.error()));
  auto folder = in.args.required_string("folder");
  if (!folder) return std::unexpected(std::move(folder.error()));
  // An error here means a bad argument; a good result may still hold no path, which clears the
  // field.
  auto path = in.args.optional_string(picture.argument);
  if (!path) return std::unexpected(std::move(path.error()));
  auto updated =
      update_version(*stores, *folder,
                     [&](orvandel::config::GuiConfig& c, const std::string& version) -> std::optional<VersionActivity> {
                       version_meta_entry(c, version).*picture.field = std::move(*path);
                       return VersionActivity{"banner", std::string(picture.message)};
                     });
  if (!updated) return std::unexpected(std::move(updated.error()));
  return support::json::Value();
}

}  // namespace

void define_version_images_arms(Dispatcher& dispatcher) {
  // Must stay a reference: the handlers capture the table row itself, which lives as long as the
  // program, and a copy made by the loop would be gone when they run.
  for (const VersionPicture& picture : version_pictures) {
    (void)dispatcher.define(picture.command, [&picture](Invocation& in) { return set_version_picture(in, picture); });
  }
}

}  // namespace orvandel::commands::blender
