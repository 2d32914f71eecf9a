/*
 * Keeps fields in a vector in insertion order and finds them through a separate slot table that
 * stores their positions. Lookups read a short document's fields in turn and probe the table for
 * longer ones, while insertion hashes the name first, because a new field stores that hash. Names
 * holding U+0000 are refused before a field is added. The table must match the vector after a
 * change, so appending places the new position or rebuilds the table, and removal rebuilds it.
 */
#include <velmoth_litedb/bson/document.hpp>

#include <algorithm>

#include <velmoth_litedb/bson/text.hpp>

namespace velmoth_litedb::bson {

namespace {

bool has_null_char(std::string_view name) { return name.find('\0') != std::string_view::npos; }

/// Documents of up to this many fields are looked up by reading their names
/// in turn: cheaper than hashing the name, and the fields are read in order.
constexpr std::size_t WALKED_FIELDS = 16;

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

/// `eq_ignore_case` of a field name and an ASCII name: two ASCII names
/// compare letter by letter, any other name (whose upper case may be longer
/// or shorter) by the full rule.
bool same_name(std::string_view field, std::string_view ascii_name) {
  if (field.size() == ascii_name.size() &&
      std::equal(field.begin(), field.end(), ascii_name.begin(),
                 [](char a, char b) { return ascii_upper(a) == ascii_upper(b); })) {
    return true;
  }
  // Two ASCII names that failed the letter comparison cannot match, so the full rule runs just for
  // a field name with a non-ASCII character.
  return !is_ascii(field) && eq_ignore_case(field, ascii_name);
}

}  // namespace

BsonDocument::BsonDocument() : keys_(next_hash_keys()) {}
BsonDocument::BsonDocument(const BsonDocument& other) = default;
BsonDocument& BsonDocument::operator=(const BsonDocument& other) = default;
BsonDocument::BsonDocument(BsonDocument&& other) noexcept = default;
BsonDocument& BsonDocument::operator=(BsonDocument&& other) noexcept = default;
BsonDocument::~BsonDocument() = default;

std::size_t BsonDocument::size() const { return fields_.size(); }
bool BsonDocument::empty() const { return fields_.empty(); }
BsonDocument::const_iterator BsonDocument::begin() const { return fields_.begin(); }
BsonDocument::const_iterator BsonDocument::end() const { return fields_.end(); }
const DocumentField& BsonDocument::at(std::size_t index) const { return fields_.at(index); }
BsonValue& BsonDocument::value_at(std::size_t index) { return fields_.at(index).value; }

// Stops at the first free slot, which proves the name absent. The table has at least two slots per
// field, so a free one exists and the loop ends. With 8 slots, a hash ending in binary 111 tries
// slots 7, 0, 1 and so on.
std::optional<std::size_t> BsonDocument::find(std::string_view name, std::uint64_t hash) const {
  // Without a table the mask below would wrap to the largest size and the probe would read past
  // the end.
  if (slots_.empty()) return std::nullopt;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint32_t slot = slots_[i];
    if (slot == 0) return std::nullopt;
    const DocumentField& f = fields_[slot - 1];
    if (f.hash == hash && eq_ignore_case(f.name, name)) return slot - 1;
  }
}

std::optional<std::size_t> BsonDocument::lookup(std::string_view name) const {
  if (fields_.empty()) return std::nullopt;
  // The first field of the name, as the probe finds it: among fields of
  // names equal but for case, the earlier one sits earlier on the probe.
  if (fields_.size() <= WALKED_FIELDS && is_ascii(name)) {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (same_name(fields_[i].name, name)) return i;
    }
    return std::nullopt;
  }
  if (fields_.size() == 1) {
    if (eq_ignore_case(fields_[0].name, name)) return 0;
    return std::nullopt;
  }
  return find(name, hash_ignore_case(name, keys_));
}

// Does not look for an equal name; the field must already be in the vector and a slot must be
// free.
void BsonDocument::place(std::size_t index) {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = fields_[index].hash & mask;; i = (i + 1) & mask) {
    if (slots_[i] == 0) {
      slots_[i] = static_cast<std::uint32_t>(index + 1);
      return;
    }
  }
}

