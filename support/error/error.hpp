#pragma once
// The I/O error value shared by every layer: a kind, a message and an
// optional cause. Its text is the message followed by each cause after ": ",
// leaving out a cause whose text the message already holds.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

namespace support::text {
class DebugWriter;
}

namespace support::error {

enum class ErrorKind {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  InvalidInput,
  InvalidData,
  IsADirectory,
  NotADirectory,
  WriteZero,
  Interrupted,
  Unsupported,
  UnexpectedEof,
  Other,
};

/// Lower-case words for a kind ("not found", "permission denied", ...).
std::string_view kind_text(ErrorKind kind);

/// The kind that an operating-system error code stands for.
ErrorKind kind_of(std::error_code code);

struct IoError {
  ErrorKind kind = ErrorKind::Other;
  std::string message;
  /// The error this one was caused by, if any. Shared so that errors copy cheaply.
  std::shared_ptr<const IoError> cause;

  IoError() = default;
  IoError(ErrorKind kind, std::string message) : kind(kind), message(std::move(message)) {}
  IoError(ErrorKind kind, std::string message, IoError cause)
      : kind(kind), message(std::move(message)),
        cause(std::make_shared<const IoError>(std::move(cause))) {}

  /// An error from an operating-system error code, with `context` as its message
  /// and the system's own description as its cause.
  static IoError from_code(std::error_code code, std::string context);
  /// Same, from `errno`.
  static IoError from_errno(int err, std::string context);

  /// A new error with `message` whose cause is this error; it keeps this kind.
  [[nodiscard]] IoError context(std::string message) const;

  /// The message, then each cause after ": " (a cause already contained in the
  /// text so far is left out).
  [[nodiscard]] std::string to_string() const;
};

/// Joins a message and the texts of its causes, outermost first, with ": ",
/// skipping a cause whose text is already contained in the text so far.
std::string chain_text(std::string_view message, std::span<const std::string> causes);

bool operator==(const IoError& a, const IoError& b);

/// "NotFound", "PermissionDenied", ... as the debug form writes a kind.
std::string_view kind_name(ErrorKind kind);

/// 'IoError { kind: NotFound, message: "missing", cause: None }', the cause
/// as 'Some(IoError { ... })'.
void debug_fmt(support::text::DebugWriter& w, const IoError& e);

}  // namespace support::error

template <>
struct fmt::formatter<support::error::IoError> : fmt::formatter<std::string_view> {
  auto format(const support::error::IoError& e, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
  }
};
