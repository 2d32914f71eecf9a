#include <velmoth_litedb/bson/decimal128.hpp>

#include <bit>
#include <cmath>

#include <fmt/format.h>

namespace velmoth_litedb::bson {

namespace {

constexpr u128 MAGNITUDE_LIMIT = static_cast<u128>(1) << 96;

constexpr std::array<u128, 29> POW10 = [] {
  std::array<u128, 29> t{};
  u128 v = 1;
  for (auto& e : t) {
    e = v;
    v *= 10;
  }
  return t;
}();

constexpr std::array<double, 29> POW10_F64 = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14,
    1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28,
};

std::string u128_digits(u128 v) {
  if (v == 0) return "0";
  char buf[40];
  int n = 0;
  while (v != 0) {
    buf[n++] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  }
  std::string out(static_cast<std::size_t>(n), '0');
  for (int i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = buf[n - 1 - i];
  return out;
}

}  // namespace

std::string_view decimal_error_text(DecimalError e) {
  switch (e) {
    case DecimalError::Overflows: return "decimal overflows";
    case DecimalError::Overflow: return "decimal overflow";
    case DecimalError::DivideByZero: return "divide by zero";
    case DecimalError::ScaleOverflow: return "scale overflow";
    case DecimalError::MantissaTooBig: return "Mantissa is too big";
    case DecimalError::ExponentTooBig: return "Exponent is too big";
    case DecimalError::DoubleOverflow: return "overflow converting double to decimal";
    case DecimalError::IntegerRange: return "decimal out of integer range";
  }
  return "decimal error";
}

u128 pow10_u128(std::uint32_t n) { return POW10[n]; }

std::expected<Decimal128, DecimalError> Decimal128::from_parts(std::uint64_t low, std::uint64_t high,
                                                               std::uint32_t scale, bool negative) {
  if (high >> 32 != 0) return std::unexpected(DecimalError::MantissaTooBig);
  if (scale > MAX_SCALE) return std::unexpected(DecimalError::ExponentTooBig);
  Decimal128 d;
  d.lo = static_cast<std::uint32_t>(low);
  d.mid = static_cast<std::uint32_t>(low >> 32);
  d.hi = static_cast<std::uint32_t>(high);
  d.flags = (scale << 16) | (negative ? SIGN_BIT : 0);
  return d;
}

Decimal128 Decimal128::from_magnitude(u128 magnitude, std::uint32_t scale, bool negative) {
  Decimal128 d;
  d.lo = static_cast<std::uint32_t>(magnitude);
  d.mid = static_cast<std::uint32_t>(magnitude >> 32);
  d.hi = static_cast<std::uint32_t>(magnitude >> 64);
  d.flags = (scale << 16) | (negative ? SIGN_BIT : 0);
  return d;
}

Decimal128 Decimal128::from_i64(std::int64_t v) {
  const u128 magnitude = v < 0 ? static_cast<u128>(-static_cast<i128>(v)) : static_cast<u128>(v);
  return from_magnitude(magnitude, 0, v < 0);
}

std::expected<Decimal128, DecimalError> Decimal128::from_f64(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const int e = static_cast<int>((bits >> 52) & 0x7FF);
  if (e < 928) return Decimal128{};
  if (e > 1118) return std::unexpected(DecimalError::DoubleOverflow);

  double d = std::fabs(x);
  const int est = (e * 19728 - 20162016) >> 16;
  int power = 14 - est;
  if (est < 15) {
    power = std::min(power, 28);
    d *= POW10_F64[static_cast<std::size_t>(power)];
  } else if (d < 1e15 && est == 15) {
    power = 0;
  } else {
    d /= POW10_F64[static_cast<std::size_t>(est - 14)];
  }
  if (d < 1e14 && power < 28) {
    d *= 10;
    ++power;
  }
  auto m = static_cast<std::uint64_t>(d);
  const double rest = d - static_cast<double>(m);
  if (rest > 0.5 || (rest == 0.5 && (m & 1) != 0)) ++m;
  if (m == 0) return Decimal128{};

  const bool negative = x < 0;
  if (power < 0) {
    return from_magnitude(static_cast<u128>(m) * POW10[static_cast<std::size_t>(-power)], 0, negative);
  }
  int lmax = std::min(power, 14);
  if (m % 100000000 == 0 && power >= 8) {
    m /= 100000000;
    power -= 8;
    lmax -= 8;
  }
  if (m % 10000 == 0 && lmax >= 4) {
    m /= 10000;
    power -= 4;
    lmax -= 4;
  }
  if (m % 100 == 0 && lmax >= 2) {
    m /= 100;
    power -= 2;
    lmax -= 2;
  }
  if (m % 10 == 0 && lmax >= 1) {
    m /= 10;
    power -= 1;
  }
  return from_magnitude(m, static_cast<std::uint32_t>(power), negative);
}

std::array<std::uint8_t, 16> Decimal128::to_bytes() const {
  std::array<std::uint8_t, 16> out{};
  const std::uint32_t words[4] = {lo, mid, hi, flags};
  for (int w = 0; w < 4; ++w) {
    for (int b = 0; b < 4; ++b) out[static_cast<std::size_t>(w * 4 + b)] = static_cast<std::uint8_t>(words[w] >> (8 * b));
  }
  return out;
}

Decimal128 Decimal128::from_bytes(const std::uint8_t* bytes) {
  auto word = [&](int w) {
    std::uint32_t v = 0;
    for (int b = 0; b < 4; ++b) v |= static_cast<std::uint32_t>(bytes[w * 4 + b]) << (8 * b);
    return v;
  };
  Decimal128 d;
  d.lo = word(0);
  d.mid = word(1);
  d.hi = word(2);
  d.flags = word(3);
  return d;
}

bool Decimal128::flags_valid(std::uint32_t flags) {
  if ((flags & 0x7F00FFFFU) != 0) return false;
  return ((flags >> 16) & 0xFF) <= MAX_SCALE;
}

std::string Decimal128::fmt_text() const {
  const std::string digits = u128_digits(magnitude());
  const std::size_t s = scale();
  std::string out = negative() ? "-" : "";
  if (s == 0) {
    out += digits;
  } else if (digits.size() > s) {
    out.append(digits, 0, digits.size() - s);
    out += '.';
    out.append(digits, digits.size() - s, s);
  } else {
    out += "0.";
    out.append(s - digits.size(), '0');
    out += digits;
  }
  return out;
}

std::string Decimal128::fmt() const {
  std::string hex;
  for (std::uint8_t b : to_bytes()) hex += fmt::format("{:02x}", b);
  return fmt::format("Decimal128(\"{}\")", hex);
}

void debug_fmt(support::text::DebugWriter& w, const Decimal128& d) { w.write(d.fmt()); }

namespace {

// Brings `m` (scale `from`) to scale `to` > `from`; false when the result
// reaches 2^96.
bool rescale(u128 m, std::uint32_t from, std::uint32_t to, u128& out) {
  const u128 p = POW10[to - from];
  if (m > (MAGNITUDE_LIMIT - 1) / p) return false;
  out = m * p;
  return true;
}

}  // namespace

std::strong_ordering compare_decimal(const Decimal128& a, const Decimal128& b) {
  const bool az = a.is_zero();
  const bool bz = b.is_zero();
  if (az && bz) return std::strong_ordering::equal;
  if (az) return b.negative() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (bz) return a.negative() ? std::strong_ordering::less : std::strong_ordering::greater;
  if (a.negative() != b.negative()) return a.negative() ? std::strong_ordering::less : std::strong_ordering::greater;

  std::strong_ordering by_magnitude = std::strong_ordering::equal;
  u128 ma = a.magnitude();
  u128 mb = b.magnitude();
  if (a.scale() < b.scale()) {
    by_magnitude = rescale(ma, a.scale(), b.scale(), ma) ? ma <=> mb : std::strong_ordering::greater;
  } else if (b.scale() < a.scale()) {
    by_magnitude = rescale(mb, b.scale(), a.scale(), mb) ? ma <=> mb : std::strong_ordering::less;
  } else {
    by_magnitude = ma <=> mb;
  }
  if (!a.negative()) return by_magnitude;
  return 0 <=> by_magnitude;
}

bool decimal_value_eq(const Decimal128& a, const Decimal128& b) {
  if (a.is_zero() && b.is_zero()) return true;
  if (a.negative() != b.negative()) return false;
  u128 ma = a.magnitude();
  u128 mb = b.magnitude();
  if (a.scale() < b.scale() && !rescale(ma, a.scale(), b.scale(), ma)) return false;
  if (b.scale() < a.scale() && !rescale(mb, b.scale(), a.scale(), mb)) return false;
  return ma == mb;
}

}  // namespace velmoth_litedb::bson
