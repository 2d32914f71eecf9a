#include <platform/elevation/elevation.hpp>

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <platform/process/process.hpp>
#include <support/fs/remove_tree.hpp>
#include <support/text/utf8.hpp>

namespace platform::elevation {

namespace fs = std::filesystem;
using support::error::IoError;

namespace {

/// UTF-16 code units of `text`, without a terminating NUL.
std::u16string utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const support::text::Utf8Char c = support::text::decode_utf8(text, pos);
    pos += c.length;
    const char32_t code = c.valid ? c.code : U'\uFFFD';
    if (code >= 0x10000) {
      const char32_t v = code - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
  }
  return out;
}

std::string base64(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t v = at(i) << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace

std::u16string wide_with_nul(std::string_view text) {
  std::u16string out = utf16(text);
  out.push_back(u'\0');
  return out;
}

ShellRequest shell_request(std::string_view program, std::string_view parameters, Show show) {
  return ShellRequest{
      .cb_size = shell_request_size,
      .mask = see_mask_nocloseprocess,
      .has_owner_window = false,
      .verb = wide_with_nul("runas"),
      .file = wide_with_nul(program),
      .parameters = wide_with_nul(parameters),
      .has_directory = false,
      .show = static_cast<std::int32_t>(show),
  };
}

std::string installer_parameters(std::string_view target_folder) { return fmt::format("/D={}", target_folder); }

std::string utf16le_base64(std::string_view text) {
  const std::u16string units = utf16(text);
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (const char16_t u : units) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  return base64(bytes);
}

std::string deletion_script(std::string_view path) {
  return fmt::format(
      "$p = [System.Text.Encoding]::Unicode.GetString([System.Convert]::FromBase64String('{}')); "
      "if (Test-Path -LiteralPath $p -PathType Container) {{ [System.IO.Directory]::Delete($p, $true) }} "
      "else {{ [System.IO.File]::Delete($p) }}",
      utf16le_base64(path));
}

std::string deletion_parameters(std::string_view path) {
  return fmt::format("-NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand {}",
                     utf16le_base64(deletion_script(path)));
}

std::uint32_t hresult_from_win32(std::uint32_t code) {
  if (code == 0 || (code & 0x80000000u) != 0) return code;
  return 0x80070000u | (code & 0xFFFFu);
}

std::string error_description(std::string_view message, std::uint32_t win32_code) {
  return fmt::format("{} (0x{:08X})", message, hresult_from_win32(win32_code));
}

std::expected<std::uint32_t, Failure> run_and_wait(std::string_view program, std::string_view parameters, Show show) {
  const process::Stdio streams = show == Show::Hidden ? process::Stdio::Null : process::Stdio::Inherit;
  process::Command command{.program = fs::path(std::string(program)), .out = streams, .err = streams};
  if (!parameters.empty()) command.args.emplace_back(parameters);
  auto child = process::spawn(command);
  if (!child) return std::unexpected(Failure{Failure::Kind::NotLaunched, child.error().to_string()});
  auto status = child->wait();
  if (!status) return std::unexpected(Failure{Failure::Kind::ExitCodeUnknown, status.error().to_string()});
  if (status->kind != process::ExitStatus::Kind::Exited) {
    return std::unexpected(Failure{Failure::Kind::ExitCodeUnknown, status->to_string()});
  }
  return static_cast<std::uint32_t>(status->value);
}

std::expected<void, IoError> delete_tree(const fs::path& path) { return support::fs::remove_tree(path); }

}  // namespace platform::elevation
