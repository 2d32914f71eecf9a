/*
 * Builds, compares and prints I/O errors that form a chain through `cause`. System codes enter
 * through `from_errno` or `from_code`, which classify them with `kind_of`; `context` then wraps an
 * error in a further message while keeping its kind. `to_string` walks the chain and leaves the
 * joining to `chain_text`, while `debug_fmt` shows each level on its own.
 */
#include <support/error/error.hpp>

#include <cerrno>
#include <vector>

#include <support/text/debug.hpp>

namespace support::error {

std::string_view kind_text(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NotFound: return "not found";
    case ErrorKind::PermissionDenied: return "permission denied";
    case ErrorKind::AlreadyExists: return "already exists";
    case ErrorKind::InvalidInput: return "invalid input";
    case ErrorKind::InvalidData: return "invalid data";
    case ErrorKind::IsADirectory: return "is a directory";
    case ErrorKind::NotADirectory: return "not a directory";
    case ErrorKind::WriteZero: return "write zero";
    case ErrorKind::Interrupted: return "interrupted";
    case ErrorKind::Unsupported: return "unsupported";
    case ErrorKind::UnexpectedEof: return "unexpected end of file";
    case ErrorKind::Other: return "other";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new kind is not handled.
  return "other";
}

std::string_view kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NotFound: return "NotFound";
    case ErrorKind::PermissionDenied: return "PermissionDenied";
    case ErrorKind::AlreadyExists: return "AlreadyExists";
    case ErrorKind::InvalidInput: return "InvalidInput";
    case ErrorKind::InvalidData: return "InvalidData";
    case ErrorKind::IsADirectory: return "IsADirectory";
    case ErrorKind::NotADirectory: return "NotADirectory";
    case ErrorKind::WriteZero: return "WriteZero";
    case ErrorKind::Interrupted: return "Interrupted";
    case ErrorKind::Unsupported: return "Unsupported";
    case ErrorKind::UnexpectedEof: return "UnexpectedEof";
    case ErrorKind::Other: return "Other";
  }
  return "Other";
}

void debug_fmt(support::text::DebugWriter& w, const IoError& e) {
  support::text::DebugStruct(w, "IoError")
      .field("kind", [&](support::text::DebugWriter& out) { out.write(kind_name(e.kind)); })
      .field("message", e.message)
      .field("cause",
             [&](support::text::DebugWriter& out) {
               if (!e.cause) {
                 out.write("None");
                 return;
               }
               support::text::DebugTuple(out, "Some").field(*e.cause).finish();
             })
      .finish();
}

ErrorKind kind_of(std::error_code code) {
  // The errno numbers below mean something only in these two categories; the same number in
  // another category stands for something else.
  if (code.category() != std::generic_category() && code.category() != std::system_category()) {
    return ErrorKind::Other;
  }
  switch (code.value()) {
    case ENOENT:
    // A path that runs through something other than a folder leads to no entry, so it counts as
    // not found; `NotADirectory` is never returned here.
    case ENOTDIR: return ErrorKind::NotFound;
    case EACCES:
    case EPERM:
    case EROFS: return ErrorKind::PermissionDenied;
    case EEXIST:
    case ENOTEMPTY: return ErrorKind::AlreadyExists;
    case EINVAL:
    case ENAMETOOLONG: return ErrorKind::InvalidInput;
    case EISDIR: return ErrorKind::IsADirectory;
    case EINTR: return ErrorKind::Interrupted;
    case ENOSYS:
    case ENOTSUP: return ErrorKind::Unsupported;
    default: return ErrorKind::Other;
  }
}

IoError IoError::from_code(std::error_code code, std::string context) {
  // Both levels get the same kind, so a caller can judge the outer error without walking to its
  // cause.
  return IoError(kind_of(code), std::move(context), IoError(kind_of(code), code.message()));
}

IoError IoError::from_errno(int err, std::string context) {
  return from_code(std::error_code(err, std::generic_category()), std::move(context));
}

IoError IoError::context(std::string msg) const { return IoError(kind, std::move(msg), *this); }

std::string chain_text(std::string_view message, std::span<const std::string> causes) {
  std::string text(message);
  for (const auto& cause : causes) {
    // The test is a plain substring search over the text built so far: "read x" with causes "disk
    // full" and "full" gives "read x: disk full".
    if (cause.empty() || text.find(cause) != std::string::npos) continue;
    text += ": ";
    text += cause;
  }
  return text;
}

std::string IoError::to_string() const {
  std::vector<std::string> causes;
  // Goes from the outermost cause inwards, the order `chain_text` expects.
  for (const IoError* c = cause.get(); c != nullptr; c = c->cause.get()) causes.push_back(c->message);
  return chain_text(message, causes);
}

bool operator==(const IoError& a, const IoError& b) {
  if (a.kind != b.kind || a.message != b.message) return false;
  // When either side has no cause, the two are equal only if both have none; past this line both
  // pointers can be followed.
  if (!a.cause || !b.cause) return !a.cause && !b.cause;
  return *a.cause == *b.cause;
}

}  // namespace support::error
