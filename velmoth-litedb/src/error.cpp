/*
 * Gives the errors their text, equality and debug forms by visiting the variant record behind
 * `kind_`. Both visitors name each alternative and have no catch-all, so a kind added to the
 * variant does not compile until it is handled in both.
 */
#include <velmoth_litedb/error.hpp>

#include <support/meta/overloaded.hpp>

namespace velmoth_litedb {

void debug_fmt(support::text::DebugWriter& w, const ParseError& e) {
  support::text::DebugTuple(w, "ParseError").field(std::string_view(e.message)).finish();
}

// Dereferences `kind_` unconditionally, and moving an error away leaves that pointer null; hence
// the rule that a moved-from error is not read.
std::string LiteDbError::message() const {
  return std::visit(
      support::meta::Overloaded{
          [](const InvalidDatabase&) -> std::string { return "Invalid database"; },
          [](const InvalidPage& p) -> std::string { return fmt::format("Invalid page at {}", p.page); },
          [](const InvalidBson&) -> std::string { return "Invalid BSON"; },
          [](const BadReference&) -> std::string { return "Bad reference"; },
          [](const NoIdIndex&) -> std::string { return "No _id index found for collection"; },
          [](const Expression& e) -> std::string { return e.error.message; },
      },
      *kind_);
}

// Comparing two variants needs an `==` for each alternative. The variant compares the active index
// first, so these run only on two records of the same kind, and a kind without payload has nothing
// left to differ in.
bool operator==(const LiteDbError::InvalidDatabase&, const LiteDbError::InvalidDatabase&) { return true; }
bool operator==(const LiteDbError::InvalidPage& a, const LiteDbError::InvalidPage& b) { return a.page == b.page; }
bool operator==(const LiteDbError::InvalidBson&, const LiteDbError::InvalidBson&) { return true; }
bool operator==(const LiteDbError::BadReference&, const LiteDbError::BadReference&) { return true; }
bool operator==(const LiteDbError::NoIdIndex&, const LiteDbError::NoIdIndex&) { return true; }
bool operator==(const LiteDbError::Expression& a, const LiteDbError::Expression& b) { return a.error == b.error; }

// Compares the records, not the pointers: a copy has its own allocation and still equals its
// source. InvalidPage 5 and InvalidPage 6 differ.
bool operator==(const LiteDbError& a, const LiteDbError& b) { return *a.kind_ == *b.kind_; }

void debug_fmt(support::text::DebugWriter& w, const LiteDbError& e) {
  std::visit(support::meta::Overloaded{
                 [&](const LiteDbError::InvalidDatabase&) { w.write("InvalidDatabase"); },
                 [&](const LiteDbError::InvalidPage& p) {
                   support::text::DebugTuple(w, "InvalidPage").field(p.page).finish();
                 },
                 [&](const LiteDbError::InvalidBson&) { w.write("InvalidBson"); },
                 [&](const LiteDbError::BadReference&) { w.write("BadReference"); },
                 [&](const LiteDbError::NoIdIndex&) { w.write("NoIdIndex"); },
                 [&](const LiteDbError::Expression& x) {
                   support::text::DebugTuple(w, "Expression").field(x.error).finish();
                 },
             },
             e.kind());
}

}  // namespace velmoth_litedb
