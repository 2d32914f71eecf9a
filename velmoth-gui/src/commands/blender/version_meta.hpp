#pragma once
// A Blender version's channel, branch, subtitle and project status:
//
//   blender_version_channel_set    {folder, channel: string|null}   -> null
//   blender_version_branch_set     {folder, branch: string|null}    -> null
//   blender_version_set_subtitle   {folder, subtitle: string|null}  -> null
//   blender_version_detect_branch  {folder}  -> {found, channel, branch}
//   blender_set_project_status     {folder, status: string|null}    -> null
//
// Each is a per-version update (version_update.hpp) on the version key of
// `folder`. The three text setters trim their value of Unicode white space
// and clear the field for null or a blank text; they write no activity line.
// The branch detection takes channel and branch from the first build of the
// downloadable list (not refreshed) whose folder is the version key, and
// changes nothing when there is none. The status is stored as given (null
// removes it) and recorded in the version's log.

#include <memory>

#include <orvandel/commands/blender/build_list.hpp>
#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::blender {

/// Defines the five commands; the branch detection reads `cache`.
void define_version_meta_arms(Dispatcher& dispatcher, std::shared_ptr<AvailableVersionsCache> cache);

}  // namespace orvandel::commands::blender
