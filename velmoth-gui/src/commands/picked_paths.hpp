#pragma once
// The entries a folder picker gives, turned into the path texts that
// commands work with.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <orvandel/shell/dialogs.hpp>

namespace orvandel::commands {

/// The file-system path of a `file:` URL: its host empty or "localhost",
/// its path percent-decoded. None for any other URL, for text that is no
/// URL, and for a path that would hold a NUL byte.
[[nodiscard]] std::optional<std::string> file_url_to_path(std::string_view url);

/// The picked entries as path texts, in order: a path is passed on, a file
/// URL becomes its path, an entry that is not valid UTF-8 is left out
/// without a message. A URL that does not convert fails the whole list:
/// the `Unrecoverable` error "internal error: bad file url" is made (so
/// logged) and dropped, and the answer is none.
[[nodiscard]] std::optional<std::vector<std::string>> picked_file_urls_to_paths(
    std::span<const shell::PickedEntry> entries);

}  // namespace orvandel::commands
