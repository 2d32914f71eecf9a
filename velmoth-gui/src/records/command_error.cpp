/*
 * Turns library failures into the single error value a command returns, and renders that value as
 * text, JSON or debug output. Errors are first flattened by error_chain into a message and a list
 * of causes, which from_chain joins and passes to unrecoverable_message. That function and
 * missing_dependencies write the log records, so converters built on them must not log again. The
 * three renderers visit the same variant, so a new alternative needs an arm in each of them.
 */
#include <orvandel/records/command_error.hpp>

#include <support/log/log.hpp>
#include <support/log/quiet.hpp>
#include <support/meta/overloaded.hpp>
#include <velmoth_vpm/unity_project/migrate_unity_2022.hpp>
#include <velmoth_vpm/unity_project/migrate_vpm.hpp>

#include <orvandel/compressor/compressor.hpp>
#include <orvandel/utils/json_object.hpp>

namespace orvandel::records {

namespace json = support::json;

void LocalizableCommandError::set_arg(std::string key, std::string value) {
  // A linear scan keeps the insertion order that a map would lose. With args [err=a, path=p],
  // setting err to b gives [err=b, path=p].
  for (auto& [k, v] : args) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  args.emplace_back(std::move(key), std::move(value));
}

ErrorChain error_chain(const support::error::IoError& error) {
  ErrorChain chain{error.message, {}};
  // Follows the cause pointers until null, outermost first: an error "a" caused by "b", itself
  // caused by "c", gives message "a" and causes ["b", "c"]. The pointers are only borrowed; the
  // texts are copied.
  for (const auto* cause = error.cause.get(); cause; cause = cause->cause.get()) chain.causes.push_back(cause->message);
  return chain;
}

ErrorChain error_chain(const json::Error& error) { return ErrorChain{error.to_string(), {}}; }

ErrorChain error_chain(const velmoth_vpm::unity_project::AddPackageError& error) {
  return ErrorChain{error.message(), {}};
}

ErrorChain error_chain(const velmoth_vpm::unity_project::ReinstallPackagesError& error) {
  return ErrorChain{error.message(), {}};
}

// Unlike the add and reinstall errors, whose cause lists stay empty, a migration error supplies
// its own causes for from_chain to join.
ErrorChain error_chain(const velmoth_vpm::unity_project::MigrateUnityError& error) {
  return ErrorChain{error.message(), error.causes()};
}

ErrorChain error_chain(const velmoth_vpm::unity_project::MigrateVpmError& error) {
  return ErrorChain{error.message(), error.causes()};
}

// The identity overload makes ErrorChain itself satisfy ChainedError, so a chain built by hand can
// go through from_error like any library error.
ErrorChain error_chain(const ErrorChain& chain) { return chain; }

CommandError CommandError::from_chain(const ErrorChain& chain) {
  // Message "read a" with causes "read a" and "denied" becomes "read a: denied", since the first
  // cause is already in the text.
  return unrecoverable_message(support::error::chain_text(chain.message, chain.causes));
}

// Every error record of the call's thread, the command layer's own and those
// of the libraries it calls (a repository refresh's message, say), is quiet.
UnaskedCall::UnaskedCall() { support::log::begin_quiet_errors(); }
// Balances the begin call of the constructor. The quiet state belongs to the thread, so the object
// must end on the thread that made it; with copying deleted, one begin is matched by one end.
UnaskedCall::~UnaskedCall() { support::log::end_quiet_errors(); }
bool UnaskedCall::active() { return support::log::quiet_errors(); }

CommandError CommandError::unrecoverable_message(std::string message) {
  // The record is written before message is moved into the error. The text is passed as an
  // argument, not as the format, so braces in it are printed as they are.
  support::log::error(commands_target, "{}", message);
  return CommandError(Unrecoverable{std::move(message)});
}

CommandError CommandError::quiet_message(std::string message) {
  return CommandError(Unrecoverable{std::move(message)});
}

CommandError CommandError::missing_dependencies(
    std::string message, const std::vector<std::pair<std::string, velmoth_vpm::version::VersionRange>>& dependencies) {
  MissingDependencies body;
  body.dependencies.reserve(dependencies.size());
  // Ranges are turned into text here, so the error body holds plain strings and the renderers need
  // no version types.
  for (const auto& [name, range] : dependencies) body.dependencies.emplace_back(name, range.to_string());
  support::log::error(commands_target, {.gui_toast = false}, "{}", message);
  return CommandError(Handleable{std::move(message), std::move(body)});
}

CommandError CommandError::localizable(std::string id, std::vector<std::pair<std::string, std::string>> args) {
  auto error = std::make_unique<LocalizableCommandError>();
  error->id = std::move(id);
  // Going through set_arg instead of moving the whole list folds repeated keys: err=a followed by
  // err=b leaves a single err=b.
  for (auto& [k, v] : args) error->set_arg(std::move(k), std::move(v));
  return CommandError(Localizable{std::move(error)});
}

CommandError CommandError::from_add_package_error(const velmoth_vpm::unity_project::AddPackageError& error) {
  // get_if gives null for any other alternative, which then falls through to from_error. Returning
  // here keeps the failure to one log record, because missing_dependencies writes its own.
  if (const auto* missing = std::get_if<velmoth_vpm::unity_project::AddPackageError::DependenciesNotFound>(&error.error)) {
    return missing_dependencies(error.message(), missing->dependencies);
  }
  return from_error(error);
}

CommandError CommandError::from_add_package_error(const velmoth_vpm::unity_project::ReinstallPackagesError& error) {
  using velmoth_vpm::unity_project::ReinstallPackagesError;
  if (const auto* missing = std::get_if<ReinstallPackagesError::DependenciesNotFound>(&error.error)) {
    return missing_dependencies(error.message(), missing->dependencies);
  }
  return from_error(error);
}

CommandError CommandError::from_backup_error(const compressor::CompressError& error) {
  using compressor::CompressError;
  // Each arm ends in one call to unrecoverable_message, directly or through from_error, so a
  // failed backup is logged once. The I/O and ZIP arms use from_error because it carries the
  // causes along.
  return std::visit(support::meta::Overloaded{
                        [](const CompressError::Io& e) { return from_error(e.error); },
                        [](const CompressError::Zip& e) { return from_error(e.error); },
                        [](const CompressError::TaskFailed& e) { return unrecoverable_message(e.error.to_string()); },
                        [](const CompressError::BudgetClosed&) { return unrecoverable_message("semaphore closed"); },
                    },
                    error.error);
}

// The view points into this error's own strings, so it must not be used after the error is
// destroyed, moved from or assigned to.
std::string_view CommandError::text() const {
  return std::visit(support::meta::Overloaded{
                        [](const Unrecoverable& u) -> std::string_view { return u.message; },
                        [](const Localizable& l) -> std::string_view { return l.error->id; },
                        [](const Handleable& h) -> std::string_view { return h.message; },
                    },
                    variant_);
}

json::Value CommandError::to_json() const {
  return std::visit(
      support::meta::Overloaded{
          [](const Unrecoverable& u) {
            return utils::json_object({{"type", json::Value("Unrecoverable")}, {"message", json::Value(u.message)}});
          },
          [](const Localizable& l) {
            json::Object args;
            for (const auto& [k, v] : l.error->args) args.insert(k, json::Value(v));
            return utils::json_object(
                {{"type", json::Value("Localizable")}, {"id", json::Value(l.error->id)}, {"args", json::Value(std::move(args))}});
          },
          [](const Handleable& h) {
            // MissingDependencies is the sole alternative of the body variant today. If another is
            // added, this get throws std::bad_variant_access for it, so both this arm and the one
            // in debug_fmt would have to branch on the body.
            const auto& missing = std::get<MissingDependencies>(h.body);
            json::Array deps;
            for (const auto& [name, range] : missing.dependencies) {
              // A dependency goes out as a two-element array, name first, such as ["a",
              // ">=1.0.0"], not as an object with keys.
              deps.push_back(json::Value(json::Array{json::Value(name), json::Value(range)}));
            }
            return utils::json_object(
                {{"type", json::Value("Handleable")},
                 {"message", json::Value(h.message)},
                 {"body", utils::json_object({{"type", json::Value("MissingDependencies")},
                                              {"dependencies", json::Value(std::move(deps))}})}});
          },
      },
      variant_);
}

void debug_fmt(support::text::DebugWriter& w, const CommandError& e) {
  using support::text::DebugMap;
  using support::text::DebugStruct;
  using support::text::DebugTuple;
  std::visit(support::meta::Overloaded{
                 [&](const CommandError::Unrecoverable& u) {
                   DebugStruct(w, "Unrecoverable").field("message", u.message).finish();
                 },
                 [&](const CommandError::Localizable& l) {
                   const LocalizableCommandError& inner = *l.error;
                   // The nested values are passed as callables that write themselves to the writer
                   // they are given. They capture by reference, so they have to be used up by
                   // finish() within this arm.
                   auto args = [&](support::text::DebugWriter& aw) { DebugMap(aw).entries(inner.args).finish(); };
                   auto record = [&](support::text::DebugWriter& rw) {
                     DebugStruct(rw, "LocalizableCommandError").field("id", inner.id).field("args", args).finish();
                   };
                   DebugTuple(w, "Localizable").field(record).finish();
                 },
                 [&](const CommandError::Handleable& h) {
                   const auto& missing = std::get<MissingDependencies>(h.body);
                   auto body = [&](support::text::DebugWriter& bw) {
                     DebugStruct(bw, "MissingDependencies").field("dependencies", missing.dependencies).finish();
                   };
                   DebugStruct(w, "Handleable").field("message", h.message).field("body", body).finish();
                 },
             },
             e.variant());
}

}  // namespace orvandel::records
