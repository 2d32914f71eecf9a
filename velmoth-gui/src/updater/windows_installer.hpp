#pragma once
// The pieces of the Windows form of installing an update that do not touch
// the system: the installer's parameter text and its temporary file name.
// Starting the Windows installer itself is not part of this build.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <orvandel/updater/check.hpp>

namespace orvandel::updater {

/// The installer's parameters for `kind` as UTF-16: each passed argument
/// quoted by the C runtime's rules and followed by one space. A "!peruser:"
/// or "!machine:" argument passes its rest for that kind only; any other
/// argument starting with "!" is dropped, every other one passed whole.
[[nodiscard]] std::u16string installer_parameters(const std::vector<std::string>& args, UpdateInstallKind kind);

/// The 62 characters of random names: A-Z, a-z, 0-9.
inline constexpr std::string_view random_name_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

/// `count` characters of `random_name_alphabet`, drawn with `random_byte`
/// (the system's random source when empty) without bias.
[[nodiscard]] std::string random_name_characters(std::size_t count,
                                                 const std::function<unsigned char()>& random_byte = {});

/// "orvandel_update_" + six random characters + ".exe".
[[nodiscard]] std::string temporary_installer_name(const std::function<unsigned char()>& random_byte = {});

}  // namespace orvandel::updater
