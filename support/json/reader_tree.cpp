// The reader's containers: entering and leaving objects and arrays, the
// separators between their items, and reading or skipping whole values
// without recursion; then the helpers for records, lists and unit variants
// built on them, and `parse`.

#include <support/json/reader.hpp>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include <support/collections/insertion_ordered_map.hpp>
#include <support/json/arena.hpp>

#include "reader_internal.hpp"

namespace support::json {

using reader_detail::is_digit;
using reader_detail::is_ws;

// ----------------------------------------------------------------- containers

void Reader::push_frame(bool is_object) {
  Frame& f = frames_.emplace_back();
  f.is_object = is_object;
}

Status Reader::enter(bool is_object) {
  // Tested before the bracket is consumed, so the error names the bracket and no frame is left
  // behind. With a limit of 128, a container is refused when depth() is already 127.
  if (depth() + 1 >= nesting_limit_) return std::unexpected(peek_error(ErrorCode::RecursionLimitExceeded));
  ++pos_;
  push_frame(is_object);
  return {};
}

Status Reader::begin_object(std::string_view expected) {
  auto c = peek_byte();
  if (!c) return std::unexpected(peek_error(ErrorCode::EofWhileParsingValue));
  // The frame is pushed only when the bracket matches. After a failure here there is nothing to
  // leave, and calling leave_with would close the container around it.
  if (*c != '{') return std::unexpected(invalid_type(expected));
  return enter(true);
}

Status Reader::begin_array(std::string_view expected) {
  auto c = peek_byte();
  if (!c) return std::unexpected(peek_error(ErrorCode::EofWhileParsingValue));
  if (*c != '[') return std::unexpected(invalid_type(expected));
  return enter(false);
}

Result<std::optional<std::string_view>> Reader::next_key() {
  Frame& f = frames_.back();
  // While the key is being read its name isn't known, so an error from here on has an unknown step
  // in its path. The state becomes None at the closing brace, and Key once the name is held.
  f.state = FrameState::Unknown;
  auto c = peek_byte();
  if (!c) return std::unexpected(peek_error(ErrorCode::EofWhileParsingObject));
  // The brace is left unread for end_object or walk to consume, so calling this again at the same
  // place gives the same answer.
  if (*c == '}') {
    f.state = FrameState::None;
    return std::optional<std::string_view>{};
  }
  std::optional<unsigned char> k;
  // A comma is taken only after a first member. In "{,", it goes on as the start of a key and
  // fails as KeyMustBeAString.
  if (*c == ',' && !f.first) {
    ++pos_;
    k = peek_byte();
  } else if (f.first) {
    f.first = false;
    k = c;
  } else {
    return std::unexpected(peek_error(ErrorCode::ExpectedObjectCommaOrEnd));
  }
  if (!k) return std::unexpected(peek_error(ErrorCode::EofWhileParsingValue));
  if (*k == '}') return std::unexpected(peek_error(ErrorCode::TrailingComma));
  if (*k != '"') return std::unexpected(peek_error(ErrorCode::KeyMustBeAString));
  ++pos_;
  std::string_view key;
  if (Status s = scan_string<true>(key); !s) return std::unexpected(std::move(s).error());
  if (key.data() >= input_.data() && key.data() < input_.data() + input_.size()) {
    f.key_view = key;
    f.key_owned = false;
  } else {
    f.key_storage.assign(key);
    f.key_owned = true;
  }
  f.state = FrameState::Key;
  f.value_at = std::string_view::npos;  // until the colon
  return std::optional<std::string_view>{f.key()};
}

Status Reader::read_colon() {
  auto c = peek_byte();
  if (!c) return std::unexpected(peek_error(ErrorCode::EofWhileParsingObject));
  if (*c != ':') return std::unexpected(peek_error(ErrorCode::ExpectedColon));
  ++pos_;
  // Noted for skip_rest, which compares it with pos_ to learn whether the value has been started.
  frames_.back().value_at = pos_;
  return {};
}

Status Reader::end_object() {
  auto c = peek_byte();
  Status result;
  // The frame is popped on failure as well, so the caller must not pass that error to leave_with
  // for the same container. The path is taken before the pop, while the frame is still there.
  if (c == '}') {
    ++pos_;
  } else {
    ErrorCode code = c == ',' ? ErrorCode::TrailingComma
                     : c      ? ErrorCode::TrailingCharacters
                              : ErrorCode::EofWhileParsingObject;
    result = std::unexpected(Error::syntax(code, peek_position()).set_path(container_path()));
  }
  frames_.pop_back();
  return result;
}

Result<bool> Reader::next_element() {
  Frame& f = frames_.back();
  // Errors about the separators concern the array, so no index step is in the path until an
  // element is known to follow.
  f.state = FrameState::None;
  auto c = peek_byte();
  if (!c) return std::unexpected(peek_error(ErrorCode::EofWhileParsingList));
  // As with next_key, the closing bracket is left for end_array or walk to consume.
  if (*c == ']') return false;
  if (f.first) {
    f.first = false;
  } else if (*c == ',') {
    ++pos_;
    auto k = peek_byte();
    if (k == ']') return std::unexpected(peek_error(ErrorCode::TrailingComma));
    if (!k) return std::unexpected(peek_error(ErrorCode::EofWhileParsingValue));
  } else {
    return std::unexpected(peek_error(ErrorCode::ExpectedListCommaOrEnd));
  }
  f.state = FrameState::Index;
  // The count gives the index before it is raised, so the first element has index 0. The place is
  // noted so that skip_rest can tell whether the element has been read.
  f.index = f.count++;
  f.value_at = pos_;
  return true;
}

Status Reader::end_array() {
  auto c = peek_byte();
  Status result;
  if (c == ']') {
    ++pos_;
  } else if (c == ',') {
    // The comma is consumed to see what follows: "[1,]" is a trailing comma, while "[1,2]" closed
    // after one element has characters left over. The frame is popped in either case.
    ++pos_;
    auto k = peek_byte();
    ErrorCode code = k == ']' ? ErrorCode::TrailingComma : ErrorCode::TrailingCharacters;
    result = std::unexpected(Error::syntax(code, peek_position()).set_path(container_path()));
  } else if (c) {
    result = std::unexpected(Error::syntax(ErrorCode::TrailingCharacters, peek_position()).set_path(container_path()));
  } else {
    result = std::unexpected(Error::syntax(ErrorCode::EofWhileParsingList, peek_position()).set_path(container_path()));
  }
  frames_.pop_back();
  return result;
}

Error Reader::leave_with(Error error) {
  if (frames_.empty()) return error;
  return leave_with(std::move(error), frames_.size() - 1);
}

Error Reader::leave_with(Error error, std::size_t keep) {
  if (frames_.size() <= keep) return error;
  // The path must be taken before frames are popped, as their steps would be lost. A path set
  // deeper down, or one shortened to the container, is kept.
  if (!error.has_path()) error.set_path(path());
  while (frames_.size() > keep + 1) frames_.pop_back();
  // An error that already has a position stays there. For the others the closing bracket is
  // consumed if it comes next, so that the position lies after the container. `keep` is the number
  // of frames that remain: with three open and keep at 1, one goes in the loop and the last one
  // below.
  if (!error.has_position()) {
    const bool is_object = frames_.back().is_object;
    auto c = peek_byte();
    if (is_object) {
      if (c == '}') ++pos_;
    } else if (c == ']') {
      ++pos_;
    } else if (c == ',') {
      ++pos_;
      skip_whitespace();
    }
    error.set_position(position());
  }
  frames_.pop_back();
  return error;
}

// ------------------------------------------------------- reading and skipping

// One string, number or literal starting with `first` (not consumed yet),
// pushed on the value stack when building.
template <bool Build>
Status Reader::scalar(unsigned char first, [[maybe_unused]] std::size_t base) {
  detail::Repr r;
  switch (first) {
    case '"': {
      ++pos_;
      std::string_view text;
      if (Status s = scan_string<Build>(text); !s) return s;
      if constexpr (Build) {
        // Inside a container the text goes to the document's arena; a
        // string alone is held by its value.
        if (frames_.size() == base) {
          stack_.push_back(detail::string_of(text));
        } else {
          detail::Arena* a = arena();
          detail::set_inner_string(stack_.emplace_back(), a, text);
        }
      }
      return {};
    }
    case 'n':
      ++pos_;
      if (Status s = parse_ident("ull"); !s) return s;
      r.clear_as(Kind::Null);
      break;
    case 't':
      ++pos_;
      if (Status s = parse_ident("rue"); !s) return s;
      r.clear_as(Kind::Bool);
      r.bytes[0] = 1;
      break;
    case 'f':
      ++pos_;
      if (Status s = parse_ident("alse"); !s) return s;
      r.clear_as(Kind::Bool);
      break;
    default: {
      // The byte is still unread, so the error names it. This is also where a misplaced ',' or ']'
      // ends up when a value was due.
      if (first != '-' && !is_digit(first)) return std::unexpected(peek_error(ErrorCode::ExpectedSomeValue));
      auto n = parse_number();
      if (!n) return std::unexpected(std::move(n).error());
      r.clear_as(n->kind);
      switch (n->kind) {
        case Kind::Unsigned: r.set_word(n->u); break;
        case Kind::Signed: r.set_word(n->i); break;
        default: r.set_word(n->d); break;
      }
      break;
    }
  }
  if constexpr (Build) stack_.push_back(r);
  return {};
}

detail::Arena* Reader::arena() {
  if (!arena_) {
    // The first size is half of the input still unread, held between 1 KiB and 64 KiB: 10000 bytes
    // left give 5000, 300 give 1024. The arena is made on first use, so a lone number or string
    // needs none.
    const std::size_t left = input_.size() - std::min(pos_, input_.size());
    arena_ = detail::Arena::create(std::clamp<std::size_t>(left / 2, 1024, std::size_t{64} << 10));
  }
  return arena_;
}

// The items on the stack above the frame's base become the array.
void Reader::close_array(const Frame& f) {
  // Nested containers have already been closed into one entry each, so for [1,[2,3]] the outer
  // array finds two entries here, not three. With no items no storage is made, and read_value
  // tests for that.
  const std::size_t n = stack_.size() - f.stack_base;
  detail::Repr r;
  r.clear_as(Kind::Array);
  if (n > 0) {
    detail::ArrayRep* rep = detail::new_array_rep(arena(), n);
    rep->size = static_cast<std::uint32_t>(n);
    // The entries are copied as raw bytes, so a Value must keep the same size and layout as a
    // detail::Repr. The stack is cut back afterwards, and the array's single entry takes the place
    // of its items.
    std::memcpy(static_cast<void*>(rep->items()), stack_.data() + f.stack_base, n * sizeof(Value));
    r.set_word(rep);
  }
  stack_.resize(f.stack_base);
  stack_.push_back(r);
}

// The name, value pairs on the stack above the frame's base become the
// object: in first-appearance order, a repeated name with its last value.
void Reader::close_object(const Frame& f) {
  namespace pi = collections::position_index;
  const std::size_t n = (stack_.size() - f.stack_base) / 2;
  detail::Repr r;
  r.clear_as(Kind::Object);
  if (n > 0) {
    // Room is made for n members, though repeated names may leave fewer. The size is therefore
    // stored after the loop.
    detail::ObjectRep* rep = detail::new_object_rep(arena(), n);
    Member* items = rep->items();
    // Larger objects look names up through slots, which keeps the search for repeated names from
    // comparing each name with those before it.
    const bool indexed = n > pi::kLinearLimit;
    if (indexed) detail::allocate_slots(rep, pi::slots_for(n));
    auto key_at = [items](std::size_t i) { return reinterpret_cast<const detail::Repr&>(items[i].key).text(); };
    const detail::Repr* pairs = stack_.data() + f.stack_base;
    std::size_t size = 0;
    std::uint64_t fingerprints = 0;  // small objects: a name is looked for only when its print was met
    for (std::size_t k = 0; k < n; ++k) {
      const std::string_view key = pairs[2 * k].text();
      std::optional<std::size_t> seen;
      if (indexed) {
        // The slots lead to positions, and the lookup reads the names themselves through key_at,
        // out of the members already copied.
        seen = pi::find(rep->slots, rep->slot_count(), key, key_at);
      } else if (const std::uint64_t print = std::uint64_t{1} << ((key.size() * 7 + (key.empty() ? 0 : static_cast<unsigned char>(key.back()))) & 63);
                 (fingerprints & print) == 0) {
        fingerprints |= print;
      } else {
        // A met print only means the name may be a repeat. "a" gives 7 + 97 = 104 and "xZ" gives
        // 14 + 90 = 104, both bit 40, so the names are compared. A print not met before proves the
        // name is new, because equal names have equal prints.
        for (std::size_t j = 0; j < size; ++j) {
          if (key_at(j) == key) {
            seen = j;
            break;
          }
        }
      }
      if (seen) {
        // {"a":1,"b":2,"a":3} ends as a: 3, b: 2. The earlier value is overwritten as bytes,
        // without a destructor being run.
        std::memcpy(static_cast<void*>(&items[*seen].value), &pairs[2 * k + 1], sizeof(Value));
        continue;
      }
      // A name and its value lie next to each other on the stack, so the pair is copied as one
      // Member. It must be in place before the slot is filled, since the index reads the name
      // through key_at.
      std::memcpy(static_cast<void*>(items + size), pairs + 2 * k, sizeof(Member));
      if (indexed) pi::put(rep->slots, rep->slot_count(), size, key_at);
      ++size;
    }
    rep->size = static_cast<std::uint32_t>(size);
    r.set_word(rep);
  }
  stack_.resize(f.stack_base);
  stack_.push_back(r);
}

// Reads (Build) or passes over values until the open containers are back to
// `base`, without recursion: the containers entered are frames like those of
// the typed walk, so the separators, the nesting allowance and the path of a
// failure are the typed walk's own. With `value_first` a value is read
// first; otherwise the innermost frame is at the place after a value (or
// after its opening bracket). Built values go on the value stack. On failure
// the frames above `base` are gone.
template <bool Build>
Status Reader::walk(std::size_t base, bool value_first) {
  // Remembered so that a failure removes only what this walk pushed; entries below belong to
  // whoever called it.
  const std::size_t stack_base = stack_.size();
  auto fail = [&](Error e) -> Status {
    while (frames_.size() > base) frames_.pop_back();
    if constexpr (Build) stack_.resize(stack_base);
    return std::unexpected(std::move(e));
  };
  bool read_value_now = value_first;
  for (;;) {
    if (read_value_now) {
      auto c = peek_byte();
      if (!c) return fail(peek_error(ErrorCode::EofWhileParsingValue));
      if (*c == '[' || *c == '{') {
        // Skipped containers count against the nesting limit only when the option asks for it.
        // Since the walk keeps its own frames, deep nesting there uses memory and not the call
        // stack.
        if (!Build && !skipped_values_count_) {
          ++pos_;
          push_frame(*c == '{');
        } else if (Status s = enter(*c == '{'); !s) {
          return fail(std::move(s).error());
        }
        // Marks where the items of this container begin. For {"a":[1,2]} the object marks 0; its
        // name is pushed, so the array marks 1. Closing the array leaves the name and one entry,
        // and closing the object leaves one.
        if constexpr (Build) frames_.back().stack_base = stack_.size();
      } else if (Status s = scalar<Build>(*c, base); !s) {
        return fail(std::move(s).error());
      }
    }
    read_value_now = true;
    // Where the next value goes; closing the containers that end here.
    for (;;) {
      // The frame is fetched again in each round because the last one may have been popped. A
      // container that closes is itself a value of the one around it, so the loop goes on there
      // until another value is due or `base` is reached.
      if (frames_.size() == base) return {};
      Frame& f = frames_.back();
      if (f.is_object) {
        auto key = next_key();
        if (!key) return fail(std::move(key).error());
        if (!*key) {
          ++pos_;  // the '}' that next_key found
          // Must come before the pop, as it reads the frame's stack_base.
          if constexpr (Build) close_object(f);
          frames_.pop_back();
          continue;
        }
        if (Status s = read_colon(); !s) return fail(std::move(s).error());
        if constexpr (Build) {
          // The name goes on the stack before its value is read, which gives close_object its
          // pairs. It is stored through the arena because the key's own text belongs to the input
          // or to the frame.
          detail::Arena* a = arena();
          detail::set_inner_string(stack_.emplace_back(), a, **key);
        }
        break;
      }
      auto more = next_element();
      if (!more) return fail(std::move(more).error());
      if (!*more) {
        ++pos_;  // the ']' that next_element found
        if constexpr (Build) close_array(f);
        frames_.pop_back();
        continue;
      }
      break;
    }
  }
}

Status Reader::skip_value() { return walk<false>(frames_.size(), true); }

Status Reader::skip_rest() {
  // Finishes the innermost container, closing bracket included, and pops its frame. With none open
  // there is nothing to do.
  if (frames_.empty()) return {};
  Frame& f = frames_.back();
  // Is the value of the current member or element still to come?
  bool pending = false;
  if (f.is_object && f.state == FrameState::Key && f.value_at == std::string_view::npos) {
    // The key was read but not its colon.
    if (Status s = read_colon(); !s) {
      // walk would drop this frame on failure, so it is dropped here too, and callers find the
      // same state whichever step failed.
      frames_.pop_back();
      return s;
    }
    pending = true;
  } else if (f.state == FrameState::Key || f.state == FrameState::Index) {
    std::size_t v = f.value_at;
    while (v < input_.size() && is_ws(static_cast<unsigned char>(input_[v]))) ++v;
    // The value is still to come if the place hasn't passed its first byte. In {"a": 1} the colon
    // leaves value_at at 5 and the value starts at 6: a place of 5 or 6 means unread, and after
    // the 1 it is 7.
    pending = pos_ <= v;
  }
  return walk<false>(frames_.size() - 1, pending);
}

Result<Value> Reader::read_value() {
  // Runs on each way out, so a failed read can't leave its arena for the next one. On success with
  // a filled container arena_ is already null, and this does nothing.
  struct Done {
    Reader& r;
    ~Done() {
      if (r.arena_) r.arena_->release();  // nothing took it: a failure
      r.arena_ = nullptr;
    }
  } done{*this};
  // A whole value may be read in the middle of a typed walk. Frames and stack entries already
  // there stay as they are, and a successful walk leaves exactly one entry above them.
  const std::size_t stack_base = stack_.size();
  if (Status s = walk<true>(frames_.size(), true); !s) return std::unexpected(std::move(s).error());
  Value root;
  root.r_ = stack_.back();
  stack_.resize(stack_base);
  // An empty container has no storage, and a lone scalar keeps nothing in the arena, so only a
  // container with items takes it over. The owned mark and the null must go together, or the arena
  // would have two owners or none.
  if ((root.is_array() || root.is_object()) && root.r_.word<void*>() != nullptr) {
    // The document's arena now belongs to the value.
    root.r_.tag |= detail::Repr::kOwned;
    arena_ = nullptr;
  }
  return root;
}

// ----------------------------------------------------------------- helpers

std::string record_expecting(std::string_view name) { return "struct " + std::string(name); }

std::string record_length_expecting(std::string_view name, std::size_t fields) {
  // For a record named Point this gives "struct Point with 1 element" or "struct Point with 2
  // elements".
  return fmt::format("struct {} with {} {}", name, fields, fields == 1 ? "element" : "elements");
}

std::optional<std::size_t> find_field(const RecordShape& shape, std::string_view key) {
  // The fields' own keys are tried before the aliases, so a key wins over an alias of the same
  // spelling. An alias answers the index of its field, so callers handle both alike.
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    if (shape.fields[i].key == key) return i;
  }
  for (const AliasSpec& a : shape.aliases) {
    if (a.key == key) return a.field;
  }
  return std::nullopt;
}

