#pragma once
// The per-version update that every command changing one Blender version's
// stored data runs:
//
//   1. the stores are looked up (the configuration "config", and the
//      environment file access "io" for a command that writes the version's
//      log), then the arguments are read (the first failure rejects the call);
//   2. the text naming the version is the version key when it names a
//      listed version folder; any other text goes through the folder-name
//      check, whose answer is the key (a refusal is answered unchanged);
//   3. the writable configuration is taken, the change applied to the copy
//      and the whole file saved; the guard is held only from the load to the
//      save, and a failed save is answered with its I/O error;
//   4. after the save only, the change's activity line (if any) is appended
//      to the version's log on the configuration's blocking pool; that never
//      fails the command.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/config/extras.hpp>
#include <orvandel/config/gui_config.hpp>
#include <orvandel/state/gui_config_state.hpp>

namespace orvandel::commands::blender {

/// The stores of a per-version update.
struct VersionStores {
  state::GuiConfigState* config = nullptr;
  /// Set when the command writes the version's log.
  const velmoth_vpm::io::DefaultEnvironmentIo* io = nullptr;
};

/// Whether a command needs the environment file access for the version's log.
enum class VersionLog { Unused, Written };

/// Looks up the configuration and, when `log` is `Written`, the environment
/// file access; the "state not managed" rejection otherwise.
[[nodiscard]] std::expected<VersionStores, CommandFailure> version_stores(const Invocation& in, VersionLog log);

/// The version key of `folder`: the folder's own name when it names a listed
/// version folder, else the folder-name check's safe name, or its refusal
/// unchanged.
[[nodiscard]] std::expected<std::string, CommandFailure> version_key_of(std::string_view folder);

/// One activity line of the version's log.
struct VersionActivity {
  std::string_view kind;
  std::string message;
};

/// The change step: changes the copy for the version `key` and gives the
/// activity line to append once the change is saved, if any.
using VersionChange =
    std::function<std::optional<VersionActivity>(orvandel::config::GuiConfig& config, const std::string& key)>;

/// Steps 2 to 4 above for the version named `folder`; the version key on success.
[[nodiscard]] std::expected<std::string, CommandFailure> update_version(const VersionStores& stores,
                                                                        std::string_view folder,
                                                                        const VersionChange& change);

/// The version's metadata entry in `config`, inserted empty when missing.
[[nodiscard]] orvandel::config::BlenderVersionMeta& version_meta_entry(orvandel::config::GuiConfig& config,
                                                                       const std::string& key);

/// Appends an activity line (source "auto", no path of its own) to the log
/// of the version `key`; returns once the attempt is over and never fails.
void append_version_activity(const VersionStores& stores, const std::string& key, const VersionActivity& activity);

/// A metadata text as the setters store it: trimmed of Unicode white space,
/// and none when that leaves nothing.
[[nodiscard]] std::optional<std::string> trimmed_meta_text(const std::optional<std::string>& text);

}  // namespace orvandel::commands::blender
