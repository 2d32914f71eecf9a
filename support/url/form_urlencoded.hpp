#pragma once
// application/x-www-form-urlencoded text: the name-value pairs of a URL query
// or of a link's query, read and written as the URL Standard does it.

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace support::url {

using FormPair = std::pair<std::string, std::string>;

/// The pairs of `text`, in order: split at "&" with empty pieces skipped, each
/// piece split at its first "=" (no "=" gives an empty value), "+" read as a
/// space, percent escapes decoded, and bytes that are not UTF-8 read as U+FFFD.
/// Repeated names are all kept. Never fails.
std::vector<FormPair> parse_form_urlencoded(std::string_view text);

/// The pairs written as "name=value" joined by "&": ASCII letters, digits and
/// * - . _ stand as they are, a space becomes "+", every other byte of the
/// UTF-8 text becomes "%" and two upper-case hex digits.
std::string serialize_form_urlencoded(std::span<const FormPair> pairs);

}  // namespace support::url
