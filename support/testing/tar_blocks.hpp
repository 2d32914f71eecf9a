#pragma once
// Tar archives built byte by byte, for tests of readers: headers of each
// form (POSIX ustar, old GNU, pre-POSIX), any type flag and path, sizes in
// octal or base-256, and a checksum that can be made wrong on purpose.
//
//   std::string tar = tar_entry({.name = "a.txt"}, "hello") + tar_end();

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace support::testing {

struct TarHeaderSpec {
  enum class Magic { Ustar, Gnu, None };

  std::string name = {};
  /// The ustar prefix field (written in every form; only ustar readers use it).
  std::string prefix = {};
  Magic magic = Magic::Ustar;
  char type_flag = '0';
  /// Set by `tar_entry` to the data's length.
  std::uint64_t size = 0;
  bool base256_size = false;
  /// Added to the right checksum.
  int checksum_delta = 0;
};

/// One 512-byte header block.
inline std::string tar_header(const TarHeaderSpec& spec) {
  std::string block(512, '\0');
  const auto put = [&](std::size_t at, std::string_view text) { std::memcpy(block.data() + at, text.data(), text.size()); };
  const auto octal = [&](std::size_t at, std::size_t len, std::uint64_t value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*llo", static_cast<int>(len - 1), static_cast<unsigned long long>(value));
    put(at, std::string_view(buf, len - 1));
  };
  put(0, spec.name.substr(0, 100));
  octal(100, 8, spec.type_flag == '5' ? 0755 : 0644);
  octal(108, 8, 0);
  octal(116, 8, 0);
  if (spec.base256_size) {
    block[124] = static_cast<char>(0x80);
    for (int i = 0; i < 8; ++i) block[135 - i] = static_cast<char>((spec.size >> (8 * i)) & 0xFF);
  } else {
    octal(124, 12, spec.size);
  }
  octal(136, 12, 0);
  block[156] = spec.type_flag;
  if (spec.magic == TarHeaderSpec::Magic::Ustar) put(257, std::string_view("ustar\0" "00", 8));
  if (spec.magic == TarHeaderSpec::Magic::Gnu) put(257, std::string_view("ustar  \0", 8));
  put(345, spec.prefix.substr(0, 155));
  std::memset(block.data() + 148, ' ', 8);
  long sum = 0;
  for (char c : block) sum += static_cast<unsigned char>(c);
  sum += spec.checksum_delta;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06lo", sum);
  put(148, std::string_view(buf, 6));
  block[154] = '\0';
  return block;
}

/// A header with the data's length as its size, the data and its padding.
inline std::string tar_entry(TarHeaderSpec spec, std::string_view data) {
  spec.size = data.size();
  std::string out = tar_header(spec);
  out += data;
  out.append((512 - data.size() % 512) % 512, '\0');
  return out;
}

/// The end of an archive: two zero blocks.
inline std::string tar_end() { return std::string(1024, '\0'); }

inline std::span<const std::byte> bytes_of(std::string_view s) { return std::as_bytes(std::span(s.data(), s.size())); }

inline std::string text_of(std::span<const std::byte> b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

}  // namespace support::testing