// Doubles from 8 until there are two slots per field, so 5 fields get 16. The power of two lets a
// mask stand in for the remainder.
void BsonDocument::rebuild_index() {
  std::size_t capacity = 8;
  while (capacity < fields_.size() * 2) capacity *= 2;
  slots_.assign(capacity, 0);
  for (std::size_t i = 0; i < fields_.size(); ++i) place(i);
}

// The name must be absent and the hash made with this document's keys; neither is checked here.
// The field enters the vector first, since placing reads its hash there. The 1st, 5th and 9th
// appends grow the table to 8, 16 and 32 slots.
std::size_t BsonDocument::append(std::string name, std::uint64_t hash, BsonValue value) {
  fields_.push_back(DocumentField{std::move(name), std::move(value), hash});
  const std::size_t index = fields_.size() - 1;
  if (slots_.size() < fields_.size() * 2) {
    rebuild_index();
  } else {
    place(index);
  }
  return index;
}

std::optional<std::size_t> BsonDocument::get_index_of(std::string_view name) const { return lookup(name); }

// The pointer leads into the field vector, so a later append or removal can leave it dangling.
const BsonValue* BsonDocument::get(std::string_view name) const {
  const auto i = lookup(name);
  return i ? &fields_[*i].value : nullptr;
}

BsonValue* BsonDocument::get_mut(std::string_view name) {
  const auto i = lookup(name);
  return i ? &fields_[*i].value : nullptr;
}

std::expected<InsertedField, NullCharInKey> BsonDocument::insert_full(std::string name, BsonValue value) {
  if (has_null_char(name)) return std::unexpected(NullCharInKey{});
  const std::uint64_t hash = hash_ignore_case(name, keys_);
  if (const auto i = find(name, hash)) {
    // The old value is moved out before the new one takes its place; the name passed in is
    // dropped.
    InsertedField out{*i, std::move(fields_[*i].value)};
    fields_[*i].value = std::move(value);
    return out;
  }
  return InsertedField{append(std::move(name), hash, std::move(value)), std::nullopt};
}

std::optional<BsonValue> BsonDocument::remove(std::string_view name) {
  const auto i = lookup(name);
  if (!i) return std::nullopt;
  BsonValue old = std::move(fields_[*i].value);
  fields_.erase(fields_.begin() + static_cast<std::ptrdiff_t>(*i));
  // Later positions have shifted down by one, and clearing a single slot would cut probe paths
  // that run through it.
  rebuild_index();
  return old;
}

std::expected<DocumentEntry, NullCharInKey> BsonDocument::entry(std::string name) {
  if (has_null_char(name)) return std::unexpected(NullCharInKey{});
  const std::uint64_t hash = hash_ignore_case(name, keys_);
  if (const auto i = find(name, hash)) return DocumentEntry{OccupiedEntry{this, *i}};
  // The entry carries the hash to spare a second hashing. Its insertion does not search again, so
  // the document must not gain this name in between.
  return DocumentEntry{VacantEntry{this, std::move(name), hash}};
}

BsonValue& OccupiedEntry::value() const { return document->value_at(index); }

BsonValue& VacantEntry::insert(BsonValue value) && {
  const std::size_t i = document->append(std::move(name), hash, std::move(value));
  return document->value_at(i);
}

std::expected<void, NullCharInKey> BsonDocument::insert_bool(std::string_view name, bool value) {
  auto r = insert_full(std::string(name), BsonValue(value));
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<void, NullCharInKey> BsonDocument::insert_string(std::string_view name, std::string value) {
  auto r = insert_full(std::string(name), BsonValue(std::move(value)));
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<void, NullCharInKey> BsonDocument::insert_optional_string(std::string_view name,
                                                                        std::optional<std::string> value) {
  auto r = insert_full(std::string(name), value ? BsonValue(std::move(*value)) : BsonValue(Null{}));
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<void, NullCharInKey> BsonDocument::insert_datetime(std::string_view name, DateTime value) {
  auto r = insert_full(std::string(name), BsonValue(value));
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace velmoth_litedb::bson
