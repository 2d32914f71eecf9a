/*
 * Renders a FileIoError as diagnostic text by visiting its variant with one overload per
 * alternative, so a new alternative does not compile until Printer handles it.
 */
#include <velmoth_litedb/file_io/file_io_error.hpp>

#include <fmt/format.h>

namespace velmoth_litedb::file_io {

namespace {

// Puts a backslash before each double quote and backslash, so a"b comes out as "a\"b"; other
// characters, line breaks included, pass unchanged.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

struct Printer {
  std::string operator()(const FileIoError::Eval& e) const { return "Eval(" + quoted(e.message) + ")"; }
  std::string operator()(const FileIoError::InvalidIndexKeyType&) const { return "InvalidIndexKeyType"; }
  std::string operator()(const FileIoError::IndexKeySizeExceeded&) const { return "IndexKeySizeExceeded"; }
  std::string operator()(const FileIoError::DuplicatedIndexKey& e) const {
    // Doubled braces are fmt's escape for one literal brace.
    return fmt::format("DuplicatedIndexKey {{ index: {}, key: {} }}", quoted(e.index), e.key.fmt());
  }
  std::string operator()(const FileIoError::IndexAlreadyExists& e) const {
    return "IndexAlreadyExists(" + quoted(e.name) + ")";
  }
  std::string operator()(const FileIoError::InvalidFieldType& e) const {
    return fmt::format("InvalidFieldType {{ field: {}, value: {} }}", quoted(e.field), e.value.fmt());
  }
  // This kind and the next return their message bare, with neither the kind's name nor quotes
  // around it.
  std::string operator()(const FileIoError::DamagedIndex& e) const { return e.message; }
  std::string operator()(const FileIoError::InvalidIndexDefinition& e) const { return e.message; }
};

}  // namespace

std::string FileIoError::to_string() const { return std::visit(Printer{}, kind); }

}  // namespace velmoth_litedb::file_io
