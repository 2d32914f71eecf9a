#pragma once
// Small editor executables for the probe tests: a PE file with a header at a
// chosen offset, a machine field and, optionally, a resource section holding
// a version resource; and the first bytes of an ELF file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace exe_fixtures {

inline void put16(std::string& b, std::size_t at, std::uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2, '\0');
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}

inline void put32(std::string& b, std::size_t at, std::uint32_t v) {
  put16(b, at, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

inline std::string utf16(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

inline void pad4(std::string& b) {
  while (b.size() % 4 != 0) b.push_back('\0');
}

/// One block of a version resource: its key, its value and its children.
struct Block {
  std::string key;
  std::string value;  // the value's bytes
  std::uint16_t value_length = 0;
  std::uint16_t type = 1;  // 1: text, 0: binary
  std::vector<Block> children;
};

inline std::string encode(const Block& block) {
  std::string b(6, '\0');
  b += utf16(block.key);
  b += std::string(2, '\0');
  pad4(b);
  b += block.value;
  for (const Block& child : block.children) {
    pad4(b);
    b += encode(child);
  }
  put16(b, 0, static_cast<std::uint16_t>(b.size()));
  put16(b, 2, block.value_length);
  put16(b, 4, block.type);
  return b;
}

/// A text value block ("Unity Version" = "2022.3.22f1").
inline Block string_value(std::string key, std::string_view text) {
  return Block{std::move(key), utf16(text) + std::string(2, '\0'), static_cast<std::uint16_t>(text.size() + 1), 1, {}};
}

/// A version resource: a fixed file information, a VarFileInfo first, then
/// the string table `table` holding `values` (name, text).
inline std::string version_info(std::string table, const std::vector<std::pair<std::string, std::string>>& values) {
  std::string fixed(52, '\0');
  put32(fixed, 0, 0xFEEF04BD);
  Block translation{"Translation", std::string("\x09\x04\xb0\x04", 4), 4, 0, {}};
  Block var{"VarFileInfo", "", 0, 1, {translation}};
  Block strings_table{std::move(table), "", 0, 1, {}};
  for (const auto& [name, text] : values) strings_table.children.push_back(string_value(name, text));
  Block strings{"StringFileInfo", "", 0, 1, {strings_table}};
  return encode(Block{"VS_VERSION_INFO", fixed, 52, 0, {var, strings}});
}

struct Pe {
  std::uint32_t pe_offset = 0x80;
  std::uint16_t machine = 0x8664;
  /// The version resource's bytes; none: the file has no resource section.
  std::optional<std::string> version_resource = std::nullopt;
  /// The resource type the version resource is filed under (16 is the
  /// version type).
  std::uint32_t resource_type = 16;
};

/// A PE32+ file: DOS header, PE header at `pe_offset`, one section ".rsrc"
/// at file offset 0x400 (RVA 0x1000) holding the resource directory.
inline std::string make_pe(const Pe& spec) {
  std::string b(0x400, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  put32(b, 60, spec.pe_offset);
  const std::size_t pe = spec.pe_offset;
  b.replace(pe, 4, std::string("PE\0\0", 4));
  put16(b, pe + 4, spec.machine);
  put16(b, pe + 6, 1);       // sections
  put16(b, pe + 20, 0xF0);   // optional header size
  const std::size_t opt = pe + 24;
  put16(b, opt, 0x20b);      // PE32+
  put32(b, opt + 108, 16);   // data directories
  if (b.size() < 0x400) b.resize(0x400, '\0');
  if (!spec.version_resource) return b;

  std::string rsrc(0x58, '\0');
  // Type -> name 1 -> language 0x409 -> data entry.
  put16(rsrc, 0x00 + 14, 1);
  put32(rsrc, 0x10, spec.resource_type);
  put32(rsrc, 0x14, 0x80000000u | 0x18);
  put16(rsrc, 0x18 + 14, 1);
  put32(rsrc, 0x28, 1);
  put32(rsrc, 0x2C, 0x80000000u | 0x30);
  put16(rsrc, 0x30 + 14, 1);
  put32(rsrc, 0x40, 0x409);
  put32(rsrc, 0x44, 0x48);
  put32(rsrc, 0x48, 0x1000 + 0x58);
  put32(rsrc, 0x4C, static_cast<std::uint32_t>(spec.version_resource->size()));
  rsrc += *spec.version_resource;
  pad4(rsrc);

  put32(b, opt + 112 + 16, 0x1000);  // the resource directory
  put32(b, opt + 112 + 20, static_cast<std::uint32_t>(rsrc.size()));
  const std::size_t section = opt + 0xF0;
  b.replace(section, 5, ".rsrc");
  put32(b, section + 8, static_cast<std::uint32_t>(rsrc.size()));   // virtual size
  put32(b, section + 12, 0x1000);                                   // virtual address
  put32(b, section + 16, static_cast<std::uint32_t>(rsrc.size()));  // raw size
  put32(b, section + 20, 0x400);                                    // raw offset
  return b + rsrc;
}

/// A PE file whose resource says "Unity Version" `version`.
inline std::string pe_editor(std::string_view version, std::uint16_t machine = 0x8664) {
  return make_pe({.machine = machine,
                  .version_resource = version_info("040904b0", {{"CompanyName", "Unity Technologies"},
                                                                {"Unity Version", std::string(version)}})});
}

/// The first 64 bytes of an ELF file (then `extra` zero bytes).
inline std::string make_elf(std::uint16_t machine, std::uint8_t elf_class = 2, std::size_t extra = 0) {
  std::string b(64 + extra, '\0');
  b.replace(0, 4, "\x7f" "ELF");
  b[4] = static_cast<char>(elf_class);
  b[5] = 1;  // little-endian
  b[6] = 1;
  put16(b, 16, 2);  // an executable
  put16(b, 18, machine);
  return b;
}

}  // namespace exe_fixtures
