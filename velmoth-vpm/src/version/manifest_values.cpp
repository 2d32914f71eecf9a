/*
 * Turns already parsed JSON values into manifest field values, strictly: a value of an unfit kind
 * or form ends the read with a DeserializeError that tells what was found or went wrong. Objects
 * are walked through for_each_sorted, so the order of insertion and the choice of the failure to
 * report follow the member names and not the text. ManifestMemo keeps parsed results so that a
 * text met again need not be parsed again. It answers null for a text that does not parse and
 * leaves the error message to its caller.
 */
#include <velmoth_vpm/version/manifest_values.hpp>

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include <support/json/error.hpp>
#include <support/json/value_reader.hpp>
#include <support/text/white_space.hpp>

namespace velmoth_vpm::version {

namespace json = support::json;

namespace {

// Calls `read` with each member of `object` in ascending byte order of the
// names, up to the first failure. Names are unique within an object, so the
// order is total; the member list of a small object is sorted on the stack.
template <class Read>
std::optional<DeserializeError> for_each_sorted(const json::Object& object, Read&& read) {
  // Up to 16 members are ordered in the stack array; from 17 on the vector supplies the storage.
  // Only pointers are sorted, so the object itself stays as it is.
  constexpr std::size_t kOnStack = 16;
  std::array<const json::Member*, kOnStack> on_stack;
  std::vector<const json::Member*> on_heap;
  const json::Member** order = on_stack.data();
  if (object.size() > kOnStack) {
    on_heap.resize(object.size());
    order = on_heap.data();
  }
  std::size_t n = 0;
  for (const auto& m : object) order[n++] = &m;
  if (n > 1) {
    std::sort(order, order + n, [](const json::Member* a, const json::Member* b) { return a->key < b->key; });
  }
  for (std::size_t i = 0; i < n; ++i) {
    // Stopping here makes the reported failure independent of the order in the text: in
    // {"b":1,"a":2}, with both values unfit, the failure of "a" is returned.
    if (auto failure = read(*order[i])) return failure;
  }
  return std::nullopt;
}

}  // namespace

// Asks for the same capitalised style as from_json, so that messages built here match those passed
// on from a JSON error.
std::string describe_unexpected(const json::Value& value) {
  return json::unexpected_of(value).describe(json::MessageStyle::Capitalised);
}

DeserializeError DeserializeError::invalid_type(const json::Value& found, std::string_view expected) {
  return {DeserializeErrorKind::InvalidType,
          fmt::format("Invalid type {}. Expected {}", describe_unexpected(found), expected)};
}

DeserializeError DeserializeError::invalid_value(const json::Value& found, std::string_view expected) {
  return {DeserializeErrorKind::InvalidValue,
          fmt::format("Invalid value {}. Expected {}", describe_unexpected(found), expected)};
}

DeserializeError DeserializeError::invalid_length(std::size_t length, std::string_view expected) {
  return {DeserializeErrorKind::InvalidLength, fmt::format("Invalid length {}. Expected {}", length, expected)};
}

DeserializeError DeserializeError::missing_field(std::string_view key) {
  return {DeserializeErrorKind::MissingField, fmt::format("Missing field {}", key)};
}

DeserializeError DeserializeError::duplicate_field(std::string_view key) {
  return {DeserializeErrorKind::DuplicateField, fmt::format("Duplicate field {}", key)};
}

DeserializeError DeserializeError::custom(std::string message) {
  return {DeserializeErrorKind::Custom, std::move(message)};
}

DeserializeError DeserializeError::from_json(const json::Error& error) {
  // Codes without a counterpart in the switch stay Custom; their message is still carried over.
  DeserializeErrorKind kind = DeserializeErrorKind::Custom;
  switch (error.code()) {
    case json::ErrorCode::InvalidType: kind = DeserializeErrorKind::InvalidType; break;
    case json::ErrorCode::InvalidValue: kind = DeserializeErrorKind::InvalidValue; break;
    case json::ErrorCode::InvalidLength: kind = DeserializeErrorKind::InvalidLength; break;
    case json::ErrorCode::MissingField: kind = DeserializeErrorKind::MissingField; break;
    case json::ErrorCode::DuplicateField: kind = DeserializeErrorKind::DuplicateField; break;
    default: break;
  }
  return {kind, error.message(json::MessageStyle::Capitalised)};
}

// ---- texts and lists ----

ReadResult<std::string> deserialize_text(const json::Value& value) {
  if (const auto* s = value.if_string()) return std::string(s->view());
  return std::unexpected(DeserializeError::invalid_type(value, "a string"));
}

ReadResult<std::optional<std::string>> deserialize_optional_text(const json::Value& value) {
  // Null counts as not given and is a success here, while deserialize_text refuses it.
  if (value.is_null()) return std::optional<std::string>();
  if (const auto* s = value.if_string()) return std::optional<std::string>(std::in_place, s->view());
  return std::unexpected(DeserializeError::invalid_type(value, "a string"));
}

ReadResult<std::vector<std::string>> deserialize_text_list(const json::Value& value) {
  const auto* array = value.if_array();
  if (array == nullptr) return std::unexpected(DeserializeError::invalid_type(value, "a sequence"));
  std::vector<std::string> list;
  list.reserve(array->size());
  for (const auto& element : *array) {
    const auto* text = element.if_string();
    // The message describes the offending element, not the array, and the texts gathered so far
    // are discarded.
    if (text == nullptr) return std::unexpected(DeserializeError::invalid_type(element, "a string"));
    list.emplace_back(text->view());
  }
  return list;
}

// ---- maps ----

ReadResult<HeaderMap> deserialize_header_map(const json::Value& value) {
  const auto* object = value.if_object();
  if (object == nullptr) return std::unexpected(DeserializeError::invalid_type(value, "a map"));
  HeaderMap map;
  map.reserve(object->size());
  auto failure = for_each_sorted(*object, [&](const json::Member& member) -> std::optional<DeserializeError> {
    const auto* text = member.value.if_string();
    if (text == nullptr) return DeserializeError::invalid_type(member.value, "a string");
    map.insert(std::string(member.key.view()), std::string(text->view()));
    return std::nullopt;
  });
  if (failure) return std::unexpected(std::move(*failure));
  return map;
}

ReadResult<LegacyMap> deserialize_legacy_map(const json::Value& value) {
  const auto* object = value.if_object();
  if (object == nullptr) return std::unexpected(DeserializeError::invalid_type(value, "a map"));
  LegacyMap map;
  map.reserve(object->size());
  auto failure = for_each_sorted(*object, [&](const json::Member& member) -> std::optional<DeserializeError> {
    // A null value gives an entry without a GUID, so the folder or file name is kept; a value that
    // is neither null nor a string fails the whole map.
    auto guid = deserialize_optional_text(member.value);
    if (!guid) return std::move(guid.error());
    map.insert_or_assign(std::string(member.key.view()), std::move(*guid));
    return std::nullopt;
  });
  if (failure) return std::unexpected(std::move(*failure));
  return map;
}

ReadResult<DependencyMap> deserialize_dependency_map(const json::Value& value, ManifestMemo* memo) {
  const auto* object = value.if_object();
  if (object == nullptr) return std::unexpected(DeserializeError::invalid_type(value, "a map"));
  DependencyMap map;
  map.reserve(object->size());
  auto failure = for_each_sorted(*object, [&](const json::Member& member) -> std::optional<DeserializeError> {
    if (memo != nullptr) {
      if (const auto* text = member.value.if_string()) {
        // A null answer means the text is no range. It is not reported here: control falls through
        // to VersionRange::deserialize, which handles the value again and supplies the error.
        if (const VersionRange* known = memo->range(*text)) {
          // The range is copied because the memo keeps its own entry for later lookups.
          map.insert(std::string(member.key.view()), *known);
          return std::nullopt;
        }
      }
    }
    // Without a memo, and for the message of a value that is no range.
    auto range = VersionRange::deserialize(member.value);
    if (!range) return DeserializeError::from_json(range.error());
    map.insert(std::string(member.key.view()), std::move(*range));
    return std::nullopt;
  });
  if (failure) return std::unexpected(std::move(*failure));
  return map;
}

// ---- URLs ----

ReadResult<support::url::Url> deserialize_url(const json::Value& value) {
  const auto* text = value.if_string();
  // Null is refused like any other non-string, so a caller with an optional URL has to deal with
  // null itself.
  if (text == nullptr) {
    return std::unexpected(DeserializeError::invalid_type(value, "a string representing an URL"));
  }
  auto url = support::url::Url::parse(*text);
  if (!url) {
    return std::unexpected(DeserializeError::custom(
        fmt::format("{}: {}", support::url::to_string(url.error()), json::quote(*text))));
  }
  return std::move(*url);
}

namespace {

ReadResult<std::optional<support::url::Url>> read_link_url(std::string_view written) {
  // A text that starts with a printable ASCII byte other than the space is
  // not blank; only others need the Unicode trim.
  const bool plainly_not_blank = !written.empty() && written.front() > ' ' && written.front() < 0x7F;
  // The quick test holds whether char is signed or not: a non-ASCII byte is either negative, and
  // so not above the space, or at least 0x80, and so not below 0x7F. Such a text goes to the full
  // trim. The trim only decides whether the text is blank; the parser gets the text as written,
  // with any surrounding white space.
  if (!plainly_not_blank && support::text::trim_white_space(written).empty()) {
    return std::optional<support::url::Url>();
  }
  auto url = support::url::Url::parse(written);
  if (!url) return std::unexpected(DeserializeError::custom(std::string(support::url::to_string(url.error()))));
  return std::optional<support::url::Url>(std::move(*url));
}

}  // namespace

ReadResult<std::optional<support::url::Url>> deserialize_link_url(const json::Value& value) {
  const auto* text = value.if_string();
  if (text == nullptr) return std::unexpected(DeserializeError::invalid_type(value, "a string"));
  return read_link_url(*text);
}

// ---- the memo ----

namespace {

// A quick hash for short texts: eight bytes at a time, multiplied and folded.
std::uint64_t text_hash(std::string_view text) {
  // The length is part of the seed because the last partial word is padded with zero bytes: "a"
  // and "a" followed by a zero byte fill the same word but start from different seeds.
  std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ text.size();
  const char* p = text.data();
  std::size_t n = text.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word;
    // memcpy reads the word without needing aligned text. The result depends on the byte order of
    // the machine, so the hash is fit for use in memory, not for storing.
    std::memcpy(&word, p, 8);
    h = (h ^ word) * 0xFF51AFD7ED558CCDULL;
    h ^= h >> 32;
  }
  if (n > 0) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, n);
    h = (h ^ word) * 0xC4CEB9FE1A85EC53ULL;
  }
  return h ^ (h >> 29);
}

}  // namespace

