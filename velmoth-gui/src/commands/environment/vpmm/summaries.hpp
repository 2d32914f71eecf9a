#pragma once
// The condensed VPMM results kept between runs: per package name the summary
// of its latest version's automated tests and what is needed to show it as a
// dependent of other packages, with the times of the last synchronisations.
//
// The document is compact JSON with every key always written (absent values
// as null, empty lists as []), map entries in key order so that one store
// always gives the same bytes:
//   {"synced_at_ms":0,"full_at_ms":0,"packages":{"name":{...}},"dependents":{"name":{...}}}
//
// Reading is strict: unknown keys are skipped at every level, a known key
// twice in one record, a missing key without a default, null anywhere but in
// the four optional values of a summary, a number of the wrong kind or out of
// its width, or anything after the document makes the whole document
// unreadable. A name repeated in one map is no error: the later entry wins.
// Records may also be given as arrays of their values in key order: a
// summary with all ten, a dependent from three, the store from none.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/json/reader.hpp>

namespace orvandel::commands::environment::vpmm {

inline constexpr std::string_view vpmm_target = "orvandel::commands::environment::vpmm";

/// The summary of one package's latest version on the VPMM service.
struct VpmmSummary {
  std::string version;
  std::uint32_t tests_passed = 0;
  std::uint32_t tests_warned = 0;
  std::uint32_t tests_failed = 0;
  /// The check name of every failed test, in the service's order (default: empty).
  std::vector<std::string> failed_checks;
  std::optional<bool> compile_verified;
  std::vector<std::string> unity_eras;
  std::optional<std::string> kind;
  std::optional<std::uint64_t> size;
  std::optional<std::string> updated_at;

  friend bool operator==(const VpmmSummary&, const VpmmSummary&) = default;
};

/// What is kept of a package to show it as a dependent of others.
struct DependentInfo {
  std::string display_name;
  std::string version;
  /// The names of the packages the version depends on.
  std::vector<std::string> deps;
  /// The repositories that list the package (default: empty).
  std::vector<std::string> user_repos;

  friend bool operator==(const DependentInfo&, const DependentInfo&) = default;
};

/// The whole cached document; the empty store is the default value.
struct SummaryStore {
  /// Milliseconds since 1970 of the last synchronisation of all kinds; 0: never.
  std::int64_t synced_at_ms = 0;
  /// The same for the last full synchronisation.
  std::int64_t full_at_ms = 0;
  std::map<std::string, VpmmSummary> packages;
  std::map<std::string, DependentInfo> dependents;

  friend bool operator==(const SummaryStore&, const SummaryStore&) = default;
};

/// Reads a whole document (only whitespace may follow it; no byte order mark
/// is skipped). The failure's text is for diagnostics only.
[[nodiscard]] support::json::Result<SummaryStore> read_summary_store(std::string_view bytes);

/// Appends the compact JSON text of `store` to `out`.
void write_summary_store(const SummaryStore& store, std::string& out);

}  // namespace orvandel::commands::environment::vpmm
