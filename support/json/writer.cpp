#include <support/json/writer.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace support::json {

namespace {

// 0: written as is; otherwise the letter of a short escape, or 'u'.
constexpr auto kEscape = [] {
  std::array<char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  t['\b'] = 'b';
  t['\t'] = 't';
  t['\n'] = 'n';
  t['\f'] = 'f';
  t['\r'] = 'r';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}();

void append_u64(std::string& out, std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_i64(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Makes room for `n` more bytes, growing by half (large texts are then moved
// less, and stay longer below the sizes the allocator maps afresh each time).
inline void room(std::string& out, std::size_t n) {
  if (out.capacity() - out.size() < n) out.reserve(std::max(out.size() + n, out.capacity() + out.capacity() / 2));
}

// Whether any of the eight bytes of `w` is '"', '\\' or below 0x20.
inline bool needs_escape(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  const std::uint64_t quote = w ^ (ones * '"');
  const std::uint64_t slash = w ^ (ones * '\\');
  return ((((quote - ones) & ~quote) | ((slash - ones) & ~slash) | ((w - ones * 0x20) & ~w)) & highs) != 0;
}

}  // namespace

void write_string(std::string& out, std::string_view s) {
  // Written in place into room for the longest form (every byte a \u00XX).
  const std::size_t old = out.size();
  const std::size_t worst = s.size() * 6 + 2;
  room(out, worst);
  out.resize_and_overwrite(old + worst, [&](char* buf, std::size_t) {
    static constexpr char hex[] = "0123456789abcdef";
    char* w = buf + old;
    *w++ = '"';
    const char* p = s.data();
    const char* end = p + s.size();
    while (p != end) {
      if (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (!needs_escape(word)) {
          std::memcpy(w, p, 8);
          w += 8;
          p += 8;
          continue;
        }
      }
      const auto c = static_cast<unsigned char>(*p++);
      const char e = kEscape[c];
      if (e == 0) {
        *w++ = static_cast<char>(c);
        continue;
      }
      *w++ = '\\';
      if (e == 'u') {
        *w++ = 'u';
        *w++ = '0';
        *w++ = '0';
        *w++ = hex[c >> 4];
        *w++ = hex[c & 0xF];
      } else {
        *w++ = e;
      }
    }
    *w++ = '"';
    return static_cast<std::size_t>(w - buf);
  });
}

void write_f64(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  if (v == 0) {
    out += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  // Shortest round-trip digits, then laid out: plain decimal while the
  // decimal exponent is within [-5, 16], else d.ddde[-]x.
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const char* p = buf;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  char digits[20];
  int length = 0;
  digits[length++] = *p++;
  if (*p == '.') {
    ++p;
    while (*p != 'e') digits[length++] = *p++;
  }
  ++p;  // 'e'
  int exp10 = 0;
  std::from_chars(*p == '+' ? p + 1 : p, r.ptr, exp10);
  // value = 0.d1d2...dn * 10^kk
  const int kk = exp10 + 1;
  const int k = kk - length;  // value = digits * 10^k
  if (k >= 0 && kk <= 16) {
    out.append(digits, static_cast<std::size_t>(length));
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out.append(digits, static_cast<std::size_t>(kk));
    out.push_back('.');
    out.append(digits + kk, static_cast<std::size_t>(length - kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits, static_cast<std::size_t>(length));
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits + 1, static_cast<std::size_t>(length - 1));
    }
    out.push_back('e');
    append_i64(out, kk - 1);
  }
}

// -------------------------------------------------------------------- Writer

Writer::Writer(std::string& out, Formatter formatter) : out_(out), formatter_(formatter) {}

void Writer::line_and_indent(std::size_t level) {
  const std::size_t need = formatter_.line_break.size() + level * formatter_.indent.size();
  room(out_, need + 8);
  if (line_prefix_.size() < need) {
    if (line_prefix_.empty()) line_prefix_.append(formatter_.line_break);
    while (line_prefix_.size() < need) line_prefix_.append(formatter_.indent);
  }
  out_.append(line_prefix_, 0, need);
}

void Writer::before_value() {
  room(out_, 32);
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Level& level = stack_.back();
  if (level.has_items) out_.push_back(',');
  level.has_items = true;
  if (formatter_.layout == Layout::Pretty) line_and_indent(stack_.size());
}

void Writer::open(char bracket) {
  before_value();
  out_.push_back(bracket);
  stack_.push_back(Level{});
}

void Writer::close(char bracket) {
  room(out_, 8);
  bool had_items = !stack_.empty() && stack_.back().has_items;
  if (!stack_.empty()) stack_.pop_back();
  if (had_items && formatter_.layout == Layout::Pretty) line_and_indent(stack_.size());
  out_.push_back(bracket);
}

Writer& Writer::begin_object() {
  open('{');
  return *this;
}
Writer& Writer::end_object() {
  close('}');
  return *this;
}
Writer& Writer::begin_array() {
  open('[');
  return *this;
}
Writer& Writer::end_array() {
  close(']');
  return *this;
}

Writer& Writer::key(std::string_view name) {
  before_value();
  write_string(out_, name);
  if (formatter_.layout == Layout::Pretty) {
    out_ += ": ";
  } else {
    out_.push_back(':');
  }
  after_key_ = true;
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

Writer& Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  return *this;
}

Writer& Writer::u64(std::uint64_t v) {
  before_value();
  append_u64(out_, v);
  return *this;
}

Writer& Writer::i64(std::int64_t v) {
  before_value();
  append_i64(out_, v);
  return *this;
}

Writer& Writer::f64(double v) {
  before_value();
  write_f64(out_, v);
  return *this;
}

Writer& Writer::string(std::string_view s) {
  before_value();
  write_string(out_, s);
  return *this;
}

namespace {

// The compact form of a whole value, written straight out (no separators
// to track beyond the value itself).
void write_compact(std::string& out, const Value& v) {
  room(out, 32);
  switch (v.kind()) {
    case Kind::Null: out += "null"; return;
    case Kind::Bool: out += *v.as_bool() ? "true" : "false"; return;
    case Kind::Unsigned: append_u64(out, *v.as_u64()); return;
    case Kind::Signed: append_i64(out, *v.as_i64()); return;
    case Kind::Float: write_f64(out, *v.as_f64()); return;
    case Kind::String: write_string(out, *v.if_string()); return;
    case Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const Value& e : *v.if_array()) {
        if (!first) out.push_back(',');
        first = false;
        write_compact(out, e);
      }
      out.push_back(']');
      return;
    }
    case Kind::Object: {
      out.push_back('{');
      bool first = true;
      for (const Member& m : *v.if_object()) {
        if (!first) out.push_back(',');
        first = false;
        write_string(out, m.key);
        out.push_back(':');
        write_compact(out, m.value);
      }
      out.push_back('}');
      return;
    }
  }
}

// About the length of the text of `v` at `level` (escapes aside): room
// for a whole document is made once instead of by repeated doubling.
std::size_t estimated_length(const Value& v, std::size_t level, const Formatter& f) {
  const std::size_t line = f.layout == Layout::Pretty ? f.line_break.size() + (level + 1) * f.indent.size() : 0;
  switch (v.kind()) {
    case Kind::String: return v.if_string()->size() + 2;
    case Kind::Array: {
      std::size_t n = 2 + line;
      for (const Value& e : *v.if_array()) n += 1 + line + estimated_length(e, level + 1, f);
      return n;
    }
    case Kind::Object: {
      std::size_t n = 2 + line;
      for (const Member& m : *v.if_object()) n += 4 + line + m.key.size() + estimated_length(m.value, level + 1, f);
      return n;
    }
    default: return 8;
  }
}

}  // namespace

Writer& Writer::value(const Value& v) {
  if (out_.capacity() < 4096 && stack_.empty() && (v.is_array() || v.is_object())) {
    // A whole document into a fresh string: its room is made once.
    const std::size_t n = estimated_length(v, 0, formatter_);
    out_.reserve(n + n / 16);
  }
  if (formatter_.layout == Layout::Compact) {
    before_value();
    write_compact(out_, v);
    return *this;
  }
  switch (v.kind()) {
    case Kind::Null: return null();
    case Kind::Bool: return boolean(*v.as_bool());
    case Kind::Unsigned: return u64(*v.as_u64());
    case Kind::Signed: return i64(*v.as_i64());
    case Kind::Float: return f64(*v.as_f64());
    case Kind::String: return string(*v.if_string());
    case Kind::Array:
      begin_array();
      for (const Value& e : *v.if_array()) value(e);
      return end_array();
    case Kind::Object:
      begin_object();
      for (const Member& m : *v.if_object()) key(m.key).value(m.value);
      return end_object();
  }
  return *this;
}

std::string to_text(const Value& v, Formatter formatter) {
  std::string out;
  Writer(out, formatter).value(v);
  return out;
}

std::string to_compact(const Value& v) { return to_text(v, compact_formatter); }
std::string to_pretty(const Value& v) { return to_text(v, pretty_formatter); }

}  // namespace support::json
