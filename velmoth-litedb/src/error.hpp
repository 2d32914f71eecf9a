#pragma once
// The errors of the database as a whole: damaged or unsupported files, and
// expressions that do not parse.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include <support/text/debug.hpp>

namespace velmoth_litedb {

/// The failure of the expression tokenizer and parsers: one message.
struct ParseError {
  std::string message;

  friend bool operator==(const ParseError&, const ParseError&) = default;
};

/// Debug form: ParseError("message").
void debug_fmt(support::text::DebugWriter& w, const ParseError& e);

/// The database error. It is one pointer wide: the variant record lives in a
/// separate allocation, so results that carry it stay small. It has no cause.
class LiteDbError {
 public:
  struct InvalidDatabase {};
  struct InvalidPage {
    std::uint32_t page = 0;
  };
  struct InvalidBson {};
  struct BadReference {};
  struct NoIdIndex {};
  struct Expression {
    ParseError error;
  };
  using Kind = std::variant<InvalidDatabase, InvalidPage, InvalidBson, BadReference, NoIdIndex, Expression>;

  static LiteDbError invalid_database() { return LiteDbError(InvalidDatabase{}); }
  static LiteDbError invalid_page(std::uint32_t page) { return LiteDbError(InvalidPage{page}); }
  static LiteDbError invalid_bson() { return LiteDbError(InvalidBson{}); }
  static LiteDbError bad_reference() { return LiteDbError(BadReference{}); }
  static LiteDbError no_id_index() { return LiteDbError(NoIdIndex{}); }
  static LiteDbError expression(ParseError e) { return LiteDbError(Expression{std::move(e)}); }

  /// A parse error becomes the `Expression` variant.
  LiteDbError(ParseError e) : LiteDbError(Expression{std::move(e)}) {}  // NOLINT(implicit)

  LiteDbError(const LiteDbError& other) : kind_(std::make_unique<Kind>(*other.kind_)) {}
  LiteDbError& operator=(const LiteDbError& other) {
    if (this != &other) kind_ = std::make_unique<Kind>(*other.kind_);
    return *this;
  }
  LiteDbError(LiteDbError&&) noexcept = default;
  LiteDbError& operator=(LiteDbError&&) noexcept = default;

  /// The variant record. A moved-from error must not be read.
  [[nodiscard]] const Kind& kind() const { return *kind_; }
  template <class T>
  [[nodiscard]] bool is() const {
    return std::holds_alternative<T>(*kind_);
  }

  /// The text form: "Invalid database", "Invalid page at 5", ... and the parse
  /// error's own message for `Expression`.
  [[nodiscard]] std::string message() const;
  [[nodiscard]] std::string to_string() const { return message(); }

  friend bool operator==(const LiteDbError& a, const LiteDbError& b);

 private:
  template <class T>
  explicit LiteDbError(T kind) : kind_(std::make_unique<Kind>(std::move(kind))) {}

  std::unique_ptr<Kind> kind_;
};

bool operator==(const LiteDbError::InvalidDatabase&, const LiteDbError::InvalidDatabase&);
bool operator==(const LiteDbError::InvalidPage&, const LiteDbError::InvalidPage&);
bool operator==(const LiteDbError::InvalidBson&, const LiteDbError::InvalidBson&);
bool operator==(const LiteDbError::BadReference&, const LiteDbError::BadReference&);
bool operator==(const LiteDbError::NoIdIndex&, const LiteDbError::NoIdIndex&);
bool operator==(const LiteDbError::Expression&, const LiteDbError::Expression&);

/// Debug form: the variant name; InvalidPage(5); Expression(ParseError("...")).
void debug_fmt(support::text::DebugWriter& w, const LiteDbError& e);

}  // namespace velmoth_litedb

template <>
struct fmt::formatter<velmoth_litedb::LiteDbError> : fmt::formatter<std::string_view> {
  auto format(const velmoth_litedb::LiteDbError& e, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message(), ctx);
  }
};
