#include <support/json/writer.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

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

// Writes `s` escaped, with its quotes, at `w` (room for 6 bytes per byte of
// `s` and two more); answers the end.
char* escape_into(char* w, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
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
      std::memcpy(w, "u00", 3);
      w[3] = hex[c >> 4];
      w[4] = hex[c & 0xF];
      w += 5;
    } else {
      *w++ = e;
    }
  }
  *w++ = '"';
  return w;
}

inline std::size_t escaped_room(std::string_view s) { return s.size() * 6 + 2; }

// The most bytes a double takes in the writer's number form.
constexpr std::size_t kF64Room = 32;

// Writes a double in the writer's number form at `w`; answers the end.
char* f64_into(char* w, double v) {
  if (!std::isfinite(v)) {
    std::memcpy(w, "null", 4);
    return w + 4;
  }
  if (v == 0) {
    if (std::signbit(v)) {
      std::memcpy(w, "-0.0", 4);
      return w + 4;
    }
    std::memcpy(w, "0.0", 3);
    return w + 3;
  }
  // Shortest round-trip digits, then laid out: plain decimal while the
  // decimal exponent is within [-5, 16], else d.ddde[-]x.
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const char* p = buf;
  if (*p == '-') {
    *w++ = '-';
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
  auto put = [&w](const char* from, int n) {
    std::memcpy(w, from, static_cast<std::size_t>(n));
    w += n;
  };
  auto zeros = [&w](int n) {
    std::memset(w, '0', static_cast<std::size_t>(n));
    w += n;
  };
  if (k >= 0 && kk <= 16) {
    put(digits, length);
    zeros(k);
    put(".0", 2);
  } else if (kk > 0 && kk <= 16) {
    put(digits, kk);
    *w++ = '.';
    put(digits + kk, length - kk);
  } else if (kk > -5 && kk <= 0) {
    put("0.", 2);
    zeros(-kk);
    put(digits, length);
  } else {
    *w++ = digits[0];
    if (length > 1) {
      *w++ = '.';
      put(digits + 1, length - 1);
    }
    *w++ = 'e';
    w = std::to_chars(w, w + 8, kk - 1).ptr;
  }
  return w;
}

// A write cursor over a string's buffer: the bytes between the cursor and
// the end of the buffer are room, given back by `finish`. A small string
// grows by half at a time; once the text is large, it goes on in blocks of
// its own instead, copied once into a string of exactly the whole size at
// the end. So a large text is not moved again and again, and no series of
// ever larger buffers is taken (each of which the allocator may map afresh
// and the system then fault in page by page).
class Sink {
 public:
  explicit Sink(std::string& s) : s_(s) {
    const std::size_t used = s.size();
    s.resize_and_overwrite(std::max(s.capacity(), used + 64), [](char*, std::size_t n) { return n; });
    base_ = s.data();
    w_ = base_ + used;
    end_ = base_ + s.size();
  }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  ~Sink() {
    if (!finished_) {
      // Left by an exception: the string keeps what was written into it.
      s_.resize(blocks_.empty() ? static_cast<std::size_t>(w_ - base_) : in_string_);
    }
    for (const Block& b : blocks_) std::free(b.data);
  }

  /// The cursor, with room for `n` bytes behind it.
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - w_) < n) grow(n);
    return w_;
  }
  void advance_to(char* w) { w_ = w; }

  /// The text written becomes the string's content.
  void finish() {
    finished_ = true;
    if (blocks_.empty()) {
      s_.resize(static_cast<std::size_t>(w_ - base_));
      return;
    }
    blocks_.back().used = static_cast<std::size_t>(w_ - blocks_.back().data);
    std::size_t total = in_string_;
    for (const Block& b : blocks_) total += b.used;
    if (total <= s_.size()) {
      // It fits the string's room after all (only the room kept for the
      // longest form of a string had run out): no new buffer.
      std::size_t at = in_string_;
      for (const Block& b : blocks_) {
        std::memcpy(s_.data() + at, b.data, b.used);
        at += b.used;
      }
      s_.resize(total);
      return;
    }
    std::string whole;
    whole.reserve(total);  // from empty: exactly this room
    whole.append(s_.data(), in_string_);
    for (const Block& b : blocks_) whole.append(b.data, b.used);
    s_.swap(whole);
  }

 private:
  static constexpr std::size_t kBlocksFrom = std::size_t{1} << 20;
  static constexpr std::size_t kBlock = (std::size_t{64} << 10) - 64;

  struct Block {
    char* data;
    std::size_t used;
  };

  void grow(std::size_t n) {
    if (blocks_.empty() && s_.size() < kBlocksFrom) {
      // By half again, into a string of exactly that room (the string's
      // own growth would double).
      const std::size_t used = static_cast<std::size_t>(w_ - base_);
      const std::size_t cap = std::max({used + n, s_.size() + s_.size() / 2, std::size_t{4096}});
      std::string grown;
      grown.reserve(cap);
      grown.resize_and_overwrite(cap, [&](char* p, std::size_t m) {
        std::memcpy(p, base_, used);
        return m;
      });
      s_.swap(grown);
      base_ = s_.data();
      w_ = base_ + used;
      end_ = base_ + s_.size();
      return;
    }
    if (blocks_.empty()) {
      in_string_ = static_cast<std::size_t>(w_ - base_);
    } else {
      blocks_.back().used = static_cast<std::size_t>(w_ - blocks_.back().data);
    }
    const std::size_t size = std::max(kBlock, n);
    blocks_.push_back({nullptr, 0});
    auto* data = static_cast<char*>(std::malloc(size));
    if (data == nullptr) {
      blocks_.pop_back();
      throw std::bad_alloc();
    }
    blocks_.back().data = data;
    base_ = data;
    w_ = data;
    end_ = data + size;
  }

  std::string& s_;
  char* base_;
  char* w_;
  char* end_;
  std::size_t in_string_ = 0;  // bytes written into the string before the blocks
  std::vector<Block> blocks_;
  bool finished_ = false;
};

}  // namespace

