#pragma once
// The two VPMM package commands:
//
//   vpmm_package_updated_dates   {}                   -> {name: updated_at, ...} from the cached summaries
//   vpmm_package_repo_url        {packageId: text}    -> the address of a repository listing it, or null
//
// The lookup asks the search API under a permit of `vpmm_request_limiter`,
// within 15 seconds, and answers only an absolute http or https address of
// the answer's "userRepos" lists: any other text there is passed over.

#include <chrono>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <support/http/client.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::environment::vpmm {

inline constexpr std::chrono::milliseconds vpmm_lookup_timeout{15'000};

/// The lookup's time limit; the program uses the default, tests manage a
/// shorter one as state.
struct VpmmLookupLimits {
  std::chrono::milliseconds total_timeout = vpmm_lookup_timeout;
};

/// `base` and "/api/search/packages?name=", the encoded id and
/// "&latestOnly=true&includeFiles=false".
[[nodiscard]] std::string vpmm_lookup_url(std::string_view base, std::string_view package_id);

/// The first absolute http or https address among the "userRepos" lists of
/// a lookup answer, in order; none when there is no such address or the
/// answer is unreadable.
[[nodiscard]] std::optional<std::string> repository_of_lookup(std::string_view body);

/// The lookup of `package_id` at `base`. Failures, logged at warning level
/// with the same text: "vpmm: repo lookup for {id}: {client text}" when the
/// request fails, "vpmm: reading repo lookup for {id}: {text}" when its body
/// does. A status outside 200 to 299 gives none.
[[nodiscard]] std::expected<std::optional<std::string>, CommandError> lookup_package_repository(
    const support::http::Client& client, std::string_view base, std::string_view package_id,
    const VpmmLookupLimits& limits = {}, std::stop_token stop = {});

void define_vpmm_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);

}  // namespace orvandel::commands::environment::vpmm