// An open-addressing table over `ranges_`: a slot holds an entry's position plus one, and 0 marks
// a free slot. The table size starts at 16 and doubles, so it is a power of two and `& mask` can
// replace the remainder.
const VersionRange* ManifestMemo::range(std::string_view text) {
  const std::uint64_t hash = text_hash(text);
  // With no slots yet the subtraction wraps around, and `at` is meaningless. It is not used then:
  // the probe is skipped, and the first entry takes the rebuild branch below because 1 * 2 > 0.
  std::size_t mask = range_slots_.size() - 1;
  std::size_t at = hash & mask;
  if (!range_slots_.empty()) {
    // The probe ends because at least half the slots are free. On a miss, `at` is left on the free
    // slot where the new entry belongs.
    for (; range_slots_[at] != 0; at = (at + 1) & mask) {
      const RangeEntry& e = ranges_[range_slots_[at] - 1];
      // Different texts can share a hash, so the text has the last word; comparing hashes first
      // avoids most text comparisons.
      if (e.hash == hash && e.text == text) return &e.range;
    }
  }
  auto range = VersionRange::parse(text);
  // Failures are not remembered: the same bad text is parsed again on its next lookup.
  if (!range) return nullptr;
  ranges_.push_back(RangeEntry{hash, std::string(text), std::move(*range)});
  // The new entry is already in `ranges_`, so it counts here and the rebuild indexes it with the
  // others. The ninth range gives 18 > 16 and moves the table to 32 slots, where `at` from the old
  // table no longer applies.
  if (ranges_.size() * 2 > range_slots_.size()) {
    // At most half the slots in use: rebuild the index at twice the size.
    range_slots_.assign(std::max<std::size_t>(16, range_slots_.size() * 2), 0);
    mask = range_slots_.size() - 1;
    for (std::size_t e = 0; e < ranges_.size(); ++e) {
      std::size_t i = ranges_[e].hash & mask;
      while (range_slots_[i] != 0) i = (i + 1) & mask;
      range_slots_[i] = static_cast<std::uint32_t>(e + 1);
    }
  } else {
    range_slots_[at] = static_cast<std::uint32_t>(ranges_.size());
  }
  return &ranges_.back().range;
}

