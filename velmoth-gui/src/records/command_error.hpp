#pragma once
// The one error a command hands back to the interface. Making one is also
// the moment the failure is logged: every maker writes one Error record on
// `orvandel::commands` (the plain `localizable` constructor and
// `quiet_message` leave that to their caller), and the record's `gui_toast`
// key decides whether the interface shows it as a toast.
//
// JSON forms:
//   {"type":"Unrecoverable","message":"..."}
//   {"type":"Localizable","id":"...","args":{"err":"..."}}
//   {"type":"Handleable","message":"...","body":{"type":"MissingDependencies","dependencies":[["a",">=1.0.0"]]}}
// Debug forms:
//   Unrecoverable { message: "..." }
//   Localizable(LocalizableCommandError { id: "...", args: {"err": "..."} })
//   Handleable { message: "...", body: MissingDependencies { dependencies: [("a", ">=1.0.0")] } }

#include <concepts>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include <support/error/error.hpp>
#include <support/json/error.hpp>
#include <support/json/value.hpp>
#include <support/text/debug.hpp>
#include <velmoth_vpm/unity_project/add_package_error.hpp>
#include <velmoth_vpm/version/range.hpp>

namespace orvandel::compressor {
struct CompressError;
}

namespace velmoth_vpm::unity_project {
struct MigrateUnityError;
struct MigrateVpmError;
}  // namespace velmoth_vpm::unity_project

namespace orvandel::records {

inline constexpr std::string_view commands_target = "orvandel::commands";

/// A failure the interface reports with its own translated wording.
struct LocalizableCommandError {
  std::string id;
  /// Named values for the translation, in insertion order; a key set again
  /// keeps its place and takes the new value.
  std::vector<std::pair<std::string, std::string>> args;

  void set_arg(std::string key, std::string value);
};

/// What a `Handleable` error names as missing: (package name, range text).
struct MissingDependencies {
  std::vector<std::pair<std::string, std::string>> dependencies;
};

using HandleableErrorBody = std::variant<MissingDependencies>;

/// An error's display text and the texts of its causes, outermost first.
struct ErrorChain {
  std::string message;
  std::vector<std::string> causes;
};

/// The chains of the library errors that reach the command boundary.
ErrorChain error_chain(const support::error::IoError& error);
ErrorChain error_chain(const support::json::Error& error);
ErrorChain error_chain(const velmoth_vpm::unity_project::AddPackageError& error);
ErrorChain error_chain(const velmoth_vpm::unity_project::ReinstallPackagesError& error);
ErrorChain error_chain(const velmoth_vpm::unity_project::MigrateUnityError& error);
ErrorChain error_chain(const velmoth_vpm::unity_project::MigrateVpmError& error);
ErrorChain error_chain(const ErrorChain& chain);

template <class E>
concept ChainedError = requires(const E& e) {
  { error_chain(e) } -> std::same_as<ErrorChain>;
};

/// While one lives on a thread, the calls answered there were made by the
/// interface on its own (at start, to fill a page, in a poll), not by the
/// user: their failures are logged with `gui_toast` false. The interface
/// shows such a failure where it matters (the page that could not load),
/// and the user, who asked for nothing, gets no toast.
class UnaskedCall {
 public:
  UnaskedCall();
  ~UnaskedCall();
  UnaskedCall(const UnaskedCall&) = delete;
  UnaskedCall& operator=(const UnaskedCall&) = delete;
  /// Whether the current thread answers an unasked call.
  [[nodiscard]] static bool active();
};

class CommandError {
 public:
  struct Unrecoverable {
    std::string message;
  };
  struct Localizable {
    std::unique_ptr<LocalizableCommandError> error;
  };
  struct Handleable {
    std::string message;
    HandleableErrorBody body;
  };
  using Variant = std::variant<Unrecoverable, Localizable, Handleable>;

  /// `Unrecoverable` with the error's text and each cause not already
  /// contained in the text so far, joined by ": "; logs it.
  template <ChainedError E>
  static CommandError from_error(const E& error) {
    return from_chain(error_chain(error));
  }
  static CommandError from_chain(const ErrorChain& chain);
  /// `Unrecoverable` with this text; logs it (with `gui_toast` false in an
  /// unasked call).
  static CommandError unrecoverable_message(std::string message);
  /// `Unrecoverable` with this text; logs nothing (the caller has written a
  /// line of its own at a lower level).
  static CommandError quiet_message(std::string message);
  /// `Handleable` naming the missing dependencies (ranges printed); logs it
  /// with `gui_toast` false.
  static CommandError missing_dependencies(
      std::string message, const std::vector<std::pair<std::string, velmoth_vpm::version::VersionRange>>& dependencies);
  /// `Localizable`; does not log.
  static CommandError localizable(std::string id, std::vector<std::pair<std::string, std::string>> args = {});
  /// Missing dependencies become `Handleable`, everything else `Unrecoverable`.
  static CommandError from_add_package_error(const velmoth_vpm::unity_project::AddPackageError& error);
  /// The same for the failure of a reinstall ("Package {} is not installed"
  /// stays `Unrecoverable`).
  static CommandError from_add_package_error(const velmoth_vpm::unity_project::ReinstallPackagesError& error);
  /// A failed backup: its I/O or ZIP error with the causes, the task's end
  /// ("task was cancelled", "task panicked: ..."), or "semaphore closed"; logs it.
  static CommandError from_backup_error(const compressor::CompressError& error);
  /// A migration error that wraps an add-package error is converted as one;
  /// any other as `from_error`. `E` answers the wrapped error (or null)
  /// through `add_package_error()`.
  template <class E>
    requires requires(const E& e) {
      { e.add_package_error() } -> std::convertible_to<const velmoth_vpm::unity_project::AddPackageError*>;
    }
  static CommandError from_migration_error(const E& error) {
    if (const velmoth_vpm::unity_project::AddPackageError* wrapped = error.add_package_error()) {
      return from_add_package_error(*wrapped);
    }
    return from_error(error);
  }

  CommandError(CommandError&&) noexcept = default;
  CommandError& operator=(CommandError&&) noexcept = default;

  [[nodiscard]] const Variant& variant() const { return variant_; }
  /// The message of `Unrecoverable` and `Handleable`; the id of `Localizable`.
  [[nodiscard]] std::string_view text() const;
  [[nodiscard]] support::json::Value to_json() const;

 private:
  explicit CommandError(Variant v) : variant_(std::move(v)) {}
  Variant variant_;
};

void debug_fmt(support::text::DebugWriter& w, const CommandError& e);

}  // namespace orvandel::records
