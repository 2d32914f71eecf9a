/*
 * Reads the Hub's JSON files in two layers. The parse functions take bytes and say why a document
 * fails; the load functions fetch the bytes through read_whole_file and turn each failure into an
 * empty answer. The three parse functions go through parse_whole, which owns the reader and
 * insists that the input ends after one value. Records are filled through callbacks that get a
 * field's number, so a field table and its callback must agree on the order. Values are collected
 * in a local object that is returned on success alone, so a half-read document never gets out.
 */
#include <velmoth_vpm/unity_hub/hub_files.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace velmoth_vpm::unity_hub {

namespace json = support::json;
namespace fs = std::filesystem;

namespace {

// Unknown values are passed over whatever their depth: they are not ours.
constexpr json::ReaderOptions kHubFileOptions{.skipped_values_count = false};

// The position here is the field number the callback in read_located_editor receives: 0 location,
// 1 version, 2 architecture. It is also the order of the positional form, so moving an entry
// changes both.
constexpr json::FieldSpec kLocatedEditorFields[] = {{"location", true}, {"version", true}, {"architecture"}};
constexpr json::RecordShape kLocatedEditor{.name = "LocatedEditor", .fields = kLocatedEditorFields};

// With a single field there is just one number to receive, so the callback for this shape ignores
// it.
constexpr json::FieldSpec kEditorsV2Fields[] = {{"data"}};
constexpr json::RecordShape kEditorsV2{.name = "EditorsV2", .fields = kEditorsV2Fields};

constexpr json::FieldSpec kHubSettingsFields[] = {{"machineWideSecondaryInstallLocation"}};
constexpr json::RecordShape kHubSettings{.name = "UnityHubSettings", .fields = kHubSettingsFields};

// A text, else a list of texts; anything else fits neither.
json::Result<EditorLocation> read_location(json::Reader& r) {
  // Peeking chooses the branch while leaving the value to be read by it. A number, an object or
  // null reaches the type error at the end, which fails the whole document.
  auto peeked = r.peek();
  if (!peeked) return std::unexpected(std::move(peeked).error());
  if (*peeked == json::Peek::String) {
    auto text = r.read_string();
    if (!text) return std::unexpected(std::move(text).error());
    return EditorLocation(std::string(*text));
  }
  if (*peeked == json::Peek::Array) {
    auto list = json::read_string_list(r);
    if (!list) return std::unexpected(std::move(list).error());
    return EditorLocation(std::move(*list));
  }
  return std::unexpected(r.invalid_type("a path or a list of paths"));
}

json::Result<std::optional<std::string>> read_optional_text(json::Reader& r) {
  // Null becomes none here, while a value of another type is still an error and not a missing
  // text.
  return json::read_optional(r, [](json::Reader& r) -> json::Result<std::string> {
    auto text = r.read_string();
    if (!text) return std::unexpected(std::move(text).error());
    return std::string(*text);
  });
}

// One value of the whole document, then only whitespace.
template <class Read>
auto parse_whole(std::string_view bytes, Read&& read) -> decltype(read(std::declval<json::Reader&>())) {
  json::Reader r(bytes, kHubFileOptions);
  auto value = read(r);
  if (!value) return value;
  // A good first value is not enough: for the input `"a" 1` the text is read, then this check
  // fails and the text is dropped.
  if (auto end = r.end(); !end) return std::unexpected(std::move(end).error());
  return value;
}

}  // namespace

// A single location "/a/Unity" comes back as a list of one, and an empty list stays empty. Two
// alternatives exist, so whatever is not the string must be the list. The result is a copy,
// independent of the entry.
std::vector<std::string> LocatedEditor::paths() const {
  if (const auto* one = std::get_if<std::string>(&location)) return {*one};
  return std::get<std::vector<std::string>>(location);
}

json::Result<LocatedEditor> read_located_editor(json::Reader& reader) {
  LocatedEditor entry;
  json::Status s = json::read_record(reader, kLocatedEditor, [&](json::Reader& r, std::size_t field) -> json::Status {
    if (field == 0) {
      auto location = read_location(r);
      if (!location) return std::unexpected(std::move(location).error());
      entry.location = std::move(*location);
      return {};
    }
    if (field == 1) {
      auto text = r.read_string();
      if (!text) return std::unexpected(std::move(text).error());
      entry.version = std::string(*text);
      return {};
    }
    // Fields 0 and 1 have returned above, so this is field 2. A fourth field in the table would
    // land here too unless it gets its own branch.
    auto architecture = read_optional_text(r);
    if (!architecture) return std::unexpected(std::move(architecture).error());
    entry.architecture = std::move(*architecture);
    return {};
  });
  // Errors from the callback and those of the record itself, such as a missing required field,
  // both arrive through this status.
  if (!s) return std::unexpected(std::move(s).error());
  return entry;
}

