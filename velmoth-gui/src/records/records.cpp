/*
 * Converts the records shared by several command areas to JSON and reads repository descriptors
 * and id-version pairs back from it. Variant records are written through a visitor that puts the
 * chosen case into a "type" key. The readers return an error at the first bad element, with no
 * partial result. Header values and URL credentials get special care: the debug form leaves them
 * out, and type errors about headers don't quote the text found.
 */
#include <orvandel/records/records.hpp>

#include <system_error>

#include <fmt/format.h>

#include <support/json/reader.hpp>
#include <support/json/value_reader.hpp>
#include <support/meta/overloaded.hpp>

#include <orvandel/utils/json_object.hpp>

namespace orvandel::records {

namespace json = support::json;
namespace fs = std::filesystem;

// A download of unknown size still sends "total", as null, so the page finds the key in each
// progress event.
json::Value UpdateDownloadEvent::to_json() const {
  return std::visit(support::meta::Overloaded{
                        [](const DownloadProgress& p) {
                          return utils::json_object({{"type", json::Value("DownloadProgress")},
                                                     {"received", json::Value(p.received)},
                                                     {"total", utils::json_optional(p.total)}});
                        },
                        [](const DownloadComplete&) { return utils::json_object({{"type", json::Value("DownloadComplete")}}); },
                    },
                    event);
}

json::Value GuiRepositoryDescriptor::to_json() const {
  json::Object h;
  for (const auto& [name, value] : headers) h.insert(name, json::Value(value));
  return utils::json_object({{"url", json::Value(url.href())}, {"headers", json::Value(std::move(h))}});
}

// The address is put together from single parts instead of href(), because href() would bring
// along user name, password, query and fragment. Any part added here ends up in debug output.
void debug_fmt(support::text::DebugWriter& w, const GuiRepositoryDescriptor& descriptor) {
  const auto& u = descriptor.url;
  std::string address(u.scheme());
  address += ':';
  // A URL without a host gets no double slash and no port, just its scheme, a colon and its path.
  if (u.host()) {
    address += "//" + u.hostname();
    if (u.port()) address += ":" + std::to_string(*u.port());
  }
  address += u.path();
  support::text::DebugStruct(w, "GuiRepositoryDescriptor")
      .field("url", std::string_view(address))
      .field("headers",
             [&](support::text::DebugWriter& hw) {
               support::text::DebugMap m(hw);
               for (const auto& [name, value] : descriptor.headers) {
                 // The inner lambda captures nothing, so the header's value can't reach the
                 // writer; only its name is shown.
                 m.entry(std::string_view(name), [](support::text::DebugWriter& v) { v.write("<redacted>"); });
               }
               m.finish();
             })
      .finish();
}

namespace {

constexpr json::FieldSpec kDescriptorFields[] = {{"url", true}, {"headers", true}};
constexpr json::RecordShape kDescriptor{.name = "GuiRepositoryDescriptor", .fields = kDescriptorFields};

// Header values are usually credentials: a text in the wrong place is named
// by its kind only, never quoted.
json::Error unquoted_type_error(const json::Value& v, json::Error error, std::string_view expected) {
  // Only a string is replaced by the neutral message. Other kinds, such as a number or a list,
  // keep the reader's own error.
  if (!v.is_string()) return error;
  return json::Error::custom(fmt::format("invalid type: a string, expected {}", expected));
}

}  // namespace

json::Result<GuiRepositoryDescriptor> GuiRepositoryDescriptor::deserialize(const json::Value& value) {
  std::optional<support::url::Url> url;
  std::vector<std::pair<std::string, std::string>> headers;
  // The field number is the position in kDescriptorFields: 0 is "url" and anything else is taken
  // as "headers". Reordering or extending that table means changing this callback too.
  json::Status s = json::read_record(value, kDescriptor, [&](const json::Value& v, std::size_t field) -> json::Status {
    if (field == 0) {
      auto text = json::expect_string(v);
      if (!text) return std::unexpected(text.error());
      auto parsed = support::url::Url::parse(*text);
      if (!parsed) return std::unexpected(json::Error::custom(std::string(support::url::to_string(parsed.error()))));
      url = std::move(*parsed);
      return {};
    }
    auto object = json::expect_object(v);
    // A text given in place of the whole header map may itself be a credential, so it goes through
    // the same filter as a single value.
    if (!object) return std::unexpected(unquoted_type_error(v, object.error(), "a map"));
    return json::for_each_member(**object, [&](std::string_view name, const json::Value& hv) -> json::Status {
      auto header = json::expect_string(hv);
      if (!header) return std::unexpected(unquoted_type_error(hv, header.error(), "a string"));
      headers.emplace_back(std::string(name), std::string(*header));
      return {};
    });
  });
  if (!s) return std::unexpected(std::move(s.error()));
  // Dereferencing the URL relies on read_record reporting success only after it has handed over
  // "url". If that field became optional in the table, this line would need a check first.
  return GuiRepositoryDescriptor{std::move(*url), std::move(headers)};
}

// Descriptors read before a bad element are dropped with the local list, so the caller gets either
// the full list in order or only the error.
json::Result<std::vector<GuiRepositoryDescriptor>> GuiRepositoryDescriptor::deserialize_list(const json::Value& value) {
  auto array = json::expect_array(value);
  if (!array) return std::unexpected(array.error());
  std::vector<GuiRepositoryDescriptor> out;
  out.reserve((*array)->size());
  json::Status s = json::for_each_element(**array, [&](std::size_t, const json::Value& v) -> json::Status {
    auto d = deserialize(v);
    if (!d) return std::unexpected(d.error());
    out.push_back(std::move(*d));
    return {};
  });
  if (!s) return std::unexpected(std::move(s.error()));
  return out;
}

// The cast cuts fractions of a millisecond: 1.9 ms after the epoch gives 1. Times before the epoch
// are negative and become 0.
std::int64_t millis_since_epoch(std::chrono::system_clock::time_point time) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  return ms > 0 ? ms : 0;
}

