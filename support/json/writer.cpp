#include <support/json/writer.hpp>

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

}  // namespace

void write_string(std::string& out, std::string_view s) {
  out.push_back('"');
  const char* p = s.data();
  const char* end = p + s.size();
  const char* run = p;
  while (p != end) {
    char e = kEscape[static_cast<unsigned char>(*p)];
    if (e == 0) {
      ++p;
      continue;
    }
    out.append(run, p);
    out.push_back('\\');
    if (e == 'u') {
      static constexpr char hex[] = "0123456789abcdef";
      auto c = static_cast<unsigned char>(*p);
      out += "u00";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0xF]);
    } else {
      out.push_back(e);
    }
    ++p;
    run = p;
  }
  out.append(run, end);
  out.push_back('"');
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
  if (line_prefix_.size() < need) {
    if (line_prefix_.empty()) line_prefix_.append(formatter_.line_break);
    while (line_prefix_.size() < need) line_prefix_.append(formatter_.indent);
  }
  out_.append(line_prefix_, 0, need);
}

void Writer::before_value() {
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

Writer& Writer::value(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return null();
    case Kind::Bool: return boolean(std::get<bool>(v.data()));
    case Kind::Unsigned: return u64(std::get<std::uint64_t>(v.data()));
    case Kind::Signed: return i64(std::get<std::int64_t>(v.data()));
    case Kind::Float: return f64(std::get<double>(v.data()));
    case Kind::String: return string(std::get<std::string>(v.data()));
    case Kind::Array:
      begin_array();
      for (const Value& e : std::get<Array>(v.data())) value(e);
      return end_array();
    case Kind::Object:
      begin_object();
      for (const Member& m : std::get<Object>(v.data())) key(m.key).value(m.value);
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
