#pragma once
// JSON writers: a streaming `Writer` driven by a `Formatter`, and the
// one-call forms for a whole `Value`.
//
// Layouts:
// - compact: no blanks at all ("{\"a\":[1,2]}");
// - pretty: before each member or element a line break (a comma and a line
//   break before any later one) and the indentation unit once per enclosing
//   object or array; ": " after a key; a closing bracket of a non-empty
//   object or array on its own line at the indentation of its opening line;
//   "{}" and "[]" when empty; no line break after the last bracket. The line
//   break is LF (`pretty_formatter`) or CR LF (`CrlfJsonFormatter`).
//
// Strings: `"` and `\` are escaped with a backslash; backspace, tab, line
// feed, form feed and carriage return as "\b", "\t", "\n", "\f", "\r"; every
// other byte below 0x20 as "\u00" and two lower-case hex digits; everything
// else (the solidus, DEL and all non-ASCII) as it is.
//
// Numbers: integers in plain decimal (a minus sign for negative ones);
// doubles in their shortest round-trip form, with ".0" when integral
// ("1.0", "0.1", "1e16", "1.5e-7", "-0.0"); a non-finite double as null.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <support/json/value.hpp>

namespace support::json {

enum class Layout : std::uint8_t { Compact, Pretty };

/// How a `Writer` lays out its output.
struct Formatter {
  Layout layout = Layout::Compact;
  /// The indentation unit of the pretty layout.
  std::string_view indent = "  ";
  /// The line break of the pretty layout.
  std::string_view line_break = "\n";
};

inline constexpr Formatter compact_formatter{Layout::Compact, "", ""};
/// Two spaces, line feeds only.
inline constexpr Formatter pretty_formatter{Layout::Pretty, "  ", "\n"};

/// The pretty formatter of the repository cache file (and of whatever file
/// is written with CR LF): the pretty layout with CR LF line breaks and the
/// given indentation unit (two spaces in every writer of the program).
struct CrlfJsonFormatter {
  std::string_view indent = "  ";
  constexpr operator Formatter() const { return Formatter{Layout::Pretty, indent, "\r\n"}; }
};

/// Appends JSON text to a string. The caller keeps the calls well formed
/// (a key before each member value, matching begin/end); the writer adds the
/// separators, line breaks and indentation.
class Writer {
 public:
  explicit Writer(std::string& out, Formatter formatter = compact_formatter);

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  /// The name of the next member of the innermost object.
  Writer& key(std::string_view name);

  Writer& null();
  Writer& boolean(bool b);
  Writer& u64(std::uint64_t v);
  Writer& i64(std::int64_t v);
  /// Non-finite values are written as null.
  Writer& f64(double v);
  Writer& string(std::string_view s);
  /// A whole value, objects in their held order.
  Writer& value(const Value& v);

  /// `key(name)` then `value(v)`.
  Writer& member(std::string_view name, const Value& v) { return key(name).value(v); }

  /// Arrays and objects open now.
  [[nodiscard]] std::size_t depth() const { return stack_.size(); }
  [[nodiscard]] const Formatter& formatter() const { return formatter_; }
  [[nodiscard]] std::string& out() { return out_; }

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void line_and_indent(std::size_t level);

  std::string& out_;
  Formatter formatter_;
  struct Level {
    bool has_items = false;
  };
  std::vector<Level> stack_;
  bool after_key_ = false;
  std::string line_prefix_;  // the line break, then the indentation unit repeated
};

/// Appends `s` as a JSON string (with its quotes), escaped as above.
void write_string(std::string& out, std::string_view s);
/// Appends a double in the writer's number form (null when not finite).
void write_f64(std::string& out, double v);

/// The value as compact text.
std::string to_compact(const Value& v);
/// The value as pretty text (two spaces, LF, no final line break).
std::string to_pretty(const Value& v);
/// The value laid out by `formatter`.
std::string to_text(const Value& v, Formatter formatter);

}  // namespace support::json
