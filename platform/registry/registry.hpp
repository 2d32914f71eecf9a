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

}  // namespace platform::registry
