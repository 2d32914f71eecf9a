#include <velmoth_vpm/repository/repository_document.hpp>

namespace velmoth_vpm::repository {

namespace json = support::json;

json::Result<json::Object> capture_json_object(json::Reader& r) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(std::move(kind).error());
  if (*kind != json::Peek::Object) return std::unexpected(r.invalid_type("a map"));
  auto value = r.read_value();
  if (!value) return std::unexpected(std::move(value).error());
  return std::move(*value->if_object());
}

json::Result<RepositoryDocument> RepositoryDocument::deserialize(json::Reader& r, TypedDocumentReader typed) {
  auto captured = capture_json_object(r);
  if (!captured) return std::unexpected(std::move(captured).error());
  auto document = typed(std::move(*captured));
  if (!document) return std::unexpected(r.custom(document.error().to_string()));
  return std::move(*document);
}

void debug_redacted_headers(support::text::DebugWriter& w, const version::HeaderMap& headers) {
  support::text::DebugMap m(w);
  for (const auto& entry : headers) {
    m.entry(std::string_view(entry.first), [](support::text::DebugWriter& v) { v.write("<redacted>"); });
  }
  m.finish();
}

void debug_fmt(support::text::DebugWriter& w, const LocalCachedRepository& cache) {
  const auto& view = cache.repo.view;
  std::optional<std::string_view> url;
  if (view.url) url = view.url->href();
  std::optional<std::string_view> etag;
  if (cache.velmoth) etag = cache.velmoth->etag;
  support::text::DebugStruct(w, "LocalCachedRepository")
      .field("id", view.id)
      .field("url", url)
      .field("name", view.name)
      .field("packages",
             [&](support::text::DebugWriter& pw) {
               support::text::DebugList list(pw);
               for (const auto& [name, versions] : view.packages) list.entry(std::string_view(name));
               list.finish();
             })
      .field("headers", [&](support::text::DebugWriter& hw) { debug_redacted_headers(hw, cache.headers); })
      .field("etag", etag)
      .finish();
}

}  // namespace velmoth_vpm::repository