namespace {

// Reads the plain "major.minor.patch" (no prerelease, no build metadata)
// into `out`'s numbers, answering false for any other text, which is then
// left to the full parser. Only numbers of up to 18 digits without a
// leading zero are taken, so none can exceed the largest segment.
bool read_plain_version(std::string_view text, Version& out) {
  // A long run of digits may wrap these unsigned numbers, which is harmless: such a run has more
  // than 18 digits and is refused before `out` is written.
  std::uint64_t numbers[3] = {0, 0, 0};
  std::size_t i = 0;
  for (std::size_t part = 0; part < 3; ++part) {
    if (part > 0) {
      if (i == text.size() || text[i] != '.') return false;
      ++i;
    }
    const std::size_t begin = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') numbers[part] = numbers[part] * 10 + (text[i++] - '0');
    const std::size_t digits = i - begin;
    // "0.1.0" passes, since a lone 0 is one digit, while "1.02.3" and "1..3" are left to the full
    // parser.
    if (digits == 0 || digits > 18 || (digits > 1 && text[begin] == '0')) return false;
  }
  if (i != text.size()) return false;
  out.major = numbers[0];
  out.minor = numbers[1];
  out.patch = numbers[2];
  // `out` may still hold an earlier version. Without these resets, reading "1.2.4" after
  // "1.2.3-beta" would keep the old prerelease.
  out.pre = Prerelease();
  out.build = BuildMetadata();
  return true;
}

}  // namespace

