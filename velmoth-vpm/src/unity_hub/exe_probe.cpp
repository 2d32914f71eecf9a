#include <velmoth_vpm/unity_hub/exe_probe.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/text/utf8.hpp>

namespace velmoth_vpm::unity_hub {

namespace fs = std::filesystem;
using support::error::ErrorKind;
using support::error::IoError;
using version::UnityVersion;

namespace {

IoError invalid_data(std::string message) { return IoError(ErrorKind::InvalidData, std::move(message)); }

std::uint16_t u16_at(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    (static_cast<unsigned char>(b[at + 1]) << 8));
}

std::uint32_t u32_at(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(u16_at(b, at)) | (static_cast<std::uint32_t>(u16_at(b, at + 2)) << 16);
}

// ---- the PE resource directory ----

constexpr std::uint32_t kResourceTypeVersion = 16;  // RT_VERSION
constexpr std::uint32_t kVersionInfoName = 1;       // VS_VERSION_INFO
constexpr std::uint32_t kHighBit = 0x80000000u;
// A version resource block's length is 16 bits wide.
constexpr std::size_t kMaxVersionResource = 0xFFFF;

const std::string_view kNoVersionResource = "no version resource";

struct Section {
  std::uint32_t virtual_address = 0;
  std::uint32_t virtual_size = 0;
  std::uint32_t raw_size = 0;
  std::uint32_t raw_offset = 0;
};

/// Exactly `size` bytes at `offset`, or none when the file is shorter; read
/// errors pass through.
ProbeResult<std::optional<std::string>> read_exact(const ByteSource& source, std::uint64_t offset, std::size_t size) {
  auto bytes = source(offset, size);
  if (!bytes) return std::unexpected(std::move(bytes).error());
  if (bytes->size() < size) return std::optional<std::string>();
  return std::optional<std::string>(std::move(*bytes));
}

std::optional<std::uint64_t> rva_to_offset(const std::vector<Section>& sections, std::uint32_t rva) {
  for (const Section& s : sections) {
    const std::uint64_t extent = std::max(s.virtual_size, s.raw_size);
    if (rva >= s.virtual_address && rva < static_cast<std::uint64_t>(s.virtual_address) + extent) {
      const std::uint64_t within = rva - s.virtual_address;
      if (within >= s.raw_size) return std::nullopt;  // not backed by the file
      return static_cast<std::uint64_t>(s.raw_offset) + within;
    }
  }
  return std::nullopt;
}

struct DirectoryEntry {
  std::uint32_t name = 0;    // an id, or (high bit) a name's offset
  std::uint32_t target = 0;  // (high bit) a sub-directory's offset, else a data entry's
};

ProbeResult<std::optional<std::vector<DirectoryEntry>>> read_directory(const ByteSource& source,
                                                                       std::uint64_t resource_base,
                                                                       std::uint32_t offset) {
  auto header = read_exact(source, resource_base + offset, 16);
  if (!header) return std::unexpected(std::move(header).error());
  if (!*header) return std::optional<std::vector<DirectoryEntry>>();
  const std::size_t count = static_cast<std::size_t>(u16_at(**header, 12)) + u16_at(**header, 14);
  auto table = read_exact(source, resource_base + offset + 16, count * 8);
  if (!table) return std::unexpected(std::move(table).error());
  if (!*table) return std::optional<std::vector<DirectoryEntry>>();
  std::vector<DirectoryEntry> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) entries.push_back({u32_at(**table, i * 8), u32_at(**table, i * 8 + 4)});
  return std::optional<std::vector<DirectoryEntry>>(std::move(entries));
}

