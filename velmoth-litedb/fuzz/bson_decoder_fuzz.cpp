// Fuzz target for the binary document reader. The first input byte chooses
// how the rest is cut into segments, as documents spread over file pages
// are. A document that reads must keep its size when written again, and
// writing it, reading that back and writing again must give the same bytes;
// the debug and JSON texts and the value order run over what was read.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <velmoth_litedb/bson/encoding.hpp>
#include <velmoth_litedb/bson/json_text.hpp>

using namespace velmoth_litedb;
using namespace velmoth_litedb::bson;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

std::vector<BufferReader::Segment> cut(std::span<const std::uint8_t> bytes, std::uint8_t how) {
  std::vector<BufferReader::Segment> segments;
  const std::size_t step = how == 0 ? bytes.size() + 1 : how;
  for (std::size_t i = 0; i < bytes.size(); i += step) {
    segments.push_back(bytes.subspan(i, std::min(step, bytes.size() - i)));
    if (how % 7 == 3) segments.push_back({});  // empty segments between
  }
  return segments;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t how = data[0];
  // Copy into an exactly sized buffer so that reads past the end are caught.
  const std::vector<std::uint8_t> input(data + 1, data + size);

  BufferReader source(cut(input, how));
  // Half the inputs run under a bound of their own length.
  BoundedReader reader{&source, how & 0x80 ? std::optional<std::size_t>(input.size()) : std::nullopt};
  auto document = BsonReader::read_document(reader);
  if (!document) return 0;

  const std::size_t consumed = source.position();
  check(consumed >= 5 && consumed <= input.size());
  check(encoded_size(*document) == consumed);

  ByteSink first;
  check(BsonWriter::write_document(*document, first).has_value());
  check(first.size() == consumed);
  auto again = decode_document(first);
  check(again.has_value());
  ByteSink second;
  check(BsonWriter::write_document(*again, second).has_value());
  check(first == second);

  const BsonValue value(std::move(*document));
  (void)value.fmt();
  std::string json;
  write_json(value, json);
  const BsonDocument& fields = *value.as_document();
  for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
    auto a = fields.at(i).value.cmp(fields.at(i + 1).value);
    auto b = fields.at(i + 1).value.cmp(fields.at(i).value);
    check(a.has_value() == b.has_value());
    if (a && b) check(*a == (0 <=> *b));
    (void)fields.at(i).value.eq(fields.at(i + 1).value);
  }
  return 0;
}
