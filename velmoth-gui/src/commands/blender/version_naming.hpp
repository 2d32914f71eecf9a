#pragma once
// A Blender version's folder name, favourite mark, display name and category:
//
//   blender_version_rename_folder  {folder, newName}  -> "InvalidName" | "AlreadyExists"
//                                                        | {"Successful": {"new_folder": key}}
//   blender_version_favorite_set   {folder, favorite: bool}  -> null
//   blender_version_meta_set       {folder, name: string|null, category: string|null}  -> null
//
// The rename checks `newName` with the folder-name check (a refusal is the
// answer "InvalidName"), renames the folder inside the versions folder
// unless both keys are the same, and carries every record kept under the
// old key to the new one: the metadata entry and the status (replacing
// what is left under the new key, keeping it when the old key had none),
// the theme choice, the place in the custom order, and the version's log;
// the cached size is dropped. When the configuration cannot be saved the
// folder is renamed back before the error is answered.
//
// The favourite and the naming are per-version updates (version_update.hpp)
// that record what changed in the version's log.

#include <filesystem>
#include <functional>
#include <string>

#include <support/error/error.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/config/gui_config.hpp>

namespace orvandel::commands::blender {

/// Renames a version folder; rename(2) when empty.
using RenameVersionFolder = std::function<std::expected<void, support::error::IoError>(
    const std::filesystem::path& from, const std::filesystem::path& to)>;

/// Carries the records that `config` keeps under the version key `from` over
/// to `to` (nothing when they are equal).
void carry_version_records(orvandel::config::GuiConfig& config, const std::string& from, const std::string& to);

/// Defines the three commands; folder work runs on `blocking`, which must
/// outlive every call.
void define_version_naming_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                                RenameVersionFolder rename = {});

}  // namespace orvandel::commands::blender