/// The bytes of the version resource, or none when the file has none.
ProbeResult<std::optional<std::string>> version_resource(const ByteSource& source) {
  using Found = std::optional<std::string>;
  auto dos = read_exact(source, 0, 64);
  if (!dos) return std::unexpected(std::move(dos).error());
  if (!*dos) return Found();
  const std::uint64_t pe = u32_at(**dos, 60);
  auto file_header = read_exact(source, pe, 24);
  if (!file_header) return std::unexpected(std::move(file_header).error());
  if (!*file_header || (*file_header)->substr(0, 4) != std::string_view("PE\0\0", 4)) return Found();
  const std::size_t section_count = u16_at(**file_header, 6);
  const std::size_t optional_size = u16_at(**file_header, 20);
  auto optional_header = read_exact(source, pe + 24, optional_size);
  if (!optional_header) return std::unexpected(std::move(optional_header).error());
  if (!*optional_header || optional_size < 2) return Found();
  const std::string_view opt = **optional_header;
  std::size_t count_at = 0;
  switch (u16_at(opt, 0)) {
    case 0x10b: count_at = 92; break;   // PE32
    case 0x20b: count_at = 108; break;  // PE32+
    default: return Found();
  }
  if (opt.size() < count_at + 4) return Found();
  const std::size_t directories = u32_at(opt, count_at);
  const std::size_t resource_at = count_at + 4 + 2 * 8;  // the third data directory
  if (directories < 3 || opt.size() < resource_at + 8) return Found();
  const std::uint32_t resource_rva = u32_at(opt, resource_at);
  if (resource_rva == 0) return Found();

  auto table = read_exact(source, pe + 24 + optional_size, section_count * 40);
  if (!table) return std::unexpected(std::move(table).error());
  if (!*table) return Found();
  std::vector<Section> sections;
  for (std::size_t i = 0; i < section_count; ++i) {
    const std::size_t at = i * 40;
    sections.push_back({u32_at(**table, at + 12), u32_at(**table, at + 8), u32_at(**table, at + 16),
                        u32_at(**table, at + 20)});
  }
  const auto base = rva_to_offset(sections, resource_rva);
  if (!base) return Found();

  // Type, then name, then language: three levels, each a sub-directory but
  // the last, which points at the data entry.
  std::uint32_t at = 0;
  for (int level = 0; level < 3; ++level) {
    auto entries = read_directory(source, *base, at);
    if (!entries) return std::unexpected(std::move(entries).error());
    if (!*entries) return Found();
    const DirectoryEntry* chosen = nullptr;
    for (const DirectoryEntry& e : **entries) {
      const bool by_id = (e.name & kHighBit) == 0;
      if ((level == 0 && by_id && e.name == kResourceTypeVersion) ||
          (level == 1 && by_id && e.name == kVersionInfoName) || level == 2) {
        chosen = &e;
        break;
      }
    }
    if (chosen == nullptr) return Found();
    const bool sub_directory = (chosen->target & kHighBit) != 0;
    if (sub_directory != (level < 2)) return Found();
    at = chosen->target & ~kHighBit;
  }
  auto data_entry = read_exact(source, *base + at, 16);
  if (!data_entry) return std::unexpected(std::move(data_entry).error());
  if (!*data_entry) return Found();
  const auto data = rva_to_offset(sections, u32_at(**data_entry, 0));
  if (!data) return Found();
  const std::size_t size = std::min<std::size_t>(u32_at(**data_entry, 4), kMaxVersionResource);
  auto bytes = source(*data, size);
  if (!bytes) return std::unexpected(std::move(bytes).error());
  return Found(std::move(*bytes));
}

// ---- the version resource's blocks ----

std::size_t align4(std::size_t n) { return (n + 3) & ~static_cast<std::size_t>(3); }

/// One block: length, value length, type, key, value, children.
struct Block {
  std::size_t end = 0;  // clipped to the parent's end
  std::uint16_t value_length = 0;
  std::uint16_t type = 0;
  std::u16string key;
  std::size_t value_at = 0;
  std::size_t children_at = 0;
};

