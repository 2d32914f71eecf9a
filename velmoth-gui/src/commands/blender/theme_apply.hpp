#pragma once
// Giving an installed Blender version a theme before it opens: the version's
// `blender` runs once in the background with a short script that loads the
// theme's XML file (named by `BLENDER_THEME_XML`) as an interface theme
// preset, saves the user preferences and prints `theme_ok_marker`.
//
//   blender --background --python <private folder>/orvandel-apply-theme-<folder>.py
//
// The script lies in a folder of its own made with `mkdtemp` (mode 0700) in
// the system's temporary folder, so that no other user can put a file of
// theirs in its place; the folder goes with the script on every way out.
// Both output streams are read while the run lasts, and the run is judged
// once it has ended: exit code 0 and the marker on standard output.

#include <chrono>
#include <expected>
#include <string_view>

#include <platform/process/process.hpp>

#include <orvandel/commands/command_error.hpp>

namespace support::tasks {
class Pool;
}
namespace orvandel::shell {
class App;
}

namespace orvandel::commands::blender {

/// The longest a theme run may take before it is killed.
inline constexpr std::chrono::seconds theme_run_limit{90};

/// What a successful run prints on standard output.
inline constexpr std::string_view theme_ok_marker = "ORVANDEL_THEME_OK";

/// The script Blender runs.
inline constexpr std::string_view theme_script =
    "import os, bpy\n"
    "theme_xml = os.environ['BLENDER_THEME_XML']\n"
    "bpy.ops.script.execute_preset(filepath=theme_xml, menu_idname='USERPREF_MT_interface_theme_presets')\n"
    "bpy.ops.wm.save_userpref()\n"
    "print('ORVANDEL_THEME_OK', os.path.basename(theme_xml))\n";

/// Applies the theme `theme_id` to the installed version `folder`: checks
/// both names, finds the version's program and the theme's XML (the theme
/// library's copy first, else the one installed in the version's
/// user_default extensions), writes the script, runs Blender with
/// `BLENDER_USER_EXTENSIONS` and `BLENDER_THEME_XML` set, for at most
/// `limit`, and tells the page through "blender-activity" events. The run
/// waits on `blocking`. Every failure is an `Unrecoverable` error.
[[nodiscard]] std::expected<void, CommandError> apply_theme(shell::App& app, support::tasks::Pool& blocking,
                                                            std::string_view folder, std::string_view theme_id,
                                                            platform::process::Duration limit = theme_run_limit);

}  // namespace orvandel::commands::blender