namespace detail {

Status record_missing_check(Reader& r, const RecordShape& shape, const std::vector<bool>& seen) {
  // Reports the first missing field in the order of the shape, not of the input. `seen` needs an
  // entry for each field of the shape.
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    if (shape.fields[i].required && !seen[i]) return std::unexpected(r.missing_field(shape.fields[i].key));
  }
  return {};
}

std::size_t first_required_from(const RecordShape& shape, std::size_t from) {
  // The number of fields is the answer when no required one is left, also when `from` is already
  // past the last.
  for (std::size_t i = from; i < shape.fields.size(); ++i) {
    if (shape.fields[i].required) return i;
  }
  return shape.fields.size();
}

}  // namespace detail

Result<std::vector<std::string>> read_string_list(Reader& r, std::string_view expected,
                                                  std::string_view element_expected) {
  std::vector<std::string> out;
  Status s = read_seq(
      r,
      [&](Reader& r, std::size_t) -> Status {
        auto text = r.read_string(element_expected);
        if (!text) return std::unexpected(std::move(text).error());
        // The text is copied at once, because the view may lie in the reader's scratch buffer,
        // which the next string clears.
        out.emplace_back(*text);
        return {};
      },
      expected);
  if (!s) return std::unexpected(std::move(s).error());
  return out;
}