std::optional<Block> read_block(std::string_view b, std::size_t at, std::size_t limit) {
  if (at + 6 > limit) return std::nullopt;
  const std::size_t length = u16_at(b, at);
  if (length < 6) return std::nullopt;
  Block block;
  block.end = std::min(at + length, limit);
  block.value_length = u16_at(b, at + 2);
  block.type = u16_at(b, at + 4);
  std::size_t p = at + 6;
  for (;; p += 2) {
    if (p + 2 > block.end) return std::nullopt;
    const char16_t c = static_cast<char16_t>(u16_at(b, p));
    if (c == 0) break;
    block.key.push_back(c);
  }
  block.value_at = std::min(align4(p + 2), block.end);
  // A text value is counted in 16-bit units, a binary one in bytes.
  const std::size_t value_bytes = block.type == 1 ? static_cast<std::size_t>(block.value_length) * 2
                                                  : block.value_length;
  block.children_at = std::min(align4(block.value_at + value_bytes), block.end);
  return block;
}

std::optional<Block> find_child(std::string_view b, const Block& parent, std::u16string_view key) {
  std::size_t at = parent.children_at;
  while (at + 6 <= parent.end) {
    auto child = read_block(b, at, parent.end);
    if (!child) return std::nullopt;
    if (child->key == key) return child;
    at = align4(child->end);
  }
  return std::nullopt;
}

/// UTF-16LE to UTF-8, unpaired surrogates as U+FFFD, up to the first NUL.
std::string utf16le_text(std::string_view b) {
  std::string out;
  for (std::size_t i = 0; i + 2 <= b.size(); i += 2) {
    char32_t c = u16_at(b, i);
    if (c == 0) break;
    if (c >= 0xD800 && c <= 0xDBFF && i + 4 <= b.size()) {
      const char32_t low = u16_at(b, i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        support::text::append_utf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    support::text::append_utf8(out, c);
  }
  return out;
}

class FileReader {
 public:
  explicit FileReader(int fd) : fd_(fd) {}
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader() { ::close(fd_); }

  ProbeResult<std::string> read(std::uint64_t offset, std::size_t size, const fs::path& file) const {
    std::string out(size, '\0');
    std::size_t got = 0;
    while (got < size) {
      const ssize_t n = ::pread(fd_, out.data() + got, size - got, static_cast<off_t>(offset + got));
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(IoError::from_errno(errno, fmt::format("failed to read {}", file.string())));
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
  }

 private:
  int fd_;
};

ProbeResult<std::shared_ptr<FileReader>> open_file(const fs::path& file) {
  int fd = -1;
  do {
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno, fmt::format("failed to open {}", file.string())));
  return std::make_shared<FileReader>(fd);
}

}  // namespace

std::string_view architecture_name(EditorArchitecture architecture) {
  switch (architecture) {
    case EditorArchitecture::X86_64: return "X86_64";
    case EditorArchitecture::Arm64: return "Arm64";
    case EditorArchitecture::Unknown: break;
  }
  return "Unknown";
}

ProbeResult<EditorArchitecture> pe_architecture(std::string_view first_bytes) {
  if (first_bytes.size() < PE_HEADER_BYTES) return std::unexpected(IoError(ErrorKind::UnexpectedEof, "early eof"));
  const std::uint64_t pe = u32_at(first_bytes, 60);
  if (pe + 24 >= PE_HEADER_BYTES) return std::unexpected(invalid_data("invalid PE header or too big offset"));
  if (first_bytes.substr(pe, 4) != std::string_view("PE\0\0", 4)) {
    return std::unexpected(invalid_data("invalid PE header"));
  }
  switch (u16_at(first_bytes, pe + 4)) {
    case 0x8664: return EditorArchitecture::X86_64;
    case 0xAA64: return EditorArchitecture::Arm64;
    default: return std::unexpected(invalid_data("unknown architecture"));
  }
}

ByteSource memory_source(std::string_view bytes) {
  return [bytes](std::uint64_t offset, std::size_t size) -> ProbeResult<std::string> {
    if (offset >= bytes.size()) return std::string();
    return std::string(bytes.substr(offset, size));
  };
}

ProbeResult<std::string> pe_unity_version_text(const ByteSource& source) {
  auto resource = version_resource(source);
  if (!resource) return std::unexpected(std::move(resource).error());
  if (!*resource) return std::unexpected(invalid_data(std::string(kNoVersionResource)));
  const std::string_view b = **resource;
  auto root = read_block(b, 0, b.size());
  if (!root) return std::unexpected(invalid_data(std::string(kNoVersionResource)));
  const auto not_found = [] { return std::unexpected(invalid_data("version info not found")); };
  auto strings = find_child(b, *root, u"StringFileInfo");
  if (!strings) return not_found();
  auto table = find_child(b, *strings, u"040904b0");
  if (!table) return not_found();
  auto value = find_child(b, *table, u"Unity Version");
  if (!value) return not_found();
  const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(value->value_length) * 2,
                                                   value->end - value->value_at);
  return utf16le_text(b.substr(value->value_at, length));
}

