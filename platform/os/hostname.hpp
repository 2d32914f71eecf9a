#pragma once
// The computer's host name, and whether it holds a byte outside ASCII (tools
// that read the name as ASCII text stumble over such a name). The texts of a
// failed Windows network-parameter query are kept as pure functions.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <support/error/error.hpp>

namespace platform::os {

/// The host name's bytes as the system reports them (gethostname).
[[nodiscard]] std::expected<std::string, support::error::IoError> host_name();

/// Whether a byte at or above 0x80 comes before the first NUL byte of
/// `bytes` (all of them when there is none); false for an empty name.
[[nodiscard]] bool is_bad_host_name(std::string_view bytes);

/// A Win32 error code as an HRESULT: the code itself when it is 0 or
/// already negative as a signed value, else the failure bit and facility 7
/// over its low 16 bits.
[[nodiscard]] std::uint32_t hresult_from_win32(std::uint32_t code);

/// The message of a failed network-parameter query: the system's
/// description, " (", the HRESULT as "0x" and eight upper-case hexadecimal
/// digits, ")"; the HRESULT alone when there is no description.
[[nodiscard]] std::string network_params_error_text(std::string_view description, std::uint32_t win32_code);

}  // namespace platform::os