// Remembers one version only. The returned pointer leads to that single slot, so a later call with
// another text overwrites or clears what it points to.
const Version* ManifestMemo::version(std::string_view text) {
  if (version_ && text == version_text_) return &*version_;
  if (!version_) version_.emplace();
  if (!read_plain_version(text, *version_)) {
    auto parsed = Version::parse(text);
    if (!parsed) {
      // Clearing the slot also disables `version_text_`, which keeps its old text but is compared
      // only while `version_` is set.
      version_.reset();
      return nullptr;
    }
    *version_ = std::move(*parsed);
  }
  version_text_.assign(text);
  return &*version_;
}

const PartialUnityVersion* ManifestMemo::unity(std::string_view text) {
  // Also a single slot, but a text that does not parse leaves the earlier entry in place, because
  // nothing is assigned before the parse has succeeded.
  if (!unity_ || text != unity_text_) {
    auto parsed = PartialUnityVersion::parse(text);
    if (!parsed) return nullptr;
    unity_text_.assign(text);
    unity_ = *parsed;
  }
  return &*unity_;
}

// Two kinds of nothing: a null pointer means the text is no usable URL, while a pointer to an
// empty optional means the text was blank. Blank texts are remembered like real links.
const std::optional<support::url::Url>* ManifestMemo::link_url(std::string_view text) {
  for (auto& entry : links_) {
    if (entry && entry->text == text) return &entry->url;
  }
  auto url = read_link_url(text);
  if (!url) return nullptr;
  // Slots are filled in turn, and the oldest entry is replaced once all are taken, even if it was
  // looked up recently. A pointer handed out earlier is no longer valid when its slot is refilled.
  auto& slot = links_[next_link_];
  next_link_ = (next_link_ + 1) % links_.size();
  slot.emplace(LinkEntry{std::string(text), std::move(*url)});
  return &slot->url;
}

// ---- family metadata ----

ReadResult<YankState> YankState::deserialize(const json::Value& value) {
  // The condition tests whether the value is a boolean at all, and *b is its value, so false gives
  // not_yanked and does not fall through to the error.
  if (auto b = value.as_bool()) return *b ? no_reason() : not_yanked();
  if (const auto* s = value.if_string()) return reason(std::string(s->view()));
  return std::unexpected(DeserializeError::invalid_type(value, "a boolean or a string"));
}

ReadResult<VelmothMeta> VelmothMeta::deserialize(const json::Value& value) {
  VelmothMeta meta;
  if (const auto* object = value.if_object()) {
    // Names other than these two are passed over without an error. In sorted order "aliases" comes
    // before "yanked", so its failure is the one reported when both are bad.
    auto failure = for_each_sorted(*object, [&](const json::Member& member) -> std::optional<DeserializeError> {
      if (member.key == "yanked") {
        auto yanked = YankState::deserialize(member.value);
        if (!yanked) return std::move(yanked.error());
        meta.yanked = std::move(*yanked);
      } else if (member.key == "aliases") {
        auto aliases = deserialize_text_list(member.value);
        if (!aliases) return std::move(aliases.error());
        meta.aliases = std::move(*aliases);
      }
      return std::nullopt;
    });
    if (failure) return std::unexpected(std::move(*failure));
    return meta;
  }
  // Elements are taken by position: [] gives the defaults and [true] a yank without aliases.
  // Elements after the second are ignored, whereas LooseVelmothMeta refuses such an array.
  if (const auto* array = value.if_array()) {
    if (array->size() >= 1) {
      auto yanked = YankState::deserialize((*array)[0]);
      if (!yanked) return std::unexpected(std::move(yanked.error()));
      meta.yanked = std::move(*yanked);
    }
    if (array->size() >= 2) {
      auto aliases = deserialize_text_list((*array)[1]);
      if (!aliases) return std::unexpected(std::move(aliases.error()));
      meta.aliases = std::move(*aliases);
    }
    return meta;
  }
  return std::unexpected(DeserializeError::invalid_type(value, "struct VelmothMeta"));
}

}  // namespace velmoth_vpm::version
