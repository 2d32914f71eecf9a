/*
 * Implements JSON values, arrays and objects as small handles over blocks that lie in
 * reference-counted arenas. Changes follow one path: take() lifts the bits out of the incoming
 * value, rep_for_growth() makes room, and store() writes the bits into a slot and marks the arena
 * if they are owned. Deep operations such as copying, comparing and releasing keep their own work
 * lists, so nesting depth does not use up the call stack. Objects add a name index that is absent
 * while they are small and must be kept in step with the member positions. Growth replaces an
 * array's or object's block, so pointers to items go stale.
 */
#include <support/json/value.hpp>

#include <support/collections/insertion_ordered_map.hpp>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

#include <support/json/arena.hpp>

// Ownership of a handle's content (the 16 bytes of a value, string, array or
// object):
// - scalars, short strings and empty arrays and objects hold everything in
//   their bytes;
// - a long string is either inner (its text lies in an arena, which its
//   container keeps alive) or owned (a heap block of its own, `kOwned`);
// - an array or object is either inner (a part of a tree whose owner keeps
//   the arena alive) or owned (`kOwned`: the handle holds one reference on
//   the arena its content lies in).
// Taking (moving) an inner array or object out of a tree takes a reference
// on the arena; taking an inner long string copies it. Copies are deep.
//
// An arena is freed whole when its last reference goes. A tree that only
// was read needs no walk for that. A tree that was changed may hold owned
// values in its slots, so every change marks the arena dirty, and freeing
// the owner of a dirty tree first walks it (iteratively) to release them.