// Both file queries use the error code form, so a file that is missing, unreadable or removed
// between the two calls gives nullopt instead of an exception.
std::optional<BackupFileInfo> BackupFileInfo::of_file(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  const auto written = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  // The file clock may count from another epoch than the system clock, so the time is converted
  // before it is counted in milliseconds since 1970.
  const auto system = std::chrono::file_clock::to_sys(written);
  return BackupFileInfo{path.filename().string(), path.string(), size, millis_since_epoch(system)};
}

json::Value BackupFileInfo::to_json() const {
  return utils::json_object({{"file_name", json::Value(file_name)},
                             {"path", json::Value(path)},
                             {"bytes", json::Value(bytes)},
                             {"created_at", json::Value(created_at)}});
}

// Only the successful case carries "new_path"; the other two send "type" alone.
json::Value PickDirectoryResult::to_json() const {
  return std::visit(support::meta::Overloaded{
                        [](const NoFolderSelected&) { return utils::json_object({{"type", json::Value("NoFolderSelected")}}); },
                        [](const InvalidSelection&) { return utils::json_object({{"type", json::Value("InvalidSelection")}}); },
                        [](const Successful& s) {
                          return utils::json_object({{"type", json::Value("Successful")}, {"new_path", json::Value(s.new_path)}});
                        },
                    },
                    result);
}

// Reads the pairs in list order and keeps repeated ids. One bad pair fails the whole list.
json::Result<std::vector<std::pair<std::string, std::string>>> read_id_version_pairs(const json::Value& value) {
  auto array = json::expect_array(value);
  if (!array) return std::unexpected(array.error());
  std::vector<std::pair<std::string, std::string>> out;
  json::Status s = json::for_each_element(**array, [&](std::size_t, const json::Value& item) -> json::Status {
    auto pair = json::expect_array(item, "a tuple of size 2");
    if (!pair) return std::unexpected(pair.error());
    const json::Array& elements = **pair;
    // Both length checks come before the elements are indexed. An item of one text fails with the
    // expected tuple size, and one of three fails with "fewer elements in array"; just the length
    // of exactly two passes.
    if (elements.size() < 2) return std::unexpected(json::Error::invalid_length(elements.size(), "a tuple of size 2"));
    if (elements.size() > 2) return std::unexpected(json::Error::invalid_length(elements.size(), "fewer elements in array"));
    auto id = json::expect_string(elements[0]);
    if (!id) return std::unexpected(id.error());
    auto version = json::expect_string(elements[1]);
    if (!version) return std::unexpected(version.error());
    out.emplace_back(std::string(*id), std::string(*version));
    return {};
  });
  if (!s) return std::unexpected(std::move(s.error()));
  return out;
}

}  // namespace orvandel::records
