/*
 * Does base-10 arithmetic on values held as a 96-bit magnitude, a number of decimal places (the
 * scale) and a sign, and converts them from doubles, to text, and to and from integers and bytes.
 * Operations unpack the words into 128-bit integers, or into 192 bits where a product may be
 * wider, and pack the result again. Operands of different scale are brought to the larger one
 * before they are added or compared. A result that is too wide gives up decimal places first and
 * becomes a DecimalError when none are left.
 */
#include <velmoth_litedb/bson/decimal128.hpp>

#include <bit>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace velmoth_litedb::bson {

namespace {

// Exclusive bound: a magnitude has to fit the three 32-bit words lo, mid and hi.
constexpr u128 MAGNITUDE_LIMIT = static_cast<u128>(1) << 96;

// 10^0 to 10^28. The largest entry is still below 2^96, so each one is a valid operand for mul_96.
constexpr std::array<u128, 29> POW10 = [] {
  std::array<u128, 29> t{};
  u128 v = 1;
  for (auto& e : t) {
    e = v;
    v *= 10;
  }
  return t;
}();

// A double holds powers of ten exactly up to 1e22; the entries above that are the nearest doubles.
constexpr std::array<double, 29> POW10_F64 = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14,
    1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28,
};

// Digits come out lowest first and are then reversed. The buffer suffices because 2^128 - 1 has 39
// digits, and zero is handled apart because the loop would produce no digit for it.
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
    case DecimalError::IntegerRange: return "integer overflow";
  }
  return "decimal error";
}

// n must be at most 28, the last index of the table.
u128 pow10_u128(std::uint32_t n) { return POW10[n]; }

// The checked way to build a value: `high` may use only its lower 32 bits. The magnitude is tested
// first, so its error wins when the scale is too large as well.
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

// Does no checking: bits of the magnitude from 2^96 up are dropped and the scale is shifted in as
// given, so callers must have established both ranges.
Decimal128 Decimal128::from_magnitude(u128 magnitude, std::uint32_t scale, bool negative) {
  Decimal128 d;
  d.lo = static_cast<std::uint32_t>(magnitude);
  d.mid = static_cast<std::uint32_t>(magnitude >> 32);
  d.hi = static_cast<std::uint32_t>(magnitude >> 64);
  d.flags = (scale << 16) | (negative ? SIGN_BIT : 0);
  return d;
}

Decimal128 Decimal128::from_i64(std::int64_t v) {
  // Widening before the negation lets the lowest int64 value become 2^63 without overflow.
  const u128 magnitude = v < 0 ? static_cast<u128>(-static_cast<i128>(v)) : static_cast<u128>(v);
  return from_magnitude(magnitude, 0, v < 0);
}

