#pragma once
// Reading the repositories file: a list of user repositories, one per line,
// each the index address alone or a "zur://vpm/addRepo" link whose query
// holds the address ("url") and one "headers[]" pair per request header
// ("Name:value"). The writer is `Settings::export_repositories`.
//
// A line loses everything from its first "#" (a comment) and the Unicode
// White_Space around what is left; an empty rest is skipped. A line that
// does not read as one of the two forms is kept, as that trimmed rest, in
// the list of unparsable lines: reading never fails.

#include <string>
#include <string_view>
#include <vector>

#include <support/url/url.hpp>
#include <velmoth_vpm/version/dependency_map.hpp>

namespace velmoth_vpm {

/// The log target of the reader.
inline constexpr std::string_view repositories_file_target = "velmoth_vpm::repositories_file";

/// One repository of the file: its index address (scheme http or https) and
/// the request headers to send with it, in file order.
struct RepositoriesFileEntry {
  support::url::Url url;
  version::HeaderMap headers;
};

struct ParsedRepositoriesFile {
  std::vector<RepositoriesFileEntry> repositories;
  /// Each unread line without its comment and surrounding white space.
  std::vector<std::string> unparsable_lines;
};

/// Reads the file's text. Lines end at LF; a CR just before the LF is
/// dropped, and the last line needs no LF. In a link, pairs come in query
/// order: a second "url" or one that is not an http or https address, a
/// "headers[]" value without a colon, or no "url" at all makes the line
/// unparsable; a header name met again keeps its first place and takes the
/// later value; any other key is logged ("Unknown query parameter: {key}",
/// error level) and passed over.
[[nodiscard]] ParsedRepositoriesFile parse_repositories_file(std::string_view text);

}  // namespace velmoth_vpm
