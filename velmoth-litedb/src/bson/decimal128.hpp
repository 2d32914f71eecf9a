#pragma once
// The 128-bit decimal of stored values: a 96-bit magnitude scaled by a power
// of ten from 0 to 28, with a sign. One number has several forms (1.5 is 15
// at scale 1 and 150 at scale 2); the order treats them as equal, the text
// keeps the trailing zeros.

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <support/text/debug.hpp>

namespace velmoth_litedb::bson {

enum class DecimalError {
  Overflows,       // "decimal overflows"
  Overflow,        // "decimal overflow"
  DivideByZero,    // "divide by zero"
  ScaleOverflow,   // "scale overflow"
  MantissaTooBig,  // "Mantissa is too big"
  ExponentTooBig,  // "Exponent is too big"
  DoubleOverflow,  // "overflow converting double to decimal"
  IntegerRange,    // the value does not fit the integer asked for
};

std::string_view decimal_error_text(DecimalError e);

using u128 = unsigned __int128;
using i128 = __int128;

/// Invariant: the magnitude is below 2^96 and the flags word holds only the
/// scale (bits 16 to 23, at most 28) and the sign (bit 31).
struct Decimal128 {
  std::uint32_t lo = 0;
  std::uint32_t mid = 0;
  std::uint32_t hi = 0;
  std::uint32_t flags = 0;

  static constexpr std::uint32_t SIGN_BIT = 0x80000000U;
  static constexpr std::uint32_t MAX_SCALE = 28;

  /// Refuses a magnitude with a bit at or above bit 96 ("Mantissa is too big")
  /// and a scale above 28 ("Exponent is too big").
  [[nodiscard]] static std::expected<Decimal128, DecimalError> from_parts(std::uint64_t low, std::uint64_t high,
                                                                          std::uint32_t scale, bool negative);
  /// A magnitude below 2^96 and a scale of at most 28, as checked by the caller.
  static Decimal128 from_magnitude(u128 magnitude, std::uint32_t scale, bool negative);
  static Decimal128 from_i64(std::int64_t v);
  static Decimal128 from_i32(std::int32_t v) { return from_i64(v); }
  /// The decimal nearest to `x` at 15 significant digits; NaN, the infinities
  /// and magnitudes of 2^96 or more fail with `DoubleOverflow`.
  [[nodiscard]] static std::expected<Decimal128, DecimalError> from_f64(double x);

  /// The 16 stored bytes: the three magnitude words, lowest first, then the
  /// flags word, each least significant byte first.
  [[nodiscard]] std::array<std::uint8_t, 16> to_bytes() const;
  static Decimal128 from_bytes(const std::uint8_t* bytes);
  /// Whether the flags word is well-formed (no stray bits, scale at most 28).
  static bool flags_valid(std::uint32_t flags);

  [[nodiscard]] u128 magnitude() const {
    return (static_cast<u128>(hi) << 64) | (static_cast<u128>(mid) << 32) | lo;
  }
  [[nodiscard]] std::uint32_t scale() const { return (flags >> 16) & 0xFF; }
  [[nodiscard]] bool negative() const { return (flags & SIGN_BIT) != 0; }
  [[nodiscard]] bool is_zero() const { return lo == 0 && mid == 0 && hi == 0; }

  /// The plain text: no exponent, trailing zeros kept, "-" whenever the sign
  /// bit is set (also "-0"): 123.45, 0.005, 0.00, -1.500.
  [[nodiscard]] std::string fmt_text() const;

  /// Debug form: Decimal128("<32 hex digits of the stored bytes>").
  [[nodiscard]] std::string fmt() const;

  /// The sum, product and quotient; the difference is the sum with the sign
  /// of the second operand flipped.
  [[nodiscard]] static std::expected<Decimal128, DecimalError> add(Decimal128 a, Decimal128 b);
  [[nodiscard]] static std::expected<Decimal128, DecimalError> sub(Decimal128 a, Decimal128 b);
  [[nodiscard]] static std::expected<Decimal128, DecimalError> mul(Decimal128 a, Decimal128 b);
  [[nodiscard]] static std::expected<Decimal128, DecimalError> div(Decimal128 a, Decimal128 b);

  /// The value truncated toward zero; `IntegerRange` outside the target range.
  [[nodiscard]] std::expected<std::int64_t, DecimalError> to_i64() const;
  [[nodiscard]] std::expected<std::int32_t, DecimalError> to_i32() const;

  /// The same stored words (not numeric equality: see `compare_decimal`).
  friend bool operator==(const Decimal128&, const Decimal128&) = default;
};

/// The numeric order of two decimals; zeros are equal whatever their sign and
/// scale, and 1.0 equals 1.00.
std::strong_ordering compare_decimal(const Decimal128& a, const Decimal128& b);

/// Numeric equality as the value equality defines it: same sign and the same
/// value at the larger scale; two zeros are equal; a magnitude that overflows
/// 96 bits when brought to the larger scale makes the values unequal.
bool decimal_value_eq(const Decimal128& a, const Decimal128& b);

/// Powers of ten 10^0 to 10^28.
u128 pow10_u128(std::uint32_t n);

void debug_fmt(support::text::DebugWriter& w, const Decimal128& d);

}  // namespace velmoth_litedb::bson
