#pragma once
// The "headers" member of a repository cache file and of a user repository
// entry in the creator tool's settings: the HTTP request headers sent when
// the repository is downloaded, an object of strings in map order.

#include <support/json/reader.hpp>
#include <support/json/writer.hpp>
#include <velmoth_vpm/version/dependency_map.hpp>

namespace velmoth_vpm::repository {

using version::HeaderMap;

/// An object whose member values are strings, names and values taken as
/// written: a repeated name keeps its first place and takes the later value;
/// names differing in letter case are different headers. Anything but an
/// object, null included, expects "a map"; a value that is no string expects
/// "a string", with the header name on the key path.
[[nodiscard]] support::json::Result<HeaderMap> deserialize_headers_field(support::json::Reader& r);

/// Writes the member "headers" with `headers` into the object that `w` is
/// writing, at the writer's current nesting level and with its formatter's
/// line break: CR LF for the repository cache file (`CrlfJsonFormatter`), a
/// line feed for the creator tool's settings (`pretty_formatter`). One pair
/// per line one indentation unit deeper than the key, the closing brace at
/// the key's indentation; an empty map is "{}" on the key's line. Whether
/// the member is written at all is the caller's choice.
void serialize_headers_field(support::json::Writer& w, const HeaderMap& headers);

}  // namespace velmoth_vpm::repository
