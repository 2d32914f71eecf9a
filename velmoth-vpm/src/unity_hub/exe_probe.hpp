#pragma once
// What an editor executable says about itself without being run: its
// processor architecture (from the PE or ELF header) and, for the Windows
// form, its version (the "Unity Version" value of the version resource).
//
// The readers work on bytes: the header readers on the first bytes of the
// file, the version reader on any source that answers a byte range, so a
// file of hundreds of megabytes is read only where the resource lies. Every
// refusal is an invalid-data I/O error with a fixed text; nothing is logged.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <support/error/error.hpp>
#include <velmoth_vpm/version/unity_version.hpp>

namespace velmoth_vpm::unity_hub {

/// The processor an editor is built for.
enum class EditorArchitecture : std::uint8_t { X86_64, Arm64, Unknown };

/// "X86_64", "Arm64", "Unknown".
[[nodiscard]] std::string_view architecture_name(EditorArchitecture architecture);

/// One editor found in an install folder or listed by Unity Hub.
struct FoundEditor {
  /// The editor's executable.
  std::filesystem::path path;
  version::UnityVersion version;
  EditorArchitecture architecture = EditorArchitecture::Unknown;

  friend bool operator==(const FoundEditor&, const FoundEditor&) = default;
};

template <class T>
using ProbeResult = std::expected<T, support::error::IoError>;

// ---- PE (the Windows form) ----

/// How many leading bytes the PE header reader needs.
inline constexpr std::size_t PE_HEADER_BYTES = 512;

/// The architecture from the first `PE_HEADER_BYTES` bytes of a PE file:
/// the header offset at 60 (offset + 24 must stay below 512), the signature
/// "PE\0\0" there, then the machine field (0x8664: X86_64, 0xAA64: Arm64).
/// Fewer bytes: "early eof"; then "invalid PE header or too big offset",
/// "invalid PE header", "unknown architecture".
[[nodiscard]] ProbeResult<EditorArchitecture> pe_architecture(std::string_view first_bytes);

/// A file as ranges of bytes: `read(offset, size)` answers the bytes there,
/// fewer at the end of the file, or an error when the file cannot be read.
using ByteSource = std::function<ProbeResult<std::string>(std::uint64_t offset, std::size_t size)>;

/// A byte source over bytes in memory (which must outlive it).
[[nodiscard]] ByteSource memory_source(std::string_view bytes);

/// The text of the version resource value "\StringFileInfo\040904b0\Unity
/// Version", found through the PE file's resource directory (type 16,
/// name 1, the first language) and decoded from UTF-16 (unpaired
/// surrogates become U+FFFD; the text ends at the first NUL). Errors: "no
/// version resource" when the file is no PE file or has no version
/// resource, "version info not found" when the resource lacks the value;
/// read errors of the source as they are.
[[nodiscard]] ProbeResult<std::string> pe_unity_version_text(const ByteSource& source);

/// The version of a PE editor: the value's text before its first "_",
/// parsed; "invalid version" when it does not parse.
[[nodiscard]] ProbeResult<version::UnityVersion> pe_unity_version(const ByteSource& source);

// ---- ELF (the Linux form) ----

/// How many leading bytes the ELF header reader needs.
inline constexpr std::size_t ELF_HEADER_BYTES = 64;

/// The architecture from the first `ELF_HEADER_BYTES` bytes of an ELF
/// file: a 64-bit class, and the machine field in the file's byte order
/// (62: X86_64, 183: Arm64). Fewer bytes: "early eof"; then "invalid ELF
/// header", "not a 64-bit ELF file", "unknown architecture".
[[nodiscard]] ProbeResult<EditorArchitecture> elf_architecture(std::string_view first_bytes);

// ---- on files (blocking) ----

/// The first `count` bytes of a file (fewer when it is shorter), or the
/// system's error when it cannot be opened or read.
[[nodiscard]] ProbeResult<std::string> read_file_head(const std::filesystem::path& file, std::size_t count);

/// A byte source over a file, opened once for the source's life.
[[nodiscard]] ProbeResult<ByteSource> file_source(const std::filesystem::path& file);

/// `pe_unity_version` of a file.
[[nodiscard]] ProbeResult<version::UnityVersion> read_unity_exe_version(const std::filesystem::path& exe);

/// `pe_architecture` of a file's first 512 bytes.
[[nodiscard]] ProbeResult<EditorArchitecture> read_unity_exe_architecture(const std::filesystem::path& exe);

/// `elf_architecture` of a file's first 64 bytes.
[[nodiscard]] ProbeResult<EditorArchitecture> read_elf_architecture(const std::filesystem::path& exe);

}  // namespace velmoth_vpm::unity_hub
