#pragma once
// The JSON layer of the program: one include for all of it.
//
//   value.hpp         the value model (`Value`, `String`, ordered `Object`,
//                     `Array`; one arena per parsed document)
//   error.hpp         `Error`: message parts, place, key path, text forms
//   reader.hpp        the streaming `Reader` over bytes and the typed reading
//                     helpers (`read_record`, `read_map`, `read_seq`, ...),
//                     `parse` of a whole document
//   value_reader.hpp  typed reading from an already parsed `Value`
//   writer.hpp        `Writer`, `Formatter`, `CrlfJsonFormatter`, `to_pretty`
//
// Writing a record reader
// -----------------------
// A record reader takes the `Reader` positioned before its value and either
// consumes exactly that value and returns the record, or returns the first
// failure. The helpers keep the key path, the places and the message forms:
//
//   struct LockedEntry {
//     std::string version;
//     std::optional<std::vector<std::pair<std::string, std::string>>> dependencies;
//   };
//
//   constexpr json::FieldSpec kLockedFields[] = {{"version", true}, {"dependencies"}};
//   constexpr json::RecordShape kLocked{.name = "VpmLockedDependency", .fields = kLockedFields};
//
//   json::Result<LockedEntry> read_locked(json::Reader& r) {
//     LockedEntry entry;
//     json::Status s = json::read_record(r, kLocked, [&](json::Reader& r, std::size_t field) -> json::Status {
//       if (field == 0) {
//         auto text = r.read_string("valid version");
//         if (!text) return std::unexpected(text.error());
//         if (!looks_like_version(*text))   // refused: the failure quotes the text, placed at its end
//           return std::unexpected(r.invalid_value(json::Unexpected::of_string(*text), "valid version"));
//         entry.version = std::string(*text);
//         return {};
//       }
//       // "dependencies": null or a map of strings
//       auto is_null = r.read_null();
//       if (!is_null) return std::unexpected(is_null.error());
//       if (*is_null) return {};
//       auto& deps = entry.dependencies.emplace();
//       return json::read_map(r, [&](json::Reader& r, std::string_view name) -> json::Status {
//         std::string key(name);                      // copy: `name` lives while the member is read
//         auto range = r.read_string("valid version range");
//         if (!range) return std::unexpected(range.error());
//         deps.emplace_back(std::move(key), std::string(*range));
//         return {};
//       });
//     });
//     if (!s) return std::unexpected(s.error());
//     return entry;
//   }
//
// This accepts {"version": "1.0.0", "dependencies": {...}} and the array form
// ["1.0.0", {...}]; it fails with
//   "invalid type: string \"x\", expected struct VpmLockedDependency at line 1 column 3" for "x",
//   "missing field `version` at line 1 column 2" for {},
//   "invalid length 0, expected struct VpmLockedDependency with 2 elements at line 1 column 2" for [],
//   "duplicate field `version` at line 1 column 30" for {"version": "1.0.0", "version": "2.0.0"},
//   "trailing characters at line 1 column 17" for ["1.0.0", null, 3],
// and a failure inside carries its key path, which `Error::to_string()` puts
// in front: "locked.com.b[1].x: invalid type: boolean `false`, expected valid
// version range at line 1 column 73" when a caller read the entry as member
// "com.b" of member "locked" (support/tests/json_reader_test.cpp has these).
//
// A file reader then does:
//
//   json::Reader r(json::strip_bom(bytes));
//   auto entry = read_locked(r);           // text after the value is not examined
//   if (!entry) return IoError(ErrorKind::InvalidData,
//                              fmt::format("syntax error loading {}: {}", path, entry.error().to_string()));
//
// Reading from a parsed value (command arguments, typed views) uses the
// `expect_*` functions and `read_record(const Value&, ...)` of
// value_reader.hpp with the same messages and no place.

#include <support/json/error.hpp>
#include <support/json/reader.hpp>
#include <support/json/value.hpp>
#include <support/json/value_reader.hpp>
#include <support/json/writer.hpp>
