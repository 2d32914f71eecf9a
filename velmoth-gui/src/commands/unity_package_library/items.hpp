#pragma once
// The listing of the library and the commands on one item:
//
//   unity_package_library_list                {}            -> [item...] newest `addedAt` first
//   unity_package_library_reveal_in_explorer  {id}          -> null
//   unity_package_library_rename              {id, name}    -> null
//   unity_package_library_set_source          {id, source?} -> null
//
// The listing and the reveal read without the lock; rename and set source
// change the file under it. Names and sources are trimmed of white space; a
// blank name is refused before the lock, a blank source stored as none.

#include <expected>
#include <optional>
#include <string_view>

#include <support/json/value.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/os/os.hpp>

namespace velmoth_vpm::io {
class DefaultEnvironmentIo;
}

namespace orvandel::commands::unity_package_library {

/// Every item, newest first; items of equal `addedAt` keep their file order.
[[nodiscard]] support::json::Value list_unity_packages(const velmoth_vpm::io::DefaultEnvironmentIo& io);

/// Shows the stored file of the item's current version in the file manager
/// (the path inside the item's folder when the file is found nowhere, the
/// storage folder when the record names no usable path).
[[nodiscard]] std::expected<void, CommandError> reveal_unity_package(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                                    std::string_view id,
                                                                    const os::RevealServices& services);

[[nodiscard]] std::expected<void, CommandError> rename_unity_package(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                                    std::string_view id, std::string_view name);

/// None, or a text that is blank after trimming, clears the source.
[[nodiscard]] std::expected<void, CommandError> set_unity_package_source(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, std::string_view id, std::optional<std::string_view> source);

}  // namespace orvandel::commands::unity_package_library
