#pragma once
// The global add-ons, switched on or off for every installed version at
// once, one extension installed into one version, and an extension deleted
// from the library and every version:
//
//   blender_addon_set {extensionId, enabled} -> [id...] (`blenderAddonIds`)
//   blender_extensions_install {extensionId, versionFolder} -> null
//   blender_extension_delete {extensionId} -> null
//
// The configuration is saved first and its guard released; the versions are
// then handled one after another, each awaited. A walk that enables an
// add-on downloads and checks its archive once and unpacks that file into
// every version that lacks it. A version that fails is logged and named in
// the closing warning; it never fails the command.

#include <expected>
#include <memory>

#include <orvandel/commands/blender/extension_install.hpp>
#include <orvandel/commands/blender/versions.hpp>
#include <orvandel/commands/dispatcher.hpp>

namespace support::tasks {
class Pool;
}

namespace orvandel::commands::blender {

/// The install context of a command: the calling application, the
/// environment root ("io"), the shared client when one is managed (an
/// install without one fails), the extensions service and `cache`.
[[nodiscard]] std::expected<ExtensionInstallContext, CommandFailure> extension_install_context(
    const Invocation& in, support::tasks::Pool& blocking, std::shared_ptr<ExtensionsMemoryCache> cache);

/// Whether the version folder's user_default folder holds the extension
/// `id` with its manifest as a file.
[[nodiscard]] bool extension_present(std::string_view version_folder, std::string_view id);

/// Defines the three commands; removals delete with `remove` (the system's
/// deletion when empty).
void define_addons_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                        std::shared_ptr<ExtensionsMemoryCache> cache, RemoveTree remove);

}  // namespace orvandel::commands::blender
