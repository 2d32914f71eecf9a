#pragma once
// The default interface language, from the user's preferred languages.
//
// The preferred languages are the entries of LANGUAGE (a colon-separated
// list), then the locale of messages: LC_ALL, else LC_MESSAGES, else LANG
// ("de_DE.UTF-8" names German).

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvandel::config {

/// The value of an environment variable; none when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

/// The process environment.
EnvLookup process_env();

/// The user's preferred language names, in order of preference; empty
/// entries are left out.
std::vector<std::string> preferred_languages(const EnvLookup& env);

/// The first name whose first two characters are exactly "en", "de", "ja" or
/// "zh" decides: "en", "de", "ja" or "zh_hans". None matching: "en".
std::string language_from_preferred(std::span<const std::string> names);

/// `language_from_preferred(preferred_languages(env))`.
std::string default_language(const EnvLookup& env);

}  // namespace orvandel::config
