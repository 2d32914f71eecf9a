/*
 * Pulls field values straight off the streaming reader, with no document tree in between. Each
 * function peeks at the kind of the next value, then either reads it or passes over it, so after a
 * success the reader stands just behind that value and the caller can go on with the next member.
 * A refusal is therefore a successful result that holds an empty value, while the error side of a
 * result carries a failure of the reader. The three map readers share one loop and differ in the
 * callback that handles a member's value.
 */
#include <velmoth_vpm/version/loose_manifest_values.hpp>

#include <unordered_set>

namespace velmoth_vpm::version {

namespace json = support::json;
using json::Peek;
using json::Reader;
using json::Result;
using json::Status;

namespace {

// Passes over a value that is refused and yields the field's empty value.
template <class T>
Result<T> refuse(Reader& r) {
  // The refusal itself is a success: T{} is the value of the result, and an error comes out only
  // when skipping fails.
  if (Status s = r.skip_value(); !s) return std::unexpected(std::move(s).error());
  return T{};
}

// Passes over what is left of a container after one of its members or
// elements was refused, and yields the field's empty value.
template <class T>
Result<T> refuse_rest(Reader& r) {
  // The refused member or element must already be consumed at this point. Callers return the
  // result without calling end_object or end_array, so skip_rest also has to take the closing
  // bracket.
  if (Status s = r.skip_rest(); !s) return std::unexpected(std::move(s).error());
  return T{};
}

// A failure inside a container entered here.
template <class T>
Result<T> fail_inside(Reader& r, json::Error e) {
  // Used between a successful begin call and the matching end call; failures of peek, begin and
  // end themselves are returned without it.
  return std::unexpected(r.leave_with(std::move(e)));
}

// Reads an object member by member: `on_member(key)` reads one member's value
// (the colon consumed) and answers whether the map is still good; on false
// the rest of the object is passed over and the empty map is the result.
template <class Map, class OnMember>
Result<Map> read_loose_map(Reader& r, OnMember&& on_member) {
  // The callback has three outcomes: an error ends the read, false refuses the map, true goes on.
  // For the header map {"a":"x","b":2,"c":"y"}, "a" is inserted, 2 is skipped and answered with
  // false, "c" is passed over, and the result is an empty map without "a".
  auto kind = r.peek();
  if (!kind) return std::unexpected(std::move(kind).error());
  if (*kind != Peek::Object) return refuse<Map>(r);
  if (Status s = r.begin_object(); !s) return std::unexpected(std::move(s).error());
  Map map;
  for (;;) {
    auto key = r.next_key();
    if (!key) return fail_inside<Map>(r, std::move(key).error());
    if (!*key) break;
    std::string name(**key);
    if (Status s = r.read_colon(); !s) return fail_inside<Map>(r, std::move(s).error());
    Result<bool> good = on_member(map, std::move(name));
    if (!good) return fail_inside<Map>(r, std::move(good).error());
    if (!*good) return refuse_rest<Map>(r);
  }
  if (Status s = r.end_object(); !s) return std::unexpected(std::move(s).error());
  return map;
}

// A member or element that must be a string: its text, or nothing when the
// value is of another kind (which is then passed over).
Result<std::optional<std::string>> string_or_skip(Reader& r) {
  // The outer result fails on a reader error; the inner optional is empty for a value of another
  // kind. In both successful cases the value is consumed, so a caller that then refuses must not
  // skip it again.
  auto kind = r.peek();
  if (!kind) return std::unexpected(std::move(kind).error());
  if (*kind != Peek::String) {
    if (Status s = r.skip_value(); !s) return std::unexpected(std::move(s).error());
    return std::optional<std::string>();
  }
  auto text = r.read_string();
  if (!text) return std::unexpected(std::move(text).error());
  return std::optional<std::string>(std::string(*text));
}

}  // namespace

// true gives a yank without a reason and "" a yank whose reason is empty, so the two stay
// distinct.
Result<YankState> read_loose_yank_state(Reader& r) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(std::move(kind).error());
  if (*kind == Peek::Bool) {
    auto b = r.read_bool();
    if (!b) return std::unexpected(std::move(b).error());
    return *b ? YankState::no_reason() : YankState::not_yanked();
  }
  if (*kind == Peek::String) {
    auto text = r.read_string();
    if (!text) return std::unexpected(std::move(text).error());
    return YankState::reason(std::string(*text));
  }
  return refuse<YankState>(r);
}

Result<std::optional<std::string>> read_loose_optional_text(Reader& r) { return string_or_skip(r); }

Result<std::optional<PartialUnityVersion>> read_loose_unity(Reader& r) {
  auto text = string_or_skip(r);
  if (!text) return std::unexpected(std::move(text).error());
  if (!*text) return std::optional<PartialUnityVersion>();
  // Text that does not parse becomes a success without a version, just like a value that is no
  // string.
  return PartialUnityVersion::parse(**text);
}

Result<std::optional<support::url::Url>> read_loose_url(Reader& r) {
  auto text = string_or_skip(r);
  if (!text) return std::unexpected(std::move(text).error());
  if (!*text) return std::optional<support::url::Url>();
  auto url = support::url::Url::parse(**text);
  // The parse error is dropped. The string is already consumed, so nothing is left to skip.
  if (!url) return std::optional<support::url::Url>();
  return std::optional<support::url::Url>(std::move(*url));
}

