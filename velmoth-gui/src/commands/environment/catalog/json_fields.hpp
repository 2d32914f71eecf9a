// Readers of the catalog documents' text fields straight into a record's
// members, shared by the catalog, its source indexes and the VPMM summaries.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <support/json/reader.hpp>

namespace orvandel::commands::environment::catalog {

inline support::json::Status read_text_into(support::json::Reader& r, std::string& out) {
  auto text = r.read_string();
  if (!text) return std::unexpected(std::move(text).error());
  out.assign(*text);
  return {};
}

/// A text or null (no value).
inline support::json::Status read_optional_text_into(support::json::Reader& r, std::optional<std::string>& out) {
  auto is_null = r.read_null();
  if (!is_null) return std::unexpected(std::move(is_null).error());
  if (*is_null) {
    out.reset();
    return {};
  }
  return read_text_into(r, out.emplace());
}

inline support::json::Status read_texts_into(support::json::Reader& r, std::vector<std::string>& out) {
  auto list = support::json::read_string_list(r);
  if (!list) return std::unexpected(std::move(list).error());
  out = std::move(*list);
  return {};
}

}  // namespace orvandel::commands::environment::catalog
