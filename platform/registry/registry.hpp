#pragma once
// Text values of the Windows registry. This system has no registry, so every
// key reads as missing: callers see what a Windows machine without the key
// shows them, and their fallbacks run.

#include <optional>
#include <string>
#include <string_view>

namespace platform::registry {

enum class Hive { LocalMachine, CurrentUser };

/// The text of `value` in `key` (opened for reading): a string, expandable
/// string or multi-string value with its trailing NUL characters removed, as
/// UTF-8; references to environment variables are not expanded. None when the
/// key or the value is missing, the value is of another type or its text is
/// not valid Unicode.
[[nodiscard]] std::optional<std::string> read_string(Hive hive, std::string_view key, std::string_view value);

/// The text of a string value's data as the registry hands it over: UTF-16
/// little-endian code units (an odd last byte is not part of one), trailing
/// NUL characters dropped, as UTF-8. None when it holds an unpaired
/// surrogate.
[[nodiscard]] std::optional<std::string> decode_string_data(std::string_view data);

}  // namespace platform::registry