Result<std::vector<std::string>> read_loose_text_list(Reader& r) {
  using List = std::vector<std::string>;
  auto kind = r.peek();
  if (!kind) return std::unexpected(std::move(kind).error());
  if (*kind != Peek::Array) return refuse<List>(r);
  if (Status s = r.begin_array(); !s) return std::unexpected(std::move(s).error());
  List list;
  for (;;) {
    auto more = r.next_element();
    if (!more) return fail_inside<List>(r, std::move(more).error());
    if (!*more) break;
    auto text = string_or_skip(r);
    if (!text) return fail_inside<List>(r, std::move(text).error());
    // ["a", 1, "b"] gives an empty list: "a" is already in `list`, but refuse_rest returns a new,
    // empty one.
    if (!*text) return refuse_rest<List>(r);
    list.push_back(std::move(**text));
  }
  if (Status s = r.end_array(); !s) return std::unexpected(std::move(s).error());
  return list;
}

Result<DependencyMap> read_loose_dependency_map(Reader& r) {
  return read_loose_map<DependencyMap>(r, [&](DependencyMap& map, std::string name) -> Result<bool> {
    auto text = string_or_skip(r);
    if (!text) return std::unexpected(std::move(text).error());
    if (!*text) return false;
    auto range = VersionRange::parse(**text);
    // A string that is no range refuses the map just as a non-string does. It has been consumed by
    // string_or_skip, as read_loose_map needs before a false.
    if (!range) return false;
    map.insert(std::move(name), std::move(*range));
    return true;
  });
}

Result<HeaderMap> read_loose_header_map(Reader& r) {
  return read_loose_map<HeaderMap>(r, [&](HeaderMap& map, std::string name) -> Result<bool> {
    auto text = string_or_skip(r);
    if (!text) return std::unexpected(std::move(text).error());
    if (!*text) return false;
    map.insert(std::move(name), std::move(**text));
    return true;
  });
}

Result<LegacyMap> read_loose_legacy_map(Reader& r) {
  return read_loose_map<LegacyMap>(r, [&](LegacyMap& map, std::string name) -> Result<bool> {
    auto kind = r.peek();
    if (!kind) return std::unexpected(std::move(kind).error());
    // Null has to be caught before string_or_skip, which would treat it as a value of the wrong
    // kind and so empty the whole map.
    if (*kind == Peek::Null) {
      if (Status s = r.skip_value(); !s) return std::unexpected(std::move(s).error());
      map.insert_or_assign(std::move(name), std::nullopt);
      return true;
    }
    auto text = string_or_skip(r);
    if (!text) return std::unexpected(std::move(text).error());
    if (!*text) return false;
    map.insert_or_assign(std::move(name), std::move(*text));
    return true;
  });
}

Result<LooseVelmothMeta> LooseVelmothMeta::deserialize(Reader& r) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(std::move(kind).error());
  LooseVelmothMeta meta;

  if (*kind == Peek::Object) {
    if (Status s = r.begin_object(); !s) return std::unexpected(std::move(s).error());
    // Holds every member name seen so far, unknown ones too. The first occurrence counts even when
    // its value was refused: {"yanked":5,"yanked":true} ends as not yanked, because the second
    // value is only skipped.
    std::unordered_set<std::string> met;
    for (;;) {
      auto key = r.next_key();
      if (!key) return fail_inside<LooseVelmothMeta>(r, std::move(key).error());
      if (!*key) break;
      std::string name(**key);
      if (Status s = r.read_colon(); !s) return fail_inside<LooseVelmothMeta>(r, std::move(s).error());
      // Starts out as success; the two field branches touch it only on failure, so one check after
      // the chain covers every branch.
      Status read;
      if (!met.insert(name).second) {
        read = r.skip_value();
      } else if (name == "yanked") {
        auto yanked = read_loose_yank_state(r);
        if (yanked) meta.yanked = std::move(*yanked);
        else read = std::unexpected(std::move(yanked).error());
      } else if (name == "aliases") {
        auto aliases = read_loose_text_list(r);
        if (aliases) meta.aliases = std::move(*aliases);
        else read = std::unexpected(std::move(aliases).error());
      } else {
        read = r.skip_value();
      }
      if (!read) return fail_inside<LooseVelmothMeta>(r, std::move(read).error());
    }
    if (Status s = r.end_object(); !s) return std::unexpected(std::move(s).error());
    return meta;
  }

  if (*kind == Peek::Array) {
    if (Status s = r.begin_array(); !s) return std::unexpected(std::move(s).error());
    // Position decides the field, and a short array leaves the remaining fields at their defaults.
    // A refused element costs only its own field: [true, 7] is yanked with no aliases.
    for (std::size_t i = 0;; ++i) {
      auto more = r.next_element();
      if (!more) return fail_inside<LooseVelmothMeta>(r, std::move(more).error());
      if (!*more) break;
      Status read;
      if (i == 0) {
        auto yanked = read_loose_yank_state(r);
        if (yanked) meta.yanked = std::move(*yanked);
        else read = std::unexpected(std::move(yanked).error());
      } else if (i == 1) {
        auto aliases = read_loose_text_list(r);
        if (aliases) meta.aliases = std::move(*aliases);
        else read = std::unexpected(std::move(aliases).error());
      } else {
        // A third element refuses the whole metadata.
        if (Status s = r.skip_value(); !s) return fail_inside<LooseVelmothMeta>(r, std::move(s).error());
        // The third element was skipped first, so only what follows it is left here. The values
        // already stored in `meta` are dropped: [true, ["a"], 3] gives the default metadata.
        return refuse_rest<LooseVelmothMeta>(r);
      }
      if (!read) return fail_inside<LooseVelmothMeta>(r, std::move(read).error());
    }
    if (Status s = r.end_array(); !s) return std::unexpected(std::move(s).error());
    return meta;
  }

  return refuse<LooseVelmothMeta>(r);
}

}  // namespace velmoth_vpm::version
