/*
 * Gives stored values their order, their equality and their debug text. cmp ranks values of
 * different kinds by kind, except that numbers meet as decimals through compare_numbers; eq is
 * stricter and wants the same kind on both sides. All three dispatch on the value's variant and
 * recurse into arrays, and eq and debug_fmt into documents too. detail::key_before builds on cmp
 * to answer which of two sort keys comes first.
 */
#include <velmoth_litedb/bson/value.hpp>

#include <charconv>
#include <cmath>

#include <support/meta/overloaded.hpp>

#include <velmoth_litedb/bson/text.hpp>

namespace velmoth_litedb::bson {

namespace {

using Ordering = std::strong_ordering;

// type_name indexes this table with the numeric value of a BsonType, so the entries must stand in
// the order of the enumerators.
constexpr std::string_view TYPE_NAMES[] = {"MinValue", "Null",   "Int32",    "Int64",  "Double",
                                           "Decimal",  "String", "Document", "Array",  "Binary",
                                           "ObjectId", "Guid",   "Boolean",  "DateTime", "MaxValue"};

// Gives Doubles a total order, which plain < does not because each comparison with NaN is false.
// For NaN against 1 the test is false <=> true, which is less. 0 and -0 come out equal.
Ordering compare_doubles(double a, double b) {
  const bool an = std::isnan(a);
  const bool bn = std::isnan(b);
  if (an || bn) return bn <=> an;  // NaN below everything, equal to NaN
  if (a < b) return Ordering::less;
  if (a > b) return Ordering::greater;
  return Ordering::equal;
}

// A number as a decimal, or the sign of a Double that has no decimal form.
struct NumberAsDecimal {
  std::optional<Decimal128> decimal;
  // Meaningful only while decimal is empty.
  bool below_zero = false;
};

// Expects one of the four kinds is_number accepts; any other would reach the Double line with a
// null pointer. Only a Double can come back without a decimal.
NumberAsDecimal number_as_decimal(const BsonValue& v) {
  if (const auto* i = v.get_if<std::int32_t>()) return {Decimal128::from_i32(*i)};
  if (const auto* l = v.get_if<std::int64_t>()) return {Decimal128::from_i64(*l)};
  if (const auto* d = v.get_if<Decimal128>()) return {*d};
  const double x = *v.get_if<double>();
  auto converted = Decimal128::from_f64(x);
  if (!converted) return {std::nullopt, x < 0};
  return {*converted};
}

// Numbers of different kinds meet as decimals rather than as Doubles, because a Double cannot hold
// every Int64: 9007199254740993 would turn into 9007199254740992 and compare equal to it.
Ordering compare_numbers(const BsonValue& a, const BsonValue& b) {
  const NumberAsDecimal da = number_as_decimal(a);
  const NumberAsDecimal db = number_as_decimal(b);
  if (!da.decimal && !db.decimal) {
    // Two Doubles never get here (same kind); kept total for safety.
    return compare_doubles(*a.get_if<double>(), *b.get_if<double>());
  }
  // With a decimal on one side only, the sign flag of the other side settles the order. The next
  // line is the mirror image, so swapping the operands reverses the result.
  if (!da.decimal) return da.below_zero ? Ordering::less : Ordering::greater;
  if (!db.decimal) return db.below_zero ? Ordering::greater : Ordering::less;
  return compare_decimal(*da.decimal, *db.decimal);
}

template <std::size_t N>
Ordering compare_bytes(const std::array<std::uint8_t, N>& a, const std::array<std::uint8_t, N>& b) {
  return a <=> b;
}

// Shortest round-trip text; fixed notation between 1e-5 and 1e16, else an
// exponent. Always shows a fraction or an exponent.
std::string double_debug_text(double x) {
  // Non-finite values leave early because the exponent split further down relies on an 'e' in the
  // text, which "inf" does not have.
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  char buf[64];
  const double mag = std::fabs(x);
  // Zero is named separately, since it lies below 1e-5 and would otherwise be shown with an
  // exponent. The limits also keep the fixed form short enough for the buffer.
  const bool fixed = mag == 0 || (mag >= 1e-5 && mag < 1e16);
  auto res = std::to_chars(buf, buf + sizeof buf, x, fixed ? std::chars_format::fixed : std::chars_format::scientific);
  std::string text(buf, res.ptr);
  if (fixed) {
    // Keeps a whole Double apart from an integer: 1 is shown as "1.0".
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
  }
  // "1.5e+20" -> "1.5e20", "1e-07" -> "1e-7"
  const auto e = text.find('e');
  std::string mantissa = text.substr(0, e);
  std::string exponent = text.substr(e + 1);
  bool negative = false;
  // The sign has to come off before leading zeros can be stripped. "-07" sets negative and leaves
  // "07", then "7"; the minus is put back at the end, while a plus is dropped.
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
    negative = exponent[0] == '-';
    exponent.erase(0, 1);
  }
  while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
  return mantissa + "e" + (negative ? "-" : "") + exponent;
}

}  // namespace