Result<std::size_t> read_unit_variant(Reader& r, std::span<const std::string_view> names) {
  // Called after the name's closing quote has been consumed, so the error's position lies after
  // the name. Names are compared exactly, and the first match gives the index.
  auto match = [&](std::string_view name) -> Result<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    Error e = Error::unknown_variant(name, names);
    e.set_position(r.position());
    e.set_path(r.path());
    return std::unexpected(std::move(e));
  };
  auto c = r.peek_byte();
  if (!c) return std::unexpected(r.peek_error(ErrorCode::EofWhileParsingValue));
  if (*c == '"') {
    auto name = r.read_string();
    if (!name) return std::unexpected(std::move(name).error());
    return match(*name);
  }
  if (*c != '{') return std::unexpected(r.peek_error(ErrorCode::ExpectedSomeValue));
  // {"Name": null}: counts against the nesting allowance like any object.
  auto entered = r.begin_object();
  if (!entered) return std::unexpected(std::move(entered).error());
  // The variant name is read as a value, not as a key: no path step.
  const std::size_t keep = r.open_containers() - 1;
  // The frame's state isn't touched by this read, unlike with next_key, so an unknown name is
  // reported at the path of the variant itself. Errors from here on go through leave_with, which
  // drops the object's frame.
  auto name = r.read_string("variant identifier");
  if (!name) return std::unexpected(r.leave_with(std::move(name).error(), keep));
  auto index = match(*name);
  if (!index) return std::unexpected(r.leave_with(std::move(index).error(), keep));
  if (Status s = r.read_colon(); !s) return std::unexpected(r.leave_with(std::move(s).error(), keep));
  if (Status s = r.read_unit("unit"); !s) return std::unexpected(r.leave_with(std::move(s).error(), keep));
  auto close = r.peek_byte();
  // Only one member is allowed, so even a comma is refused here.
  if (close != '}') {
    Error e = r.error_here(close ? ErrorCode::ExpectedSomeValue : ErrorCode::EofWhileParsingObject);
    return std::unexpected(r.leave_with(std::move(e), keep));
  }
  // The frame still counts as being before its first member, as the name wasn't read through
  // next_key. With the brace next it answers no key, and end_object then consumes the brace.
  auto key = r.next_key();  // sees the '}'
  if (!key) return std::unexpected(r.leave_with(std::move(key).error(), keep));
  // end_object pops the frame even when it fails, so its error is returned directly and not
  // through leave_with.
  if (Status s = r.end_object(); !s) return std::unexpected(std::move(s).error());
  return *index;
}

Result<Value> parse(std::string_view bytes, ReaderOptions options) {
  Reader r(bytes, options);
  // One value and nothing after it. A byte order mark is not removed here: strip_bom has to be
  // called on the bytes first, or the mark is refused as no value.
  auto v = r.read_value();
  if (!v) return v;
  if (Status s = r.end(); !s) return std::unexpected(std::move(s).error());
  return v;
}

}  // namespace support::json