void write_string(std::string& out, std::string_view s) {
  // Written in place into room for the longest form (every byte a \u00XX).
  const std::size_t old = out.size();
  const std::size_t worst = escaped_room(s);
  room(out, worst);
  out.resize_and_overwrite(old + worst, [&](char* buf, std::size_t) {
    return static_cast<std::size_t>(escape_into(buf + old, s) - buf);
  });
}

void write_f64(std::string& out, double v) {
  const std::size_t old = out.size();
  room(out, kF64Room);
  out.resize_and_overwrite(old + kF64Room, [&](char* buf, std::size_t) {
    return static_cast<std::size_t>(f64_into(buf + old, v) - buf);
  });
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

// Writes a whole value without recursion: the open arrays and objects are
// frames on a stack of their own, so any depth that could be built can be
// written. `level` is the number of containers already open around `root`
// (for the indentation of the pretty layout); `prefix` holds the line break
// followed by the indentation unit as often as the deepest line needed.
template <bool Pretty>
void write_tree(std::string& text, const Value& root, std::size_t level, const Formatter& f, std::string& prefix) {
  struct Frame {
    const void* at;   // the next element (const Value*) or member (const Member*)
    const void* end;
    bool is_object;
    bool first;
  };
  std::vector<Frame> frames;
  frames.reserve(32);
  Sink out(text);
  // The line break and indentation before an item or closing bracket at `depth`.
  auto line = [&](std::size_t depth) {
    const std::size_t n = f.line_break.size() + depth * f.indent.size();
    if (prefix.size() < n) {
      if (prefix.empty()) prefix.append(f.line_break);
      while (prefix.size() < n) prefix.append(f.indent);
    }
    char* w = out.room(n + 1);
    std::memcpy(w, prefix.data(), n);
    out.advance_to(w + n);
  };
  const Value* v = &root;
  for (;;) {
    // The value itself, or the opening of its container.
    switch (v->kind()) {
      case Kind::Null: out.advance_to(static_cast<char*>(std::memcpy(out.room(4), "null", 4)) + 4); break;
      case Kind::Bool: {
        const bool b = *v->as_bool();
        out.advance_to(static_cast<char*>(std::memcpy(out.room(5), b ? "true" : "false", b ? 4 : 5)) + (b ? 4 : 5));
        break;
      }
      case Kind::Unsigned: {
        char* w = out.room(24);
        out.advance_to(std::to_chars(w, w + 24, *v->as_u64()).ptr);
        break;
      }
      case Kind::Signed: {
        char* w = out.room(24);
        out.advance_to(std::to_chars(w, w + 24, *v->as_i64()).ptr);
        break;
      }
      case Kind::Float: out.advance_to(f64_into(out.room(kF64Room), *v->as_f64())); break;
      case Kind::String: {
        const std::string_view s = *v->if_string();
        out.advance_to(escape_into(out.room(escaped_room(s)), s));
        break;
      }
      case Kind::Array: {
        const Array& a = *v->if_array();
        char* w = out.room(2);
        if (a.empty()) {
          std::memcpy(w, "[]", 2);
          out.advance_to(w + 2);
        } else {
          *w = '[';
          out.advance_to(w + 1);
          frames.push_back({a.begin(), a.end(), false, true});
        }
        break;
      }
      case Kind::Object: {
        const Object& o = *v->if_object();
        char* w = out.room(2);
        if (o.empty()) {
          std::memcpy(w, "{}", 2);
          out.advance_to(w + 2);
        } else {
          *w = '{';
          out.advance_to(w + 1);
          frames.push_back({o.begin(), o.end(), true, true});
        }
        break;
      }
    }
    // The next value: after a separator and its key, or after closing the
    // containers that end here.
    for (;;) {
      if (frames.empty()) {
        out.finish();
        return;
      }
      Frame& fr = frames.back();
      if (fr.at == fr.end) {
        const char bracket = fr.is_object ? '}' : ']';
        frames.pop_back();
        if constexpr (Pretty) line(level + frames.size());
        char* w = out.room(1);
        *w = bracket;
        out.advance_to(w + 1);
        continue;
      }
      if (!fr.first) {
        char* w = out.room(1);
        *w = ',';
        out.advance_to(w + 1);
      }
      fr.first = false;
      if constexpr (Pretty) line(level + frames.size());
      if (fr.is_object) {
        const Member* m = static_cast<const Member*>(fr.at);
        fr.at = m + 1;
        const std::string_view key = m->key;
        char* w = escape_into(out.room(escaped_room(key) + 2), key);
        *w++ = ':';
        if constexpr (Pretty) *w++ = ' ';
        out.advance_to(w);
        v = &m->value;
      } else {
        const Value* e = static_cast<const Value*>(fr.at);
        fr.at = e + 1;
        v = e;
      }
      break;
    }
  }
}

}  // namespace

Writer& Writer::value(const Value& v) {
  before_value();
  if (formatter_.layout == Layout::Pretty) {
    write_tree<true>(out_, v, stack_.size(), formatter_, line_prefix_);
  } else {
    write_tree<false>(out_, v, stack_.size(), formatter_, line_prefix_);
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