// The view points into static storage, so it stays valid. The index is not range-checked: type
// must be a declared kind.
std::string_view type_name(BsonType type) { return TYPE_NAMES[static_cast<std::size_t>(type)]; }

// These are the kinds number_as_decimal can convert; a kind added here needs a branch there as
// well.
bool BsonValue::is_number() const {
  const auto t = type();
  return t == BsonType::Int32 || t == BsonType::Int64 || t == BsonType::Double || t == BsonType::Decimal;
}

// Different kinds are ranked by the enumerators' numeric values, so changing that order changes
// how mixed values sort. Int32 2 against Double 2.5 is the exception and compares by amount. Two
// documents have no order and give CompareError, yet a document against another kind still gets a
// rank.
std::expected<std::strong_ordering, CompareError> BsonValue::cmp(const BsonValue& other) const {
  const BsonType ta = type();
  const BsonType tb = other.type();
  if (ta != tb) {
    if (is_number() && other.is_number()) return compare_numbers(*this, other);
    return static_cast<int>(ta) <=> static_cast<int>(tb);
  }
  // The kinds are equal from here on, so each std::get below finds its alternative and cannot
  // throw.
  const auto& b = other.storage_;
  return std::visit(
      support::meta::Overloaded{
          [](const MinValue&) -> std::expected<Ordering, CompareError> { return Ordering::equal; },
          [](const Null&) -> std::expected<Ordering, CompareError> { return Ordering::equal; },
          [](const MaxValue&) -> std::expected<Ordering, CompareError> { return Ordering::equal; },
          [&](std::int32_t v) -> std::expected<Ordering, CompareError> { return v <=> std::get<std::int32_t>(b); },
          [&](std::int64_t v) -> std::expected<Ordering, CompareError> { return v <=> std::get<std::int64_t>(b); },
          [&](double v) -> std::expected<Ordering, CompareError> { return compare_doubles(v, std::get<double>(b)); },
          [&](const Decimal128& v) -> std::expected<Ordering, CompareError> {
            return compare_decimal(v, std::get<Decimal128>(b));
          },
          [&](const std::string& v) -> std::expected<Ordering, CompareError> {
            return compare_utf16(v, std::get<std::string>(b));
          },
          [](const BsonDocument&) -> std::expected<Ordering, CompareError> { return std::unexpected(CompareError{}); },
          [&](const BsonArray& v) -> std::expected<Ordering, CompareError> {
            const auto& w = std::get<BsonArray>(b);
            const std::size_t n = std::min(v.size(), w.size());
            // The first pair that differs or fails decides, and later elements are not looked at:
            // [1, {}] against [2, {}] is less, while [1, {}] against [1, {}] reaches the documents
            // and fails.
            for (std::size_t i = 0; i < n; ++i) {
              auto c = v[i].cmp(w[i]);
              if (!c || *c != Ordering::equal) return c;
            }
            // With an equal common part the shorter array comes first, so [1] is before [1, 2].
            return v.size() <=> w.size();
          },
          [&](const Binary& v) -> std::expected<Ordering, CompareError> {
            // Content goes before length: the single byte 02 ranks above 01 05.
            const auto& w = std::get<Binary>(b).bytes;
            return std::lexicographical_compare_three_way(v.bytes.begin(), v.bytes.end(), w.begin(), w.end());
          },
          [&](const ObjectId& v) -> std::expected<Ordering, CompareError> {
            return compare_bytes(v.bytes, std::get<ObjectId>(b).bytes);
          },
          [&](const Guid& v) -> std::expected<Ordering, CompareError> {
            return compare_bytes(v.bytes, std::get<Guid>(b).bytes);
          },
          [&](bool v) -> std::expected<Ordering, CompareError> { return v <=> std::get<bool>(b); },
          [&](const DateTime& v) -> std::expected<Ordering, CompareError> {
            return v.ticks <=> std::get<DateTime>(b).ticks;
          },
      },
      storage_);
}