// Keeps about 15 significant digits: x is scaled by a power of ten to an integer m of that length,
// rounded half to even, and stripped of trailing zeros. For 0.5, the estimate gives power 14 and d
// = 5e13, which is adjusted to 5e14 and power 15; stripping 8, 4 and 2 zeros leaves 5 with scale
// 1.
std::expected<Decimal128, DecimalError> Decimal128::from_f64(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const int e = static_cast<int>((bits >> 52) & 0x7FF);
  // Below 2^-95 the value is less than half of 10^-28, the smallest step, so it becomes zero.
  if (e < 928) return Decimal128{};
  // These are magnitudes of 2^96 and more; infinities and NaN have the exponent field 2047 and end
  // here too.
  if (e > 1118) return std::unexpected(DecimalError::DoubleOverflow);

  double d = std::fabs(x);
  // 19728 / 65536 approximates log10(2), so this is the floor of (e - 1022) * log10(2), a decimal
  // exponent found from the binary one. It can be one too high, which the d < 1e14 step corrects.
  const int est = (e * 19728 - 20162016) >> 16;
  int power = 14 - est;
  if (est < 15) {
    // A scale cannot exceed 28, so very small values keep fewer than 15 digits.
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
  // Reached when the cap on power leaves nothing after rounding; the sign of x is not carried
  // over.
  if (m == 0) return Decimal128{};

  const bool negative = x < 0;
  // A negative power means an integer with more digits than m keeps, so the zeros are multiplied
  // back in and the scale is 0.
  if (power < 0) {
    return from_magnitude(static_cast<u128>(m) * POW10[static_cast<std::size_t>(-power)], 0, negative);
  }
  // Zeros go in steps of 8, 4, 2 and 1. lmax keeps the removal within the available decimal
  // places, so the scale never drops below 0.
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

// Writes lo, mid, hi and flags in that order, each lowest byte first, whatever the byte order of
// the host.
std::array<std::uint8_t, 16> Decimal128::to_bytes() const {
  std::array<std::uint8_t, 16> out{};
  const std::uint32_t words[4] = {lo, mid, hi, flags};
  for (int w = 0; w < 4; ++w) {
    for (int b = 0; b < 4; ++b) out[static_cast<std::size_t>(w * 4 + b)] = static_cast<std::uint8_t>(words[w] >> (8 * b));
  }
  return out;
}

// Inverse of to_bytes; reads 16 bytes. The flags word is taken as it stands, and flags_valid is
// the test for its layout and scale. Code that indexes POW10 by scale relies on a scale of at most
// 28.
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
  // Only bit 31, the sign, and bits 16 to 23, the scale, may be set.
  if ((flags & 0x7F00FFFFU) != 0) return false;
  return ((flags >> 16) & 0xFF) <= MAX_SCALE;
}

// Places the point by counting digits from the right and keeps trailing zeros. Magnitude 12345
// with scale 2 gives 123.45; magnitude 5 with scale 3 has too few digits and is padded to 0.005.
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

// Shows the 16 stored bytes as hex, not the number; fmt_text gives the number.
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
  // Dividing the limit instead of multiplying m tests the product before it is formed. On failure
  // `out` keeps its value.
  if (m > (MAGNITUDE_LIMIT - 1) / p) return false;
  out = m * p;
  return true;
}

}  // namespace

// Orders by numeric value, so 1.5 and 1.50 are equal (15 is rescaled to 150). Zeros are settled
// first because their sign and scale must not count; after that differing signs decide, and then
// the magnitudes at a common scale.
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
    // If rescaling fails, this side would reach 2^96 and so exceeds the other magnitude, which is
    // below it.
    by_magnitude = rescale(ma, a.scale(), b.scale(), ma) ? ma <=> mb : std::strong_ordering::greater;
  } else if (b.scale() < a.scale()) {
    by_magnitude = rescale(mb, b.scale(), a.scale(), mb) ? ma <=> mb : std::strong_ordering::less;
  } else {
    by_magnitude = ma <=> mb;
  }
  if (!a.negative()) return by_magnitude;
  // Of two negative values the one with the larger magnitude is smaller, so the result is
  // reversed.
  return 0 <=> by_magnitude;
}

// Agrees with compare_decimal returning equal. A failed rescale means the magnitudes cannot match.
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

// ---- arithmetic ----

namespace velmoth_litedb::bson {

namespace {

// A 192-bit unsigned integer, least significant limb first.
struct U192 {
  std::uint64_t limb[3] = {0, 0, 0};

