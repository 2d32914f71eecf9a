#pragma once
// The value readers and writers that the configuration records are built
// from: one `read_into` and one `write_value` for every field type, and the
// table-driven record reader and writer. Internal to the configuration.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <orvandel/config/appearance.hpp>
#include <orvandel/config/ordered.hpp>
#include <support/json/reader.hpp>
#include <support/json/writer.hpp>

namespace orvandel::config::codec {

namespace json = support::json;
using json::Reader;
using json::Status;
using json::Writer;

/// An enumeration of unit variants: a string holding a name, or an object
/// whose one member is named after a variant and holds null. Answers the
/// name's index in `names`.
[[nodiscard]] json::Result<std::size_t> read_enum(Reader& r, std::span<const std::string_view> names);

// ---- readers: each reads one value into `out` ----

[[nodiscard]] Status read_into(Reader& r, bool& out);
[[nodiscard]] Status read_into(Reader& r, std::uint8_t& out);
[[nodiscard]] Status read_into(Reader& r, std::uint32_t& out);
[[nodiscard]] Status read_into(Reader& r, std::uint64_t& out);
[[nodiscard]] Status read_into(Reader& r, std::int64_t& out);
[[nodiscard]] Status read_into(Reader& r, std::string& out);
/// A list: "a sequence", elements in order.
[[nodiscard]] Status read_into(Reader& r, std::vector<std::string>& out);
/// An insertion-ordered set: "a set", a repeat kept once at its first place.
[[nodiscard]] Status read_into(Reader& r, OrderedSet& out);
/// A hash set: "a sequence".
[[nodiscard]] Status read_into(Reader& r, std::set<std::string>& out);
/// An insertion-ordered map of texts: a repeated name keeps its first place
/// and takes the later value.
[[nodiscard]] Status read_into(Reader& r, OrderedMap<std::string>& out);
[[nodiscard]] Status read_into(Reader& r, std::vector<LogLevel>& out);
[[nodiscard]] Status read_into(Reader& r, UnityHubAccessMethod& out);

/// Null gives none.
template <class T>
[[nodiscard]] Status read_into(Reader& r, std::optional<T>& out);
/// A hash map: "a map"; a repeated name takes the later value.
template <class V>
[[nodiscard]] Status read_into(Reader& r, std::map<std::string, V>& out);
/// A record with `T::deserialize`.
template <class T>
  requires requires(Reader& r) { T::deserialize(r); }
[[nodiscard]] Status read_into(Reader& r, T& out);
/// A list of records: "a sequence".
template <class T>
  requires requires(Reader& r) { T::deserialize(r); }
[[nodiscard]] Status read_into(Reader& r, std::vector<T>& out);

// ---- writers ----

void write_value(Writer& w, bool v);
void write_value(Writer& w, std::uint8_t v);
void write_value(Writer& w, std::uint32_t v);
void write_value(Writer& w, std::uint64_t v);
void write_value(Writer& w, std::int64_t v);
void write_value(Writer& w, const std::string& v);
void write_value(Writer& w, const std::vector<std::string>& v);
void write_value(Writer& w, const OrderedSet& v);
void write_value(Writer& w, const std::set<std::string>& v);
void write_value(Writer& w, const OrderedMap<std::string>& v);
void write_value(Writer& w, const std::vector<LogLevel>& v);
void write_value(Writer& w, UnityHubAccessMethod v);
template <class T>
void write_value(Writer& w, const std::optional<T>& v);
template <class V>
void write_value(Writer& w, const std::map<std::string, V>& v);
template <class T>
  requires requires(const T& t, Writer& w) { t.serialize(w); }
void write_value(Writer& w, const T& v);
template <class T>
  requires requires(const T& t, Writer& w) { t.serialize(w); }
void write_value(Writer& w, const std::vector<T>& v);

// ---- definitions of the templates ----

template <class T>
[[nodiscard]] Status read_into(Reader& r, std::optional<T>& out) {
  auto is_null = r.read_null();
  if (!is_null) return std::unexpected(std::move(is_null).error());
  if (*is_null) {
    out.reset();
    return {};
  }
  T value{};
  if (Status s = read_into(r, value); !s) return s;
  out = std::move(value);
  return {};
}

template <class V>
[[nodiscard]] Status read_into(Reader& r, std::map<std::string, V>& out) {
  out.clear();
  return json::read_map(r, [&](Reader& r, std::string_view name) -> Status {
    std::string key(name);
    V value{};
    if (Status s = read_into(r, value); !s) return s;
    out.insert_or_assign(std::move(key), std::move(value));
    return {};
  });
}

template <class T>
  requires requires(Reader& r) { T::deserialize(r); }
[[nodiscard]] Status read_into(Reader& r, T& out) {
  auto v = T::deserialize(r);
  if (!v) return std::unexpected(std::move(v).error());
  out = std::move(*v);
  return {};
}

template <class T>
  requires requires(Reader& r) { T::deserialize(r); }
[[nodiscard]] Status read_into(Reader& r, std::vector<T>& out) {
  out.clear();
  return json::read_seq(r, [&](Reader& r, std::size_t) -> Status {
    auto v = T::deserialize(r);
    if (!v) return std::unexpected(std::move(v).error());
    out.push_back(std::move(*v));
    return {};
  });
}

template <class T>
void write_value(Writer& w, const std::optional<T>& v) {
  if (v) {
    write_value(w, *v);
  } else {
    w.null();
  }
}

template <class V>
void write_value(Writer& w, const std::map<std::string, V>& v) {
  w.begin_object();
  for (const auto& [key, value] : v) {
    w.key(key);
    write_value(w, value);
  }
  w.end_object();
}

template <class T>
  requires requires(const T& t, Writer& w) { t.serialize(w); }
void write_value(Writer& w, const T& v) {
  v.serialize(w);
}

template <class T>
  requires requires(const T& t, Writer& w) { t.serialize(w); }
void write_value(Writer& w, const std::vector<T>& v) {
  w.begin_array();
  for (const auto& item : v) item.serialize(w);
  w.end_array();
}

// ---- records ----

/// One field of a record: its key, whether a keyed record must hold it, and
/// how it is read and written.
template <class Rec>
struct Field {
  std::string_view key;
  bool required = false;
  Status (*read)(Reader&, Rec&) = nullptr;
  void (*write)(Writer&, const Rec&) = nullptr;
};

/// A record's fields in declaration order, and the shape the JSON layer's
/// record reader takes.
template <class Rec, std::size_t N>
struct Table {
  std::string_view name;
  std::array<Field<Rec>, N> fields;
  std::array<json::FieldSpec, N> specs{};
  std::span<const json::AliasSpec> aliases{};