// Kinds are never converted, so Int32 1 and Int64 1 are unequal here although cmp ranks them
// equal. Doubles follow ==, which makes NaN unequal even to NaN. Unlike cmp this cannot fail, so
// it is the way to test two documents.
bool BsonValue::eq(const BsonValue& other) const {
  if (type() != other.type()) return false;
  const auto& b = other.storage_;
  return std::visit(support::meta::Overloaded{
                        [](const MinValue&) { return true; },
                        [](const Null&) { return true; },
                        [](const MaxValue&) { return true; },
                        [&](std::int32_t v) { return v == std::get<std::int32_t>(b); },
                        [&](std::int64_t v) { return v == std::get<std::int64_t>(b); },
                        [&](double v) { return v == std::get<double>(b); },
                        [&](const Decimal128& v) { return decimal_value_eq(v, std::get<Decimal128>(b)); },
                        [&](const std::string& v) { return v == std::get<std::string>(b); },
                        [&](const BsonDocument& v) {
                          // Fields are looked up by name, so their order does not matter: {a: 1,
                          // b: 2} equals {b: 2, a: 1}. The size check comes first because the loop
                          // would not notice extra fields in w.
                          const auto& w = std::get<BsonDocument>(b);
                          if (v.size() != w.size()) return false;
                          for (const auto& field : v) {
                            const BsonValue* there = w.get(field.name);
                            if (there == nullptr || !field.value.eq(*there)) return false;
                          }
                          return true;
                        },
                        [&](const BsonArray& v) {
                          const auto& w = std::get<BsonArray>(b);
                          if (v.size() != w.size()) return false;
                          for (std::size_t i = 0; i < v.size(); ++i) {
                            if (!v[i].eq(w[i])) return false;
                          }
                          return true;
                        },
                        [&](const Binary& v) { return v.bytes == std::get<Binary>(b).bytes; },
                        [&](const ObjectId& v) { return v.bytes == std::get<ObjectId>(b).bytes; },
                        [&](const Guid& v) { return v.bytes == std::get<Guid>(b).bytes; },
                        [&](bool v) { return v == std::get<bool>(b); },
                        [&](const DateTime& v) { return v.ticks == std::get<DateTime>(b).ticks; },
                    },
                    storage_);
}

std::string BsonValue::fmt() const { return support::text::debug_string(*this); }

// This and the two functions below each build their value on first call, once even with several
// threads, and return the same object from then on. Callers can hold the reference without owning
// a value.
const BsonValue& null_value() {
  static const BsonValue v{Null{}};
  return v;
}
const BsonValue& true_value() {
  static const BsonValue v{true};
  return v;
}
const BsonValue& false_value() {
  static const BsonValue v{false};
  return v;
}

void debug_fmt(support::text::DebugWriter& w, const Binary& b) {
  support::text::DebugStruct(w, "Binary").field("bytes", b.bytes).finish();
}

void debug_fmt(support::text::DebugWriter& w, const BsonValue& v) {
  const std::string_view name = type_name(v.type());
  // Wraps what body writes as name(...), for example Int32(7). It takes a callable, not finished
  // text, because nested documents and arrays write straight to w and must do so between the
  // parentheses.
  auto payload = [&](auto&& body) {
    w.write(name);
    w.write("(");
    body();
    w.write(")");
  };
  std::visit(support::meta::Overloaded{
                 [&](const MinValue&) { w.write(name); },
                 [&](const Null&) { w.write(name); },
                 [&](const MaxValue&) { w.write(name); },
                 [&](std::int32_t x) { payload([&] { w.write(fmt::format("{}", x)); }); },
                 [&](std::int64_t x) { payload([&] { w.write(fmt::format("{}", x)); }); },
                 [&](double x) { payload([&] { w.write(double_debug_text(x)); }); },
                 [&](const Decimal128& x) { payload([&] { w.write(x.fmt()); }); },
                 [&](const std::string& x) { payload([&] { w.write_quoted(x); }); },
                 [&](const BsonDocument& x) {
                   payload([&] {
                     // The map has to be finished inside the payload, before the closing
                     // parenthesis is written.
                     support::text::DebugMap m(w);
                     for (const auto& field : x) m.entry(std::string_view(field.name), field.value);
                     m.finish();
                   });
                 },
                 [&](const BsonArray& x) { payload([&] { support::text::DebugList(w).entries(x).finish(); }); },
                 [&](const Binary& x) { payload([&] { debug_fmt(w, x); }); },
                 [&](const ObjectId& x) { payload([&] { w.write(x.fmt()); }); },
                 [&](const Guid& x) { payload([&] { w.write(x.fmt()); }); },
                 [&](bool x) { payload([&] { w.write(x ? "true" : "false"); }); },
                 [&](const DateTime& x) { payload([&] { w.write(x.fmt()); }); },
             },
             v.storage());
}

namespace detail {

// Whether a sorts strictly before b in the given direction. Two strings take a shortcut that gives
// the same answer as cmp without going through its error-carrying result. Everything else uses
// cmp, so two document keys, or arrays whose comparison reaches two documents, return its error.
std::expected<bool, CompareError> key_before(const BsonValue& a, const BsonValue& b, SortOrder order) {
  std::strong_ordering c = std::strong_ordering::equal;
  const auto* sa = a.as_string();
  const auto* sb = b.as_string();
  if (sa != nullptr && sb != nullptr) {
    c = compare_utf16(*sa, *sb);
  } else {
    auto r = a.cmp(b);
    if (!r) return std::unexpected(r.error());
    c = *r;
  }
  // Descending tests for greater instead of negating less. Equal keys therefore give false in both
  // directions, as a strict ordering requires; with a negation two equal keys would each claim to
  // come before the other.
  return order == SortOrder::Ascending ? c == std::strong_ordering::less : c == std::strong_ordering::greater;
}

}  // namespace detail

}  // namespace velmoth_litedb::bson
