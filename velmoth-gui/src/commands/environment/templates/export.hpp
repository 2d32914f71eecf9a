#pragma once
// `environment_export_template`: a byte-for-byte copy of one published
// template's file, written where the user chooses in the save dialog (the
// display name followed by ".orvandel-template" is proposed). The copy goes
// through a temporary sibling of the chosen file, so a file already there is
// replaced only by a whole copy. Built-in templates have no file and are
// refused before any dialog opens, as is an id the published list lacks; a
// legacy template's folder fails with the file system's error.
//
// Log target `orvandel::commands::environment::templates`.

#include <expected>
#include <filesystem>

#include <support/error/error.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::environment::templates {

/// Copies the regular file `source` to `target`, replacing what is there
/// with one rename: a failed copy leaves `target` as it was.
[[nodiscard]] std::expected<void, support::error::IoError> copy_file_replacing(const std::filesystem::path& source,
                                                                               const std::filesystem::path& target);

/// Defines `environment_export_template`; it takes the managed
/// `DefaultEnvironmentIo` ("io"), `TemplatesState` ("templates") and
/// `Dialogs` ("dialogs"). Dialogs without a save dialog answer as cancelled.
void define_template_export_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);

}  // namespace orvandel::commands::environment::templates