  Table(std::string_view name, std::array<Field<Rec>, N> fields, std::span<const json::AliasSpec> aliases = {})
      : name(name), fields(fields), aliases(aliases) {
    for (std::size_t i = 0; i < N; ++i) specs[i] = json::FieldSpec{fields[i].key, fields[i].required};
  }

  [[nodiscard]] json::RecordShape shape() const {
    return json::RecordShape{.name = name, .fields = specs, .aliases = aliases};
  }
};

/// Reads `out` in the keyed or positional form; every field not met keeps
/// the value `out` holds. `seen`, when given, marks the fields that were read.
template <class Rec, std::size_t N>
[[nodiscard]] Status read_record(Reader& r, const Table<Rec, N>& table, Rec& out, std::array<bool, N>* seen = nullptr) {
  return json::read_record(r, table.shape(), [&](Reader& r, std::size_t field) -> Status {
    if (seen) (*seen)[field] = true;
    return table.fields[field].read(r, out);
  });
}

/// Writes every field as a member, in declaration order.
template <class Rec, std::size_t N>
void write_record(Writer& w, const Table<Rec, N>& table, const Rec& rec) {
  w.begin_object();
  for (const auto& field : table.fields) {
    w.key(field.key);
    field.write(w, rec);
  }
  w.end_object();
}

}  // namespace orvandel::config::codec

/// A field of a record type `REC` under `KEY`, held in `MEMBER`.
#define ORVANDEL_CONFIG_FIELD(REC, KEY, MEMBER, REQUIRED)                                                \
  ::orvandel::config::codec::Field<REC> {                                                               \
    KEY, REQUIRED,                                                                                      \
        [](::support::json::Reader& r, REC& rec) { return ::orvandel::config::codec::read_into(r, rec.MEMBER); }, \
        [](::support::json::Writer& w, const REC& rec) { ::orvandel::config::codec::write_value(w, rec.MEMBER); } \
  }
