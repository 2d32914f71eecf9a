/*
 * Converts the summary store to JSON text and back. On reading, each record shape maps a key or an
 * array position to a field index, and a switch on that index fills the matching member. The first
 * error travels up through the nested readers, so a caller gets a whole store or an error, not a
 * partly filled one. Writing spells the same keys out by hand, so shapes, switches and writer have
 * to change together.
 */
#include <orvandel/commands/environment/vpmm/summaries.hpp>

#include <limits>
#include <utility>

#include <fmt/format.h>

#include <support/json/writer.hpp>

#include <orvandel/commands/environment/catalog/json_fields.hpp>

namespace orvandel::commands::environment::vpmm {

namespace json = support::json;

namespace {
namespace summary_store_json {

// The place in this list is the index that the switch in read_summary receives and also the place
// in the array form. Moving a field therefore means moving its case, and it changes the meaning of
// documents given as arrays. Fields marked true have to be present; the others keep the member's
// default when the key is missing.
constexpr json::FieldSpec kSummaryFields[] = {
    {"version", true}, {"tests_passed", true}, {"tests_warned", true}, {"tests_failed", true},
    {"failed_checks"}, {"compile_verified"},   {"unity_eras", true},   {"kind"},
    {"size"},          {"updated_at"},
};
constexpr json::RecordShape kSummary{.name = "VpmmSummary", .fields = kSummaryFields};

constexpr json::FieldSpec kDependentFields[] = {
    {"display_name", true}, {"version", true}, {"deps", true}, {"user_repos"}};
constexpr json::RecordShape kDependent{.name = "DependentInfo", .fields = kDependentFields};

// None of the four is required, so the document {} reads as the empty store, whose zero full_at_ms
// makes the next refresh a full one.
constexpr json::FieldSpec kStoreFields[] = {{"synced_at_ms"}, {"full_at_ms"}, {"packages"}, {"dependents"}};
constexpr json::RecordShape kStore{.name = "SummaryStore", .fields = kStoreFields};

json::Status count_into(json::Reader& r, std::uint32_t& out) {
  // The limit is checked while reading, so the cast below loses nothing: 4'294'967'296 is an error
  // and does not become 0.
  auto n = r.read_unsigned(std::numeric_limits<std::uint32_t>::max(), "u32");
  if (!n) return std::unexpected(std::move(n).error());
  out = static_cast<std::uint32_t>(*n);
  return {};
}

json::Status time_into(json::Reader& r, std::int64_t& out) {
  // Negative and extreme values are accepted here, which is why vpmm_sync_start calculates with
  // wrapping arithmetic.
  auto n = r.read_i64();
  if (!n) return std::unexpected(std::move(n).error());
  out = *n;
  return {};
}

json::Result<VpmmSummary> read_summary(json::Reader& r) {
  VpmmSummary summary;
  // The peek has to happen before read_record consumes the opening byte. If it fails, positional
  // stays false and the error is left to read_record.
  const auto first = r.peek_byte();
  const bool positional = first && *first == '[';
  std::size_t read_fields = 0;
  json::Status s = json::read_record(r, kSummary, [&](json::Reader& r, std::size_t field) -> json::Status {
    ++read_fields;
    switch (field) {
      case 0: return catalog::read_text_into(r, summary.version);
      case 1: return count_into(r, summary.tests_passed);
      case 2: return count_into(r, summary.tests_warned);
      case 3: return count_into(r, summary.tests_failed);
      case 4: return catalog::read_texts_into(r, summary.failed_checks);
      case 5: {
        // Null gives an empty optional, as a missing key does, so "not known" stays distinct from
        // false.
        auto v = json::read_optional(r, [](json::Reader& r) { return r.read_bool(); });
        if (!v) return std::unexpected(std::move(v).error());
        summary.compile_verified = *v;
        return {};
      }
      case 6: return catalog::read_texts_into(r, summary.unity_eras);
      case 7: return catalog::read_optional_text_into(r, summary.kind);
      case 8: {
        auto v = json::read_optional(r, [](json::Reader& r) { return r.read_u64(); });
        if (!v) return std::unexpected(std::move(v).error());
        summary.size = *v;
        return {};
      }
      // Stands for index 9 alone. A field added to the shape without its own case would end up in
      // updated_at.
      default: return catalog::read_optional_text_into(r, summary.updated_at);
    }
  });
  if (!s) return std::unexpected(std::move(s).error());
  // The positional form of a summary carries every value; only the keyed
  // form may leave the defaulted ones out.
  if (positional && read_fields < std::size(kSummaryFields)) {
    return std::unexpected(r.custom(fmt::format("invalid length {}, expected {}", read_fields,
                                                json::record_length_expecting(kSummary.name, read_fields))));
  }
  return summary;
}

json::Result<DependentInfo> read_dependent(json::Reader& r) {
  DependentInfo info;
  json::Status s = json::read_record(r, kDependent, [&](json::Reader& r, std::size_t field) -> json::Status {
    switch (field) {
      case 0: return catalog::read_text_into(r, info.display_name);
      case 1: return catalog::read_text_into(r, info.version);
      case 2: return catalog::read_texts_into(r, info.deps);
      default: return catalog::read_texts_into(r, info.user_repos);
    }
  });
  if (!s) return std::unexpected(std::move(s).error());
  return info;
}

template <class Record, class Read>
json::Status map_into(json::Reader& r, std::map<std::string, Record>& out, Read read) {
  return json::read_map(r, [&](json::Reader& r, std::string_view name) -> json::Status {
    // The name arrives as a view, so it is copied before read moves the reader on to the value.
    std::string key(name);
    auto record = read(r);
    if (!record) return std::unexpected(std::move(record).error());
    // A repeated name replaces the earlier record as a whole; the two are not merged field by
    // field.
    out.insert_or_assign(std::move(key), std::move(*record));
    return {};
  });
}

void write_texts(json::Writer& w, const std::vector<std::string>& texts) {
  w.begin_array();
  for (const auto& t : texts) w.string(t);
  w.end_array();
}

void write_optional_text(json::Writer& w, const std::optional<std::string>& text) {
  if (text) {
    w.string(*text);
  } else {
    w.null();
  }
}

}  // namespace summary_store_json
}  // namespace

json::Result<SummaryStore> read_summary_store(std::string_view bytes) {
  using namespace summary_store_json;
  json::Reader r(bytes);
  SummaryStore store;
  json::Status s = json::read_record(r, kStore, [&](json::Reader& r, std::size_t field) -> json::Status {
    switch (field) {
      case 0: return time_into(r, store.synced_at_ms);
      case 1: return time_into(r, store.full_at_ms);
      case 2: return map_into(r, store.packages, read_summary);
      default: return map_into(r, store.dependents, read_dependent);
    }
  });
  if (!s) return std::unexpected(std::move(s).error());
  if (json::Status end = r.end(); !end) return std::unexpected(std::move(end).error());
  return store;
}

// Existing content of out is kept. The keys must match the shapes above exactly: the reader skips
// unknown keys, so a misspelt optional key would lose its value silently, and a misspelt required
// one would make the whole document unreadable.
void write_summary_store(const SummaryStore& store, std::string& out) {
  using namespace summary_store_json;
  json::Writer w(out);
  w.begin_object();
  w.key("synced_at_ms").i64(store.synced_at_ms);
  w.key("full_at_ms").i64(store.full_at_ms);
  w.key("packages").begin_object();
  for (const auto& [name, summary] : store.packages) {
    w.key(name).begin_object();
    w.key("version").string(summary.version);
    w.key("tests_passed").u64(summary.tests_passed);
    w.key("tests_warned").u64(summary.tests_warned);
    w.key("tests_failed").u64(summary.tests_failed);
    w.key("failed_checks");
    write_texts(w, summary.failed_checks);
    w.key("compile_verified");
    if (summary.compile_verified) {
      w.boolean(*summary.compile_verified);
    } else {
      w.null();
    }
    // A required key whose reader does not take null, so an empty list still has to be written as
    // [].
    w.key("unity_eras");
    write_texts(w, summary.unity_eras);
    w.key("kind");
    write_optional_text(w, summary.kind);
    w.key("size");
    if (summary.size) {
      w.u64(*summary.size);
    } else {
      w.null();
    }
    w.key("updated_at");
    write_optional_text(w, summary.updated_at);
    w.end_object();
  }
  w.end_object();
  w.key("dependents").begin_object();
  for (const auto& [name, info] : store.dependents) {
    w.key(name).begin_object();
    w.key("display_name").string(info.display_name);
    w.key("version").string(info.version);
    w.key("deps");
    write_texts(w, info.deps);
    // Optional for the reader, but written even when empty, so that equal stores give equal bytes.
    w.key("user_repos");
    write_texts(w, info.user_repos);
    w.end_object();
  }
  w.end_object();
  w.end_object();
}

}  // namespace orvandel::commands::environment::vpmm
