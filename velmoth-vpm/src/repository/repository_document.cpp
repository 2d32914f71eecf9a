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

}  // namespace velmoth_vpm::repository
