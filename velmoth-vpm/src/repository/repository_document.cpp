/*
 * Captures repository documents as JSON objects, reads back those left in their cache file, and
 * prints a cached repository for debugging without its header values. Deserialising goes in two
 * stages: the value is first taken whole as an object, then the caller's typed reader turns that
 * object into the document. An object left on disk is held as a path, a stamp and a byte range,
 * and reading it again succeeds only while the file still matches all three.
 */
#include <velmoth_vpm/repository/repository_document.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <fmt/format.h>

namespace velmoth_vpm::repository {

namespace json = support::json;

std::expected<FileStamp, support::error::IoError> FileStamp::of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return std::unexpected(support::error::IoError::from_errno(errno, "reading a file's state"));
  return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

CapturedObject CapturedObject::in_file(std::filesystem::path path, FileStamp stamp, std::size_t begin,
                                       std::size_t end) {
  // The object member stays default here; a filled place is what tells the held accessors and the
  // read that the content lies in the file.
  CapturedObject captured;
  captured.place_ = Place{std::move(path), stamp, begin, end};
  return captured;
}

std::expected<json::Object, support::error::IoError> CapturedObject::read() const {
  using support::error::IoError;
  if (!place_) return object_;
  const Place& at = *place_;
  auto changed = [&] {
    return std::unexpected(
        IoError(support::error::ErrorKind::InvalidData, fmt::format("{} changed since it was read", at.path.string())));
  };
  const int fd = ::open(at.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno, fmt::format("opening {}", at.path.string())));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // The stamp comes from the open descriptor, not the path, so the check and the reads below
  // concern the same file even if the path is replaced meanwhile.
  auto stamp = FileStamp::of(fd);
  if (!stamp) return std::unexpected(std::move(stamp).error());
  // The range check must precede the subtraction below, which would wrap around to a huge size if
  // begin were past end.
  if (*stamp != at.stamp || at.end > stamp->size || at.begin > at.end) return changed();
  std::string text(at.end - at.begin, '\0');
  std::size_t got = 0;
  // A read may return fewer bytes than asked: for the range 8 to 108, a first read of 60 bytes
  // leaves 40 to fetch from offset 68.
  while (got < text.size()) {
    const auto n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(at.begin + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(IoError::from_errno(errno, fmt::format("reading {}", at.path.string())));
    // End of file inside the range means the file shrank after the stamp was compared.
    if (n == 0) return changed();
    got += static_cast<std::size_t>(n);
  }
  json::Reader r(text);
  auto value = r.read_value();
  if (!value || !r.end() || value->if_object() == nullptr) return changed();
  return std::move(*value->if_object());
}

json::Result<json::Object> capture_json_object(json::Reader& r) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(std::move(kind).error());
  if (*kind != json::Peek::Object) return std::unexpected(r.invalid_type("a map"));
  auto value = r.read_value();
  if (!value) return std::unexpected(std::move(value).error());
  // The peek has already established an object, so the pointer is not null.
  return std::move(*value->if_object());
}

json::Result<RepositoryDocument> RepositoryDocument::deserialize(json::Reader& r, TypedDocumentReader typed) {
  auto captured = capture_json_object(r);
  if (!captured) return std::unexpected(std::move(captured).error());
  auto document = typed(std::move(*captured));
  if (!document) return std::unexpected(r.custom(document.error().to_string()));
  return std::move(*document);
}

void debug_redacted_headers(support::text::DebugWriter& w, const version::HeaderMap& headers) {
  support::text::DebugMap m(w);
  for (const auto& entry : headers) {
    m.entry(std::string_view(entry.first), [](support::text::DebugWriter& v) { v.write("<redacted>"); });
  }
  m.finish();
}

void debug_fmt(support::text::DebugWriter& w, const LocalCachedRepository& cache) {
  const auto& view = cache.repo.view;
  std::optional<std::string_view> url;
  if (view.url) url = view.url->href();
  std::optional<std::string_view> etag;
  if (cache.velmoth) etag = cache.velmoth->etag;
  support::text::DebugStruct(w, "LocalCachedRepository")
      .field("id", view.id)
      .field("url", url)
      .field("name", view.name)
      .field("packages",
             [&](support::text::DebugWriter& pw) {
               support::text::DebugList list(pw);
               for (const auto& [name, versions] : view.packages) list.entry(std::string_view(name));
               list.finish();
             })
      .field("headers", [&](support::text::DebugWriter& hw) { debug_redacted_headers(hw, cache.headers); })
      .field("etag", etag)
      .finish();
}

}  // namespace velmoth_vpm::repository