  static U192 from(u128 v) {
    U192 r;
    r.limb[0] = static_cast<std::uint64_t>(v);
    r.limb[1] = static_cast<std::uint64_t>(v >> 64);
    return r;
  }
  [[nodiscard]] bool fits_u128() const { return limb[2] == 0; }
  [[nodiscard]] u128 low128() const { return (static_cast<u128>(limb[1]) << 64) | limb[0]; }
  [[nodiscard]] bool below_2_96() const { return limb[2] == 0 && (limb[1] >> 32) == 0; }
  [[nodiscard]] bool is_zero() const { return limb[0] == 0 && limb[1] == 0 && limb[2] == 0; }
  // Ranges from 0 to 192, with 192 for zero; scale_down estimates the decimal size from it.
  [[nodiscard]] int leading_zeros() const {
    if (limb[2] != 0) return std::countl_zero(limb[2]);
    if (limb[1] != 0) return 64 + std::countl_zero(limb[1]);
    if (limb[0] != 0) return 128 + std::countl_zero(limb[0]);
    return 192;
  }
  // this /= d, returning the remainder.
  std::uint64_t div_small(std::uint64_t d) {
    u128 rem = 0;
    for (int i = 2; i >= 0; --i) {
      const u128 cur = (rem << 64) | limb[i];
      limb[i] = static_cast<std::uint64_t>(cur / d);
      rem = cur % d;
    }
    return static_cast<std::uint64_t>(rem);
  }
  // A carry out of the top limb is dropped, so the sum has to fit 192 bits.
  void add(u128 v) {
    u128 carry = 0;
    const std::uint64_t add_limbs[3] = {static_cast<std::uint64_t>(v), static_cast<std::uint64_t>(v >> 64), 0};
    for (int i = 0; i < 3; ++i) {
      const u128 s = static_cast<u128>(limb[i]) + add_limbs[i] + carry;
      limb[i] = static_cast<std::uint64_t>(s);
      carry = s >> 64;
    }
  }
  // this -= v, for v <= this.
  void sub(u128 v) {
    const std::uint64_t sub_limbs[3] = {static_cast<std::uint64_t>(v), static_cast<std::uint64_t>(v >> 64), 0};
    std::uint64_t borrow = 0;
    for (int i = 0; i < 3; ++i) {
      const std::uint64_t a = limb[i];
      const std::uint64_t b = sub_limbs[i];
      const std::uint64_t d = a - b - borrow;
      // Equivalent to a < b + borrow, but without the overflow that b + borrow could have.
      borrow = (a < b || (a == b && borrow != 0)) ? 1 : 0;
      limb[i] = d;
    }
  }
};

// a * b for a, b below 2^96.
U192 mul_96(u128 a, u128 b) {
  const std::uint64_t a0 = static_cast<std::uint64_t>(a);
  const std::uint64_t a1 = static_cast<std::uint64_t>(a >> 64);
  const std::uint64_t b0 = static_cast<std::uint64_t>(b);
  const std::uint64_t b1 = static_cast<std::uint64_t>(b >> 64);
  U192 r = U192::from(static_cast<u128>(a0) * b0);
  const u128 cross = static_cast<u128>(a0) * b1 + static_cast<u128>(a1) * b0;  // < 2^97
  // cross << 64 spans limbs 1 and 2.
  u128 s = static_cast<u128>(r.limb[1]) + static_cast<std::uint64_t>(cross);
  r.limb[1] = static_cast<std::uint64_t>(s);
  u128 top = (s >> 64) + (cross >> 64) + static_cast<u128>(a1) * b1;
  r.limb[2] = static_cast<std::uint64_t>(top);
  return r;
}

// Division in C++ truncates toward zero, so the quotient is lowered when the signs differ and a
// remainder exists: -7 by 2 gives -4.
int floor_div(int a, int b) {
  int q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

u128 abs128(i128 v) { return v < 0 ? static_cast<u128>(-v) : static_cast<u128>(v); }

// Formed in unsigned arithmetic, since 2^127 itself does not fit i128.
constexpr i128 I128_MAX = static_cast<i128>((static_cast<u128>(1) << 127) - 1);

// Brings a 192-bit magnitude at scale `s` below 2^96 and to a scale of at
// most 28, rounding half to even.
std::expected<Decimal128, DecimalError> scale_down(U192 m, int s, bool negative) {
  const int lz = m.leading_zeros();
  // 77 / 256 approximates log10(2), so d + 1 estimates how many digits must go to get below 2^96.
  // With 96 leading zeros d is -1 and none go; with 95 it is 0 and one goes. If d + 1 exceeds s,
  // there are not enough decimal places to give up.
  const int d = floor_div(7315 - 77 * lz, 256);
  if (d >= s) return std::unexpected(DecimalError::Overflow);
  int k = std::max(s - 28, d + 1);
  if (k <= 0) {
    if (!m.below_2_96()) return std::unexpected(DecimalError::Overflow);
    return Decimal128::from_magnitude(m.low128(), static_cast<std::uint32_t>(s), negative);
  }
  bool sticky = false;
  std::uint64_t last_rem = 0;
  std::uint64_t last_div = 1;
  for (;;) {
    s -= k;
    while (k > 0) {
      // 10^19 is the largest power of ten that fits the 64-bit divisor of div_small.
      const int step = std::min(k, 19);
      // Only the last remainder is compared with one half. Earlier ones weigh less and matter just
      // for telling a true tie from a value slightly above it.
      if (last_rem != 0) sticky = true;
      last_div = static_cast<std::uint64_t>(POW10[static_cast<std::size_t>(step)]);
      last_rem = m.div_small(last_div);
      k -= step;
    }
    // The estimate can be a digit short, in which case one more is dropped per round.
    if (m.below_2_96()) break;
    if (s == 0) return std::unexpected(DecimalError::Overflow);
    k = 1;
  }
  u128 q = m.low128();
  const u128 twice = static_cast<u128>(last_rem) * 2;
  // Rounds half to even; a tie with sticky set lies above one half and goes up.
  if (twice > last_div || (twice == last_div && (sticky || (q & 1) != 0))) {
    ++q;
    // Rounding up 2^96 - 1 gives a 97-bit value, so one more decimal place has to go.
    if (q == MAGNITUDE_LIMIT) {
      if (s == 0) return std::unexpected(DecimalError::Overflow);
      q /= 10;
      --s;
    }
  }
  return Decimal128::from_magnitude(q, static_cast<std::uint32_t>(s), negative);
}

i128 signed_magnitude(const Decimal128& d) {
  const auto m = static_cast<i128>(d.magnitude());
  return d.negative() ? -m : m;
}

// Packs through from_parts, so the limits on magnitude and scale are checked here.
std::expected<Decimal128, DecimalError> from_signed(i128 v, int scale) {
  const u128 m = abs128(v);
  return Decimal128::from_parts(static_cast<std::uint64_t>(m), static_cast<std::uint64_t>(m >> 64),
                                static_cast<std::uint32_t>(scale), v < 0);
}

}  // namespace

// Operands with equal scales are added directly. Otherwise the one with the smaller scale is
// multiplied up: 1.5 + 0.25 becomes 150 + 25 = 175 at scale 2. The sum is taken in 128 bits if the
// scaled operand fits a signed value, else in 192 bits.
std::expected<Decimal128, DecimalError> Decimal128::add(Decimal128 a, Decimal128 b) {
  const int sa = static_cast<int>(a.scale());
  const int sb = static_cast<int>(b.scale());
  if (sa == sb) {
    const i128 sum = signed_magnitude(a) + signed_magnitude(b);
    if (abs128(sum) < MAGNITUDE_LIMIT) return from_signed(sum, sa);
    if (sa == 0) return std::unexpected(DecimalError::Overflows);
    // The sum is below 2^97, so dropping a single digit is enough to fit.
    return from_signed(sum / 10, sa - 1);
  }
  // Bring the operand with the smaller scale up to the larger one.
  const Decimal128& small = sa < sb ? a : b;
  const Decimal128& large = sa < sb ? b : a;
  int s = std::max(sa, sb);
  const int t = std::abs(sa - sb);
  const U192 scaled = mul_96(small.magnitude(), POW10[static_cast<std::size_t>(t)]);
  if (!scaled.fits_u128() || scaled.low128() > static_cast<u128>(I128_MAX)) {
    // The exact sum in 192 bits; the scaled operand dominates its sign.
    U192 sum = scaled;
    if (small.negative() == large.negative()) {
      sum.add(large.magnitude());
    } else {
      // Meets the precondition of sub: the scaled operand is at least 2^127 here, the other below
      // 2^96.
      sum.sub(large.magnitude());
    }
    return scale_down(sum, s, small.negative());
  }
  i128 x = static_cast<i128>(scaled.low128());
  if (small.negative()) x = -x;
  i128 y = signed_magnitude(large);
  i128 sum = 0;
  if (__builtin_add_overflow(x, y, &sum)) {
    // Dividing both terms first keeps the sum within i128, at the cost of one decimal place.
    sum = x / 10 + y / 10;
    --s;
  }
  while (abs128(sum) >= MAGNITUDE_LIMIT) {
    sum /= 10;
    --s;
  }
  // The sum still needed shortening after its last decimal place was gone.
  if (s < 0) return std::unexpected(DecimalError::ExponentTooBig);
  return from_signed(sum, s);
}

std::expected<Decimal128, DecimalError> Decimal128::sub(Decimal128 a, Decimal128 b) {
  // b is a copy, so flipping its sign leaves the caller's value alone.
  b.flags ^= SIGN_BIT;
  return add(a, b);
}

// Multiplies magnitudes and adds scales: 1.5 * 0.25 is 15 * 25 = 375 at scale 3, or 0.375.
// Products that are too wide or have too many places are rounded by scale_down.
std::expected<Decimal128, DecimalError> Decimal128::mul(Decimal128 a, Decimal128 b) {
  const U192 product = mul_96(a.magnitude(), b.magnitude());
  const int scale = static_cast<int>(a.scale() + b.scale());
  const bool negative = a.negative() != b.negative();
  if (scale > 27 || !product.below_2_96()) return scale_down(product, scale, negative);
  return from_magnitude(product.low128(), static_cast<std::uint32_t>(scale), negative);
}

// Divides the magnitudes as integers, then extends the quotient digit by digit. 1 / 8 starts with
// q = 0 and r = 1, goes through 1, 12 and 125, and ends with r = 0 at scale 3, or 0.125.
std::expected<Decimal128, DecimalError> Decimal128::div(Decimal128 a, Decimal128 b) {
  const u128 divisor = b.magnitude();
  if (divisor == 0) return std::unexpected(DecimalError::DivideByZero);
  const u128 dividend = a.magnitude();
  u128 q = dividend / divisor;
  u128 r = dividend % divisor;
  int s = static_cast<int>(a.scale()) - static_cast<int>(b.scale());
  const bool negative = a.negative() != b.negative();
  if (r == 0) {
    if (s >= 0) return from_magnitude(q, static_cast<std::uint32_t>(s), negative);
    // An exact quotient with a negative scale needs its zeros written out: 6 / 0.02 gives 3 at
    // scale -2, then 300.
    const U192 widened = mul_96(q, POW10[static_cast<std::size_t>(-s)]);
    if (!widened.below_2_96()) return std::unexpected(DecimalError::Overflow);
    return from_magnitude(widened.low128(), 0, negative);
  }
  // Goes on while s is negative even without a remainder, because a scale below 0 cannot be
  // stored.
  while (s < 28 && (r != 0 || s < 0) && q * 10 < MAGNITUDE_LIMIT) {
    const u128 r10 = r * 10;
    q = q * 10 + r10 / divisor;
    r = r10 % divisor;
    ++s;
  }
  if (s < 0) return std::unexpected(DecimalError::ScaleOverflow);
  const u128 twice = r * 2;
  if (twice > divisor || (twice == divisor && (q & 1) != 0)) ++q;
  // Applies to extended quotients only; the exact branch above returns 1.00 / 1 as 1.00.
  while (s > 0 && q % 10 == 0) {
    q /= 10;
    --s;
  }
  // Tested last, since the final digit or rounding can reach 2^96 and stripping zeros can bring q
  // back below it.
  if (q >= MAGNITUDE_LIMIT) return std::unexpected(DecimalError::MantissaTooBig);
  return from_magnitude(q, static_cast<std::uint32_t>(s), negative);
}

// Drops the fraction toward zero, so -2.7 gives -2, and checks the range only after that.
std::expected<std::int64_t, DecimalError> Decimal128::to_i64() const {
  const i128 v = signed_magnitude(*this) / static_cast<i128>(POW10[scale()]);
  if (v < std::numeric_limits<std::int64_t>::min() || v > std::numeric_limits<std::int64_t>::max()) {
    return std::unexpected(DecimalError::IntegerRange);
  }
  return static_cast<std::int64_t>(v);
}

// Same steps as to_i64 with the 32-bit range.
std::expected<std::int32_t, DecimalError> Decimal128::to_i32() const {
  const i128 v = signed_magnitude(*this) / static_cast<i128>(POW10[scale()]);
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
    return std::unexpected(DecimalError::IntegerRange);
  }
  return static_cast<std::int32_t>(v);
}

}  // namespace velmoth_litedb::bson
