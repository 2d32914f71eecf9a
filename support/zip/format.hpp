#pragma once
// The record signatures and fixed sizes of the ZIP format that the reader
// and the writer share (internal to the ZIP sources).

#include <cstddef>
#include <cstdint>

namespace support::zip::format {

inline constexpr std::uint32_t kLocalHeaderSig = 0x04034b50;
inline constexpr std::uint32_t kCentralHeaderSig = 0x02014b50;
inline constexpr std::uint32_t kEndSig = 0x06054b50;
inline constexpr std::uint32_t kZip64EndSig = 0x06064b50;
inline constexpr std::uint32_t kZip64LocatorSig = 0x07064b50;
inline constexpr std::uint16_t kExtraZip64 = 0x0001;
inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralHeaderSize = 46;

}  // namespace support::zip::format