json::Result<EditorsV2> parse_editors_v2(std::string_view bytes) {
  return parse_whole(bytes, [](json::Reader& reader) -> json::Result<EditorsV2> {
    EditorsV2 document;
    json::Status s = json::read_record(reader, kEditorsV2, [&](json::Reader& r, std::size_t) -> json::Status {
      return json::read_seq(r, [&](json::Reader& r, std::size_t) -> json::Status {
        auto entry = read_located_editor(r);
        if (!entry) return std::unexpected(std::move(entry).error());
        // Appending keeps file order. One bad entry stops the sequence, and the entries already
        // collected are discarded with the document.
        document.data.push_back(std::move(*entry));
        return {};
      });
    });
    if (!s) return std::unexpected(std::move(s).error());
    return document;
  });
}

// An empty result can mean a failed read or a file without entries. A caller that must tell them
// apart has to use read_whole_file and parse_editors_v2 itself.
std::vector<LocatedEditor> load_editors_v2(const fs::path& file) {
  auto bytes = read_whole_file(file);
  if (!bytes) return {};
  auto document = parse_editors_v2(*bytes);
  if (!document) return {};
  // A member is not moved implicitly on return, so without the move the list would be copied.
  return std::move(document->data);
}

json::Result<std::string> parse_secondary_install_path(std::string_view bytes) {
  return parse_whole(bytes, [](json::Reader& r) -> json::Result<std::string> {
    auto text = r.read_string();
    if (!text) return std::unexpected(std::move(text).error());
    return std::string(*text);
  });
}

std::optional<std::string> load_secondary_install_path(const fs::path& file) {
  auto bytes = read_whole_file(file);
  if (!bytes) return std::nullopt;
  auto folder = parse_secondary_install_path(*bytes);
  if (!folder) return std::nullopt;
  return std::move(*folder);
}

json::Result<UnityHubSettings> UnityHubSettings::parse(std::string_view bytes) {
  return parse_whole(bytes, [](json::Reader& reader) -> json::Result<UnityHubSettings> {
    UnityHubSettings settings;
    // The positional form has exactly one element: an empty array is not a
    // record without the value.
    const bool positional = reader.peek_byte() == '[';
    // Tells `[]` from `[null]`: both leave the location at none, but the second runs the callback
    // and is accepted, while the first never sets this flag and is refused below. `{}` does not
    // set it either, yet passes because it is not positional.
    bool read_one = false;
    json::Status s = json::read_record(reader, kHubSettings, [&](json::Reader& r, std::size_t) -> json::Status {
      read_one = true;
      auto location = read_optional_text(r);
      if (!location) return std::unexpected(std::move(location).error());
      settings.machine_wide_secondary_install_location = std::move(*location);
      return {};
    });
    if (!s) return std::unexpected(std::move(s).error());
    if (positional && !read_one) {
      return std::unexpected(
          reader.invalid_length(0, json::record_length_expecting(kHubSettings.name, kHubSettings.fields.size())));
    }
    return settings;
  });
}

std::optional<std::string> UnityHubSettings::load(const fs::path& file) {
  auto bytes = read_whole_file(file);
  if (!bytes) return std::nullopt;
  auto settings = parse(*bytes);
  if (!settings) return std::nullopt;
  // A well-formed document without a location gives none here, the same answer as a failure.
  return std::move(settings->machine_wide_secondary_install_location);
}

std::optional<std::string> UnityHubSettings::load_in(const fs::path& folder, std::string_view file_name) {
  return load(folder / file_name);
}

std::optional<std::string> read_whole_file(const fs::path& file) {
  int fd = -1;
  do {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a pipe, O_NOCTTY keeps
    // a terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of
    // executed programs. A signal may interrupt the call, hence the retry.
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  // Closes the descriptor on each return below, the early ones included.
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close_fd{fd};
  // The check is made on the open descriptor, not the path, so it concerns the very file that is
  // read.
  struct stat st{};
  // Only a regular file holds a document (a folder, a pipe or a device does not).
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string bytes;
  // The size is just a hint to save reallocations. The loop reads until end of file, so a file
  // that grows or shrinks meanwhile still works.
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes read so far are dropped: a partial text must not pass for the whole file.
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace velmoth_vpm::unity_hub
