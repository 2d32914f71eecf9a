/*
 * Turns a value into text by walking it depth first and appending to one caller-owned string.
 * write_json picks a branch by the value's kind and calls itself for document fields and array
 * elements. Binary payloads go through append_base64 and finite Doubles through double_plain_text,
 * which can also be called alone.
 */
#include <velmoth_litedb/bson/json_text.hpp>

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include <support/meta/overloaded.hpp>

namespace velmoth_litedb::bson {

namespace {

// Base64 with padding: three bytes become four characters of 6 bits each. The bytes 4D 61 6E give
// "TWFu", 4D 61 gives "TWE=" and 4D alone "TQ=="; empty input appends nothing.
void append_base64(const std::vector<std::uint8_t>& bytes, std::string& out) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  // Adding 3 to i, rather than subtracting 3 from the size, keeps the unsigned arithmetic from
  // wrapping when fewer than three bytes are present.
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += ALPHABET[(v >> 18) & 63];
    out += ALPHABET[(v >> 12) & 63];
    out += ALPHABET[(v >> 6) & 63];
    out += ALPHABET[v & 63];
  }
  // The loop leaves 0, 1 or 2 bytes; 0 matches neither branch because no padding is due.
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t v = bytes[i] << 16;
    out += ALPHABET[(v >> 18) & 63];
    out += ALPHABET[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += ALPHABET[(v >> 18) & 63];
    out += ALPHABET[(v >> 12) & 63];
    out += ALPHABET[(v >> 6) & 63];
    out += '=';
  }
}

}  // namespace

std::string double_plain_text(double x) {
  // The longest fixed form of a finite double is below 330 characters.
  char buf[400];
  // No precision is passed, so to_chars picks the fewest digits that read back as x. It writes no
  // terminating zero, hence the end pointer below.
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

// Infinities and NaN become null, as JSON has no number for them. In the format strings a doubled
// brace stands for one literal brace.
void write_json(const BsonValue& value, std::string& out) {
  std::visit(support::meta::Overloaded{
                 [&](const MinValue&) { out += R"({"$minValue":"1"})"; },
                 [&](const Null&) { out += "null"; },
                 [&](const MaxValue&) { out += R"({"$maxValue":"1"})"; },
                 [&](std::int32_t v) { out += fmt::format("{}", v); },
                 [&](std::int64_t v) { out += fmt::format(R"({{"$numberLong":"{}"}})", v); },
                 [&](double v) { out += std::isfinite(v) ? double_plain_text(v) : "null"; },
                 [&](const Decimal128& v) { out += fmt::format(R"({{"$numberLong":"{}"}})", v.fmt_text()); },
                 [&](const std::string& v) {
                   out += '"';
                   out += v;
                   out += '"';
                 },
                 [&](const BsonDocument& v) {
                   out += '{';
                   bool first = true;
                   for (const auto& field : v) {
                     if (!first) out += ',';
                     first = false;
                     out += '"';
                     out += field.name;
                     out += "\":";
                     write_json(field.value, out);
                   }
                   out += '}';
                 },
                 [&](const BsonArray& v) {
                   out += '[';
                   for (std::size_t i = 0; i < v.size(); ++i) {
                     if (i != 0) out += ',';
                     write_json(v[i], out);
                   }
                   out += ']';
                 },
                 [&](const Binary& v) {
                   out += R"({"$binary":")";
                   append_base64(v.bytes, out);
                   out += "\"}";
                 },
                 [&](const ObjectId& v) { out += fmt::format(R"({{"$oid":"{}"}})", v.to_hex()); },
                 [&](const Guid& v) { out += fmt::format(R"({{"$guid":"{}"}})", v.to_hex()); },
                 [&](bool v) { out += v ? "true" : "false"; },
                 [&](const DateTime& v) { out += fmt::format(R"({{"$date":"{}Z"}})", v.fmt()); },
             },
             value.storage());
}

}  // namespace velmoth_litedb::bson
