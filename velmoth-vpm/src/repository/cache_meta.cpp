/*
 * Reads and writes the small metadata record of a cache file, keeping "no record" (an empty
 * optional) apart from "a record without a tag" (an empty string).
 */
#include <velmoth_vpm/repository/cache_meta.hpp>

namespace velmoth_vpm::repository {

namespace json = support::json;

namespace {

constexpr json::FieldSpec kMetaFields[] = {{"etag", false}};
constexpr json::RecordShape kMetaShape{.name = "VelmothMeta", .fields = kMetaFields};

}  // namespace

json::Result<std::optional<RepositoryCacheMeta>> RepositoryCacheMeta::deserialize(json::Reader& r) {
  // Three outcomes: a read error, true for a null that was consumed, and false when another value
  // is waiting for `read_record`.
  auto is_null = r.read_null();
  if (!is_null) return std::unexpected(std::move(is_null).error());
  if (*is_null) return std::optional<RepositoryCacheMeta>{};
  RepositoryCacheMeta meta;
  // The field index is ignored because the shape lists a single field.
  json::Status s = json::read_record(r, kMetaShape, [&](json::Reader& r, std::size_t) -> json::Status {
    auto tag = r.read_string("a string");
    if (!tag) return std::unexpected(std::move(tag).error());
    meta.etag = std::string(*tag);
    return {};
  });
  if (!s) return std::unexpected(std::move(s).error());
  return std::optional<RepositoryCacheMeta>{std::move(meta)};
}

void RepositoryCacheMeta::serialize(json::Writer& w) const {
  w.begin_object();
  if (!etag.empty()) w.key("etag").string(etag);
  w.end_object();
}

}  // namespace velmoth_vpm::repository