ProbeResult<UnityVersion> pe_unity_version(const ByteSource& source) {
  auto text = pe_unity_version_text(source);
  if (!text) return std::unexpected(std::move(text).error());
  const std::string_view before_build = std::string_view(*text).substr(0, text->find('_'));
  auto parsed = UnityVersion::parse(before_build);
  if (!parsed) return std::unexpected(invalid_data("invalid version"));
  return *parsed;
}

ProbeResult<EditorArchitecture> elf_architecture(std::string_view first_bytes) {
  if (first_bytes.size() < ELF_HEADER_BYTES) return std::unexpected(IoError(ErrorKind::UnexpectedEof, "early eof"));
  if (first_bytes.substr(0, 4) != "\x7f" "ELF") return std::unexpected(invalid_data("invalid ELF header"));
  if (first_bytes[4] != 2) return std::unexpected(invalid_data("not a 64-bit ELF file"));
  std::uint16_t machine = 0;
  switch (first_bytes[5]) {
    case 1: machine = u16_at(first_bytes, 18); break;  // little-endian
    case 2:                                            // big-endian
      machine = static_cast<std::uint16_t>((static_cast<unsigned char>(first_bytes[18]) << 8) |
                                           static_cast<unsigned char>(first_bytes[19]));
      break;
    default: return std::unexpected(invalid_data("invalid ELF header"));
  }
  switch (machine) {
    case 62: return EditorArchitecture::X86_64;
    case 183: return EditorArchitecture::Arm64;
    default: return std::unexpected(invalid_data("unknown architecture"));
  }
}

ProbeResult<std::string> read_file_head(const fs::path& file, std::size_t count) {
  auto reader = open_file(file);
  if (!reader) return std::unexpected(std::move(reader).error());
  return (*reader)->read(0, count, file);
}

ProbeResult<ByteSource> file_source(const fs::path& file) {
  auto reader = open_file(file);
  if (!reader) return std::unexpected(std::move(reader).error());
  return ByteSource([reader = std::move(*reader), file](std::uint64_t offset, std::size_t size) {
    return reader->read(offset, size, file);
  });
}

ProbeResult<UnityVersion> read_unity_exe_version(const fs::path& exe) {
  auto source = file_source(exe);
  if (!source) return std::unexpected(std::move(source).error());
  return pe_unity_version(*source);
}

ProbeResult<EditorArchitecture> read_unity_exe_architecture(const fs::path& exe) {
  auto head = read_file_head(exe, PE_HEADER_BYTES);
  if (!head) return std::unexpected(std::move(head).error());
  return pe_architecture(*head);
}

ProbeResult<EditorArchitecture> read_elf_architecture(const fs::path& exe) {
  auto head = read_file_head(exe, ELF_HEADER_BYTES);
  if (!head) return std::unexpected(std::move(head).error());
  return elf_architecture(*head);
}

}  // namespace velmoth_vpm::unity_hub
