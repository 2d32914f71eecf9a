#pragma once
// Debug forms: texts that show a value's structure for diagnostics.
//
//   record      Name { a: 1, b: 2 }        (no fields: Name)
//   tuple       Name(1, 2)                 (no values: Name; unnamed with one value: (1,))
//   list        [1, 2]                     (empty: [])
//   map         {"a": 1}                   (empty: {})
//   optional    None, Some(1)
//   text        "a\"b\\c\n"                (quoted, escaped)
//
// The multi-line form puts every field, value, element or entry on its own
// line, indented by four spaces per level and followed by ","; the closing
// bracket stands on its own line. Empty lists and maps stay "[]" and "{}".
//
// A type gets a debug form by a free function found by argument-dependent
// lookup, usually written with the builders below:
//
//   void debug_fmt(support::text::DebugWriter& w, const Version& v) {
//     support::text::DebugStruct(w, "Version").field("major", v.major).field("pre", v.pre).finish();
//   }
//
// Integers, bool, texts, paths, std::optional, std::vector, std::pair,
// std::tuple, std::map and std::unordered_map have debug forms here. A field
// value may also be any callable taking `DebugWriter&`, which writes it.

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace support::text {

enum class DebugLayout { SingleLine, MultiLine };

/// The output of a debug form: appends to a text and keeps the indentation of
/// the multi-line form. Everything written after a line break while nested is
/// indented, so a hand-written form that breaks lines nests correctly too.
class DebugWriter {
 public:
  explicit DebugWriter(std::string& out, DebugLayout layout = DebugLayout::SingleLine)
      : out_(&out), multi_line_(layout == DebugLayout::MultiLine) {}

  [[nodiscard]] bool multi_line() const { return multi_line_; }

  /// Writes text as it stands.
  void write(std::string_view text);
  /// Writes a text between double quotes with escapes (see `quote`).
  void write_quoted(std::string_view text);
  /// Writes the debug form of a value.
  template <class T>
  void value(const T& v);

  /// Runs `body` one nesting level deeper (used by the builders).
  template <class F>
  void nested(F&& body) {
    ++depth_;
    body();
    --depth_;
  }

 private:
  std::string* out_;
  bool multi_line_;
  int depth_ = 0;
  bool line_start_ = false;
};

template <class T>
concept Debuggable = requires(DebugWriter& w, const T& v) { debug_fmt(w, v); };

template <class T>
concept DebugCallable = std::invocable<const T&, DebugWriter&>;

template <class T>
void DebugWriter::value(const T& v) {
  if constexpr (DebugCallable<T>) {
    v(*this);
  } else {
    static_assert(Debuggable<T>, "no debug_fmt(DebugWriter&, const T&) for this type");
    debug_fmt(*this, v);
  }
}

/// A record: `Name { a: 1, b: 2 }`.
class DebugStruct {
 public:
  DebugStruct(DebugWriter& w, std::string_view name) : w_(&w) { w.write(name); }
  template <class T>
  DebugStruct& field(std::string_view name, const T& v) {
    if (w_->multi_line()) {
      if (!has_fields_) w_->write(" {\n");
      w_->nested([&] {
        w_->write(name);
        w_->write(": ");
        w_->value(v);
        w_->write(",\n");
      });
    } else {
      w_->write(has_fields_ ? ", " : " { ");
      w_->write(name);
      w_->write(": ");
      w_->value(v);
    }
    has_fields_ = true;
    return *this;
  }
  void finish() {
    if (has_fields_) w_->write(w_->multi_line() ? "}" : " }");
  }

 private:
  DebugWriter* w_;
  bool has_fields_ = false;
};

/// A tuple or a variant holding values: `Name(1, 2)`; with an empty name a
/// plain tuple `(1, 2)`.
class DebugTuple {
 public:
  DebugTuple(DebugWriter& w, std::string_view name) : w_(&w), empty_name_(name.empty()) {
    w.write(name);
  }
  template <class T>
  DebugTuple& field(const T& v) {
    if (w_->multi_line()) {
      if (count_ == 0) w_->write("(\n");
      w_->nested([&] {
        w_->value(v);
        w_->write(",\n");
      });
    } else {
      w_->write(count_ == 0 ? "(" : ", ");
      w_->value(v);
    }
    ++count_;
    return *this;
  }
  void finish() {
    if (count_ == 0) return;
    if (count_ == 1 && empty_name_ && !w_->multi_line()) w_->write(",");
    w_->write(")");
  }

 private:
  DebugWriter* w_;
  bool empty_name_;
  std::size_t count_ = 0;
};

/// A list: `[1, 2]`.
class DebugList {
 public:
  explicit DebugList(DebugWriter& w) : w_(&w) { w.write("["); }
  template <class T>
  DebugList& entry(const T& v) {
    if (w_->multi_line()) {
      if (!has_entries_) w_->write("\n");
      w_->nested([&] {
        w_->value(v);
        w_->write(",\n");
      });
    } else {
      if (has_entries_) w_->write(", ");
      w_->value(v);
    }
    has_entries_ = true;
    return *this;
  }
  template <class Range>
  DebugList& entries(const Range& range) {
    for (const auto& v : range) entry(v);
    return *this;
  }
  void finish() { w_->write("]"); }

 private:
  DebugWriter* w_;
  bool has_entries_ = false;
};

/// A map: `{"a": 1, "b": 2}`, entries in the order given.
class DebugMap {
 public:
  explicit DebugMap(DebugWriter& w) : w_(&w) { w.write("{"); }
  template <class K, class V>
  DebugMap& entry(const K& key, const V& v) {
    if (w_->multi_line()) {
      if (!has_entries_) w_->write("\n");
      w_->nested([&] {
        w_->value(key);
        w_->write(": ");
        w_->value(v);
        w_->write(",\n");
      });
    } else {
      if (has_entries_) w_->write(", ");
      w_->value(key);
      w_->write(": ");
      w_->value(v);
    }
    has_entries_ = true;
    return *this;
  }
  /// Every element of a range of pairs (`first` the key, `second` the value).
  template <class Range>
  DebugMap& entries(const Range& range) {
    for (const auto& [k, v] : range) entry(k, v);
    return *this;
  }
  void finish() { w_->write("}"); }

 private:
  DebugWriter* w_;
  bool has_entries_ = false;
};

/// The text between double quotes; a backslash goes before every double quote
/// and backslash; \t, \r, \n and \0 for those characters; \u{hex} for every
/// other control, format, separator (except the blank), private-use or
/// unassigned code point and for combining marks; \xHH for each byte that is
/// not part of valid UTF-8.
std::string quote(std::string_view text);

/// At most `most` bytes of `text` (an outside program's output, a server's
/// answer) for a message or a log line: a byte sequence that is not UTF-8
/// shows as U+FFFD, a control character other than tab and line feed (and
/// U+2028, U+2029) as \u{hex}, and a text cut short ends with "…" after the
/// last whole character that fits.
std::string excerpt(std::string_view text, std::size_t most = 2048);

// ---- debug forms of common types ----

void debug_fmt(DebugWriter& w, std::string_view v);

// A template so that pointers and other values convertible to bool do not land here.
template <std::same_as<bool> B>
void debug_fmt(DebugWriter& w, B v) {
  w.write(v ? "true" : "false");
}

template <class T>
concept DebugInteger =
    std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
    !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> && !std::same_as<T, char16_t> &&
    !std::same_as<T, char32_t>;

template <DebugInteger T>
void debug_fmt(DebugWriter& w, T v) {
  w.write(fmt::format("{}", v));
}

template <class P>
  requires std::same_as<P, std::filesystem::path>
void debug_fmt(DebugWriter& w, const P& path) {
  w.write_quoted(path.native());
}

template <class T>
void debug_fmt(DebugWriter& w, const std::optional<T>& v) {
  if (!v) {
    w.write("None");
    return;
  }
  DebugTuple(w, "Some").field(*v).finish();
}

template <class T, class A>
void debug_fmt(DebugWriter& w, const std::vector<T, A>& v) {
  DebugList(w).entries(v).finish();
}

template <class A, class B>
void debug_fmt(DebugWriter& w, const std::pair<A, B>& v) {
  DebugTuple(w, "").field(v.first).field(v.second).finish();
}

template <class... T>
void debug_fmt(DebugWriter& w, const std::tuple<T...>& v) {
  DebugTuple t(w, "");
  std::apply([&](const auto&... item) { (t.field(item), ...); }, v);
  t.finish();
}

template <class K, class V, class C, class A>
void debug_fmt(DebugWriter& w, const std::map<K, V, C, A>& v) {
  DebugMap(w).entries(v).finish();
}

template <class K, class V, class H, class E, class A>
void debug_fmt(DebugWriter& w, const std::unordered_map<K, V, H, E, A>& v) {
  DebugMap(w).entries(v).finish();
}

// ---- whole texts ----

/// The debug form of a value as a text.
template <class T>
std::string debug_string(const T& v, DebugLayout layout = DebugLayout::SingleLine) {
  std::string out;
  DebugWriter w(out, layout);
  w.value(v);
  return out;
}

/// A value shown by fmt in its debug form: `fmt::format("{}", debug(v))`, and
/// the multi-line form with `fmt::format("{:#}", debug(v))`.
template <class T>
struct DebugView {
  const T& value;
};

template <class T>
DebugView<T> debug(const T& v) {
  return DebugView<T>{v};
}

}  // namespace support::text

template <class T>
struct fmt::formatter<support::text::DebugView<T>> {
  bool multi_line = false;
  constexpr auto parse(format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '#') {
      multi_line = true;
      ++it;
    }
    if (it != ctx.end() && *it != '}') throw format_error("invalid format for a debug form");
    return it;
  }
  auto format(const support::text::DebugView<T>& v, format_context& ctx) const {
    auto text = support::text::debug_string(
        v.value, multi_line ? support::text::DebugLayout::MultiLine : support::text::DebugLayout::SingleLine);
    return std::copy(text.begin(), text.end(), ctx.out());
  }
};
