#pragma once
// Opening an installed Blender version for the user.
//
//   split_launch_args("--factory-startup -p 0 0 '1920 1080'")
//     -> {"--factory-startup", "-p", "0", "0", "1920 1080"}

#include <string>
#include <string_view>
#include <vector>

namespace orvandel::commands::blender {

/// Splits a version's launch-argument text into arguments. White space
/// (the Unicode White_Space set) outside quotes separates arguments; a
/// double or single quote groups what lies up to the same quote again,
/// the other quote included, and is itself dropped. Quotes may open in the
/// middle of a word, an empty pair gives an empty argument, and a quote
/// never closed runs to the end of the text. A backslash is an ordinary
/// character. Bytes that are not UTF-8 are kept as they are.
[[nodiscard]] std::vector<std::string> split_launch_args(std::string_view text);

}  // namespace orvandel::commands::blender