namespace support::json {

namespace detail {

// -------------------------------------------------------- handle helpers

namespace {

// Gives null for an empty array that never got a block. The caller must have checked the kind,
// since the word means something else for other kinds.
ArrayRep* array_rep(const Repr& r) { return r.word<ArrayRep*>(); }
ObjectRep* object_rep(const Repr& r) { return r.word<ObjectRep*>(); }

// Null for scalars, strings and containers without a block. An inner long string does lie in an
// arena, but its handle has no way to name it, which is why take() copies such text.
Arena* arena_of(const Repr& r) {
  if (r.kind() == Kind::Array) return array_rep(r) ? array_rep(r)->arena : nullptr;
  if (r.kind() == Kind::Object) return object_rep(r) ? object_rep(r)->arena : nullptr;
  return nullptr;
}

bool is_container(const Repr& r) { return r.kind() == Kind::Array || r.kind() == Kind::Object; }
bool has_content(const Repr& r) { return is_container(r) && r.word<void*>() != nullptr; }

// Relies on a Value having exactly the layout of its Repr; adding a field or a virtual function to
// Value would break the casts here.
Repr& repr_of(Value& v) { return *reinterpret_cast<Repr*>(&v); }

// Calls f(child repr) for every value directly inside a container.
template <class F>
void for_each_child(const Repr& r, F&& f) {
  // Visits values, not member keys. That is enough for releasing, because place() and copy_of()
  // store keys as inner strings of the object's arena.
  if (r.kind() == Kind::Array) {
    if (ArrayRep* a = array_rep(r)) {
      Value* items = a->items();
      for (std::size_t i = 0; i < a->size; ++i) f(repr_of(items[i]));
    }
  } else if (r.kind() == Kind::Object) {
    if (ObjectRep* o = object_rep(r)) {
      Member* items = o->items();
      for (std::size_t i = 0; i < o->size; ++i) f(repr_of(items[i].value));
    }
  }
}

// Releases what the owned values below `root` hold (the tree itself stays).
void release_owned_below(const Repr& root, std::vector<Repr>& owned) {
  std::vector<const Repr*> walk{&root};
  while (!walk.empty()) {
    const Repr* r = walk.back();
    walk.pop_back();
    for_each_child(*r, [&](Repr& child) {
      // An owned child is listed but not entered: its subtree is handled when release_owned takes
      // it off the list. Content that is not owned belongs to the tree being walked, so the walk
      // goes on into it.
      if (child.has(Repr::kOwned)) {
        owned.push_back(child);
      } else if (has_content(child)) {
        walk.push_back(&child);
      }
    });
  }
}

void release_owned(Repr r) noexcept {
  // The list holds copies of the handles, not pointers, so the entries stay usable after the arena
  // whose slots they came from is gone.
  std::vector<Repr> owned{r};
  while (!owned.empty()) {
    Repr next = owned.back();
    owned.pop_back();
    if (next.kind() == Kind::String) {
      // Pairs with the malloc in string_of; the two must change together.
      std::free(next.word<char*>());
      continue;
    }
    Arena* arena = arena_of(next);
    if (arena == nullptr) continue;
    // Must come before release(), which may free the very slots this walk reads. It covers just
    // the subtree under this handle, even when other handles share the arena.
    if (arena->dirty()) release_owned_below(next, owned);
    arena->release();
  }
}

Repr container_repr(Kind kind, void* rep, bool owned) {
  Repr r;
  r.clear_as(kind);
  r.set_word(rep);
  if (owned) r.tag |= Repr::kOwned;
  return r;
}

// The key text of a member.
std::string_view key_text(const Member& m) { return reinterpret_cast<const Repr&>(m.key).text(); }

// Maps a position to its key text for the index functions. It captures the current item pointer,
// so make a new one after the members have moved to another block.
auto object_keys(const ObjectRep* o) {
  return [items = o->items()](std::size_t i) { return key_text(items[i]); };
}

}  // namespace

// Fills in the header but leaves the item slots unwritten. The caller must write them as raw bits
// before anything reads or destroys them. The limit is checked before the size is computed and the
// capacity narrowed to 32 bits.
ArrayRep* new_array_rep(Arena* arena, std::size_t capacity) {
  if (capacity > kMaxItems) throw std::length_error("JSON array too large");
  auto* rep = static_cast<ArrayRep*>(arena->allocate(sizeof(ArrayRep) + capacity * sizeof(Value)));
  rep->arena = arena;
  rep->size = 0;
  rep->capacity = static_cast<std::uint32_t>(capacity);
  return rep;
}

ObjectRep* new_object_rep(Arena* arena, std::size_t capacity) {
  if (capacity > kMaxItems) throw std::length_error("JSON object too large");
  auto* rep = static_cast<ObjectRep*>(arena->allocate(sizeof(ObjectRep) + capacity * sizeof(Member)));
  rep->arena = arena;
  rep->size = 0;
  rep->capacity = static_cast<std::uint32_t>(capacity);
  // Without a table find_member scans the members, so the object can be searched before
  // build_index has run.
  rep->slots = nullptr;
  return rep;
}

void allocate_slots(ObjectRep* o, std::size_t count) {
  // One extra word in front stores the table size: for 16 slots, 17 words are allocated and slots
  // points at the second, with the 16 just before it.
  auto* block = static_cast<std::uint32_t*>(o->arena->allocate((count + 1) * sizeof(std::uint32_t)));
  block[0] = static_cast<std::uint32_t>(count);
  std::memset(block + 1, 0, count * sizeof(std::uint32_t));
  o->slots = block + 1;
}

void build_index(ObjectRep* o) {
  namespace pi = collections::position_index;
  // Small objects get no table. Setting slots to null is what switches find_member to the linear
  // scan.
  if (o->size <= pi::kLinearLimit) {
    o->slots = nullptr;
    return;
  }
  allocate_slots(o, pi::slots_for(o->size));
  // Enters positions in ascending order into the fresh table. The keys must already be in place,
  // since put gets access to them.
  for (std::size_t i = 0; i < o->size; ++i) pi::put(o->slots, o->slot_count(), i, object_keys(o));
}

std::optional<std::size_t> find_member(const ObjectRep* o, std::string_view key) {
  // An object without a block has no members, so callers may pass rep() untested.
  if (o == nullptr) return std::nullopt;
  if (o->slots) return collections::position_index::find(o->slots, o->slot_count(), key, object_keys(o));
  const Member* items = o->items();
  for (std::size_t i = 0; i < o->size; ++i) {
    if (key_text(items[i]) == key) return i;
  }
  return std::nullopt;
}

// Gives up what the slot holds and leaves it Null, so destroying it again does nothing. For an
// inner tree the arena itself stays, as other parts of the tree live in it.
void destroy(Repr& r) noexcept {
  if (r.has(Repr::kOwned)) {
    release_owned(r);
  } else if (has_content(r)) {
    // An inner tree that is replaced: what changes put into it goes.
    Arena* arena = arena_of(r);
    // In an arena that was never marked dirty no slot holds an owned value, so the walk can be
    // skipped.
    if (arena->dirty()) {
      std::vector<Repr> owned;
      release_owned_below(r, owned);
      for (const Repr& o : owned) release_owned(o);
    }
  }
  r.clear_as(Kind::Null);
}

Repr string_of(std::string_view s) {
  Repr r;
  r.clear_as(Kind::String);
  // Text of up to kInlineCapacity bytes goes into the handle itself; one byte more and it gets a
  // heap block, with room for a closing zero.
  if (s.size() <= Repr::kInlineCapacity) {
    std::memcpy(r.bytes, s.data(), s.size());
    r.inline_length = static_cast<std::uint8_t>(s.size());
    r.tag |= Repr::kInline;
    return r;
  }
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p == nullptr) throw std::bad_alloc();
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  r.set_word(p);
  r.set_long_length(s.size());
  r.tag |= Repr::kOwned;
  return r;
}

// Moves the content out and returns it as bits that no longer depend on the source's tree. Scalars
// are merely copied and keep their value in the source, while a container leaves an empty one of
// its kind behind.
Repr take(Repr& from) noexcept {
  Repr out = from;
  switch (from.kind()) {
    case Kind::String:
      if (from.has(Repr::kInline) || from.has(Repr::kOwned)) {
        // The source becomes an empty inline string, so that a heap block never has two handles
        // that would both free it.
        from.clear_as(Kind::String);
        from.tag |= Repr::kInline;
        return out;
      }
      return string_of(from.text());  // inner text stays with its arena
    case Kind::Array:
    case Kind::Object:
      // An inner container needs a reference of its own, since its tree may go first. One that is
      // already owned passes its reference along with the bits, so retaining again would leak the
      // arena.
      if (!from.has(Repr::kOwned) && has_content(from)) {
        arena_of(from)->retain();
        out.tag |= Repr::kOwned;
      }
      from.clear_as(from.kind());
      return out;
    default: return out;
  }
}

Repr copy_of(const Repr& from) {
  switch (from.kind()) {
    case Kind::String:
      // Inline text is part of the bits, so copying the handle copies the string.
      if (from.has(Repr::kInline)) return from;
      return string_of(from.text());
    case Kind::Array:
    case Kind::Object: break;
    default: return from;
  }
  if (!has_content(from)) {
    Repr r;
    r.clear_as(from.kind());
    return r;
  }
  // A deep copy into an arena of its own, level by level.
  Arena* arena = Arena::create(4096);
  struct Job {
    const Repr* src;
    Repr* dst;
  };
  Repr root;
  // The job pointers stay valid while the list grows: each dst is either root or a slot in an
  // arena block allocated at its full size.
  std::vector<Job> jobs{{&from, &root}};
  auto shallow = [&](const Repr& child, Repr& dst) {
    if (child.kind() == Kind::String && !child.has(Repr::kInline)) {
      // Inner and owned long strings alike become inner strings of the new arena. The copy
      // therefore contains no owned values, and its arena need not be marked dirty.
      dst = inner_string(arena, child.text());
    } else if (has_content(child)) {
      jobs.push_back({&child, &dst});
    } else {
      dst = child;
      // A child without content holds no reference, so the copy must not carry the owned bit. The
      // cast is there because ~ yields an int.
      dst.tag &= static_cast<std::uint8_t>(~Repr::kOwned);
    }
  };
  while (!jobs.empty()) {
    // Copied out by value, because shallow() may push to jobs and move its storage while this job
    // is still in use.
    Job job = jobs.back();
    jobs.pop_back();
    if (job.src->kind() == Kind::Array) {
      const ArrayRep* a = array_rep(*job.src);
      ArrayRep* rep = new_array_rep(arena, a->size);
      rep->size = a->size;
      *job.dst = container_repr(Kind::Array, rep, false);
      for (std::size_t i = 0; i < a->size; ++i) {
        Repr& dst = repr_of(rep->items()[i]);
        // A container child is filled in by a later job; until then the slot is a proper Null
        // instead of raw memory.
        dst.clear_as(Kind::Null);
        shallow(repr_of(const_cast<Value&>(a->items()[i])), dst);
      }
    } else {
      const ObjectRep* o = object_rep(*job.src);
      ObjectRep* rep = new_object_rep(arena, o->size);
      rep->size = o->size;
      *job.dst = container_repr(Kind::Object, rep, false);
      for (std::size_t i = 0; i < o->size; ++i) {
        Member* m = rep->items() + i;
        reinterpret_cast<Repr&>(const_cast<String&>(m->key)) = inner_string(arena, key_text(o->items()[i]));
        Repr& dst = repr_of(m->value);
        dst.clear_as(Kind::Null);
        shallow(repr_of(const_cast<Value&>(o->items()[i].value)), dst);
      }
      // Built after the loop, once all the keys are in the new block.
      build_index(rep);
    }
  }
  // Only the root holds a reference on the new arena; everything below it is inner.
  root.tag |= Repr::kOwned;
  return root;
}

bool equal(const Repr& a, const Repr& b) {
  std::vector<std::pair<const Repr*, const Repr*>> pending{{&a, &b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    // Kinds must match before contents are looked at, so Unsigned 1 and Float 1.0 are not equal.
    if (x->kind() != y->kind()) return false;
    switch (x->kind()) {
      case Kind::Null: break;
      case Kind::Bool:
        if (x->bytes[0] != y->bytes[0]) return false;
        break;
      case Kind::Unsigned:
        if (x->word<std::uint64_t>() != y->word<std::uint64_t>()) return false;
        break;
      case Kind::Signed:
        if (x->word<std::int64_t>() != y->word<std::int64_t>()) return false;
        break;
      case Kind::Float:
        // Plain double comparison: a NaN differs from itself, and 0.0 equals -0.0.
        if (x->word<double>() != y->word<double>()) return false;
        break;
      case Kind::String:
        if (x->text() != y->text()) return false;
        break;
      case Kind::Array: {
        const ArrayRep* p = array_rep(*x);
        const ArrayRep* q = array_rep(*y);
        // A missing block counts as size 0, so an array that never had items equals one that was
        // emptied.
        const std::size_t n = p ? p->size : 0;
        if (n != (q ? q->size : 0)) return false;
        for (std::size_t i = 0; i < n; ++i) {
          pending.emplace_back(&repr_of(const_cast<Value&>(p->items()[i])), &repr_of(const_cast<Value&>(q->items()[i])));
        }
        break;
      }
      case Kind::Object: {
        const ObjectRep* p = object_rep(*x);
        const ObjectRep* q = object_rep(*y);
        const std::size_t n = p ? p->size : 0;
        if (n != (q ? q->size : 0)) return false;
        for (std::size_t i = 0; i < n; ++i) {
          // Members are compared by position, so order matters: {"a":1,"b":2} is not equal to
          // {"b":2,"a":1}.
          if (key_text(p->items()[i]) != key_text(q->items()[i])) return false;
          pending.emplace_back(&repr_of(const_cast<Value&>(p->items()[i].value)),
                               &repr_of(const_cast<Value&>(q->items()[i].value)));
        }
        break;
      }
    }
  }
  return true;
}

void mark_dirty(const Repr& container) noexcept {
  if (Arena* a = arena_of(container)) a->mark_dirty();
}

// Puts `bits` (taken from a value) into a slot of `arena`'s tree.
void store(Arena* arena, Repr& slot, Repr bits) noexcept {
  // This mark is what makes a later release walk the tree; without it the owned value would leak.
  // The old content of the slot is not released here, so the caller must destroy it first or pass
  // an unused slot.
  if (bits.has(Repr::kOwned)) arena->mark_dirty();
  slot = bits;
}

}  // namespace detail

using detail::Repr;

// --------------------------------------------------------------------- Value

std::optional<std::int64_t> Value::as_i64() const noexcept {
  if (kind() == Kind::Signed) return r_.word<std::int64_t>();
  if (kind() == Kind::Unsigned) {
    const auto u = r_.word<std::uint64_t>();
    // The comparison is done unsigned, so no large value turns negative first: 9223372036854775807
    // is returned, 9223372036854775808 gives an empty optional.
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

std::optional<double> Value::as_f64() const noexcept {
  switch (kind()) {
    case Kind::Float: return r_.word<double>();
    // Integers beyond 2^53 may be rounded: 9007199254740993 comes back as 9007199254740992.
    case Kind::Unsigned: return static_cast<double>(r_.word<std::uint64_t>());
    case Kind::Signed: return static_cast<double>(r_.word<std::int64_t>());
    default: return std::nullopt;
  }
}

// --------------------------------------------------------------------- Array

Array::Array(std::initializer_list<Value> values) : Array() {
  reserve(values.size());
  for (const Value& v : values) push_back(v);
}

Array& Array::operator=(const Array& other) {
  if (this != &other) {
    // The copy is made before the old content goes, since other may be an array nested inside this
    // one. It also leaves this array untouched if copying throws.
    Repr fresh = detail::copy_of(other.r_);
    detail::destroy(r_);
    r_ = fresh;
  }
  return *this;
}

Array& Array::operator=(Array&& other) noexcept {
  if (this != &other) {
    // For an array nested in this one, take() first gets a reference on the shared arena, so
    // destroying the old content cannot free what was just taken.
    Repr fresh = detail::take(other.r_);
    detail::destroy(r_);
    r_ = fresh;
  }
  return *this;
}


Value* Array::begin() {
  // The caller can write through the pointer unseen, so the arena counts as changed from here on,
  // even if the loop merely reads.
  detail::mark_dirty(r_);
  return rep() ? rep()->items() : nullptr;
}
Value* Array::end() { return begin() + size(); }

detail::ArrayRep* Array::rep_for_growth(std::size_t extra) {
  detail::ArrayRep* a = rep();
  if (a == nullptr) {
    detail::Arena* arena = detail::Arena::create(256);
    a = detail::new_array_rep(arena, std::max<std::size_t>(extra, 4));
    arena->mark_dirty();  // built by hand: its slots may hold owned values
    r_ = detail::container_repr(Kind::Array, a, true);
    return a;
  }
  if (a->size + extra > a->capacity) {
    // The header and items move together; the handle follows them.
    const std::size_t cap = std::max({std::size_t{a->capacity} * 2, a->size + extra, std::size_t{4}});
    // Doubling stops at kMaxItems, but a real need above it is passed on unchanged, so that
    // new_array_rep throws.
    detail::ArrayRep* grown = detail::new_array_rep(a->arena, std::min(cap, std::max(detail::kMaxItems, a->size + extra)));
    grown->size = a->size;
    // Moves the bits without touching any reference count; the old block is simply abandoned in
    // the arena and its items must not be destroyed.
    if (a->size) std::memcpy(static_cast<void*>(grown->items()), a->items(), a->size * sizeof(Value));
    r_.set_word(grown);
    a = grown;
  }
  return a;
}

void Array::reserve(std::size_t n) {
  // n is a total, while rep_for_growth expects the number of items to add.
  if (n > size()) rep_for_growth(n - size());
}

void Array::push_back(Value v) {
  Repr bits = detail::take(v.r_);
  detail::ArrayRep* a = rep_for_growth(1);
  // The slot is raw memory, so it is written as bits. Assigning through Value would first try to
  // destroy whatever happens to be there.
  Repr& slot = *reinterpret_cast<Repr*>(a->items() + a->size);
  detail::store(a->arena, slot, bits);
  ++a->size;
}

void Array::pop_back() {
  detail::ArrayRep* a = rep();
  if (a == nullptr || a->size == 0) return;
  // An array without items is left alone. Otherwise the size drops first, so the slot is already
  // outside the array when its content goes.
  --a->size;
  detail::destroy(*reinterpret_cast<Repr*>(a->items() + a->size));
}

void Array::clear() {
  while (size() > 0) pop_back();
}

// -------------------------------------------------------------------- Object

Object& Object::operator=(const Object& other) {
  if (this != &other) {
    Repr fresh = detail::copy_of(other.r_);
    detail::destroy(r_);
    r_ = fresh;
  }
  return *this;
}

Object& Object::operator=(Object&& other) noexcept {
  if (this != &other) {
    Repr fresh = detail::take(other.r_);
    detail::destroy(r_);
    r_ = fresh;
  }
  return *this;
}


Member* Object::begin() {
  // Marks the arena for the same reason as Array::begin().
  detail::mark_dirty(r_);
  return rep() ? rep()->items() : nullptr;
}
Member* Object::end() { return begin() + size(); }

detail::ObjectRep* Object::rep_for_growth(std::size_t extra) {
  detail::ObjectRep* o = rep();
  if (o == nullptr) {
    detail::Arena* arena = detail::Arena::create(512);
    o = detail::new_object_rep(arena, std::max<std::size_t>(extra, 4));
    arena->mark_dirty();  // built by hand: its slots may hold owned values
    r_ = detail::container_repr(Kind::Object, o, true);
    return o;
  }
  if (o->size + extra > o->capacity) {
    // The header and members move together (the name index holds
    // positions, so it stays as it is); the handle follows them.
    const std::size_t cap = std::max({std::size_t{o->capacity} * 2, o->size + extra, std::size_t{4}});
    detail::ObjectRep* grown =
        detail::new_object_rep(o->arena, std::min(cap, std::max(detail::kMaxItems, o->size + extra)));
    grown->size = o->size;
    // The table lies in the same arena and can be shared as it is, because the positions do not
    // change.
    grown->slots = o->slots;
    if (o->size) std::memcpy(static_cast<void*>(grown->items()), o->items(), o->size * sizeof(Member));
    r_.set_word(grown);
    o = grown;
  }
  return o;
}

void Object::reserve(std::size_t n) {
  if (n > size()) rep_for_growth(n - size());
}

std::optional<std::size_t> Object::index_of(std::string_view key) const { return detail::find_member(rep(), key); }

Value* Object::find(std::string_view key) {
  auto i = index_of(key);
  if (!i) return nullptr;
  // The caller may store an owned value through the returned pointer. A key that is not found
  // leaves the mark alone, and so does the const overload.
  detail::mark_dirty(r_);
  return &rep()->items()[*i].value;
}

const Value* Object::find(std::string_view key) const {
  auto i = index_of(key);
  return i ? &rep()->items()[*i].value : nullptr;
}

// The position of `key`, adding a null member at the end when absent.
std::pair<std::size_t, bool> Object::place(std::string_view key) {
  namespace pi = collections::position_index;
  if (auto i = index_of(key)) return {*i, false};
  detail::ObjectRep* o = rep_for_growth(1);
  Member* m = o->items() + o->size;
  reinterpret_cast<Repr&>(const_cast<String&>(m->key)) = detail::inner_string(o->arena, key);
  // Makes the new slot a valid value before it is counted; insert_full then destroys it like any
  // other old value.
  reinterpret_cast<Repr&>(m->value).clear_as(Kind::Null);
  const std::size_t i = o->size++;
  // The table is kept at most half full. With 32 slots the 16th member is still entered, while the
  // 17th makes build_index allocate a new table.
  if (o->slots && std::size_t{o->size} * 2 <= o->slot_count()) {
    pi::put(o->slots, o->slot_count(), i, detail::object_keys(o));
  } else if (o->size > pi::kLinearLimit) {
    detail::build_index(o);
  }
  return {i, true};
}

std::pair<std::size_t, bool> Object::insert_full(std::string_view key, Value value) {
  Repr bits = detail::take(value.r_);
  // An existing key keeps its position and only its value is replaced; fresh is then false.
  auto [i, fresh] = place(key);
  detail::ObjectRep* o = rep();
  // Looked up after place(), which may have moved the members to a larger block.
  Repr& slot = reinterpret_cast<Repr&>(o->items()[i].value);
  detail::destroy(slot);
  detail::store(o->arena, slot, bits);
  return {i, fresh};
}

std::pair<Value*, bool> Object::insert(std::string_view key, Value value) {
  auto [i, fresh] = insert_full(key, std::move(value));
  return {&rep()->items()[i].value, fresh};
}

Value& Object::get_or_insert(std::string_view key) {
  auto [i, fresh] = place(key);
  (void)fresh;
  detail::mark_dirty(r_);
  return rep()->items()[i].value;
}

// Does not release the member's value, so the caller must have moved it out. Also expects i to be
// a valid position.
void Object::remove_at(std::size_t i, bool shift) {
  namespace pi = collections::position_index;
  detail::ObjectRep* o = rep();
  const std::size_t last = o->size - 1;
  if (o->slots) {
    // The index is updated before any member moves, since these calls look up keys by their old
    // positions.
    pi::erase(o->slots, o->slot_count(), i, detail::object_keys(o));
    if (shift) {
      pi::shift_after(o->slots, o->slot_count(), i);
    } else if (i != last) {
      pi::retarget(o->slots, o->slot_count(), last, i, detail::object_keys(o));
    }
  }
  Member* items = o->items();
  if (shift) {
    // Removing b from a, b, c, d gives a, c, d here and a, d, c in the branch below, which moves
    // just one member.
    std::memmove(static_cast<void*>(items + i), items + i + 1, (last - i) * sizeof(Member));
  } else if (i != last) {
    std::memcpy(static_cast<void*>(items + i), items + last, sizeof(Member));
  }
  o->size = static_cast<std::uint32_t>(last);
  // Back at the small size the table is dropped, as build_index would do; place() builds a new one
  // if the object grows again.
  if (o->size <= pi::kLinearLimit) o->slots = nullptr;
}

std::optional<Value> Object::shift_remove(std::string_view key) {
  auto i = index_of(key);
  if (!i) return std::nullopt;
  std::optional<Value> out(std::in_place, std::move(rep()->items()[*i].value));
  remove_at(*i, true);
  return out;
}

std::optional<Value> Object::swap_remove(std::string_view key) {
  auto i = index_of(key);
  if (!i) return std::nullopt;
  std::optional<Value> out(std::in_place, std::move(rep()->items()[*i].value));
  remove_at(*i, false);
  return out;
}

void Object::clear() {
  detail::ObjectRep* o = rep();
  if (o == nullptr) return;
  // Keys need no release, because they are text in the arena. The block and its capacity remain
  // for reuse.
  for (std::size_t i = 0; i < o->size; ++i) detail::destroy(reinterpret_cast<Repr&>(o->items()[i].value));
  o->size = 0;
  o->slots = nullptr;
}

std::vector<const Member*> Object::sorted() const {
  std::vector<const Member*> out;
  out.reserve(size());
  // Iterates as const, so sorting for output does not mark the arena dirty. The pointers refer to
  // the object's own members and go stale when it changes.
  for (const Member& m : *this) out.push_back(&m);
  std::sort(out.begin(), out.end(), [](const Member* a, const Member* b) { return a->key < b->key; });
  return out;
}

}  // namespace support::json
