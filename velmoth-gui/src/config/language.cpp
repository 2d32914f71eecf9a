/*
 * Picks the interface language from environment variables: the lookup feeds an ordered list of
 * preferred names, and the first name with a known prefix wins. The lookup is passed in, so the
 * choice can run on any source of values.
 */
#include <orvandel/config/language.hpp>

#include <array>
#include <cstdlib>

namespace orvandel::config {

EnvLookup process_env() {
  return [](std::string_view name) -> std::optional<std::string> {
    // `getenv` needs a terminated string, which a view does not promise.
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

std::vector<std::string> preferred_languages(const EnvLookup& env) {
  std::vector<std::string> names;
  if (auto list = env("LANGUAGE")) {
    std::string_view rest = *list;
    while (!rest.empty()) {
      auto colon = rest.find(':');
      std::string_view name = rest.substr(0, colon);
      if (!name.empty()) names.emplace_back(name);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  // Only the first non-empty variable counts: an empty LC_ALL falls through to LC_MESSAGES.
  for (std::string_view var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto v = env(var);
    if (v && !v->empty()) {
      names.push_back(*v);
      break;
    }
  }
  return names;
}

namespace {

struct Recognised {
  std::string_view prefix;
  std::string_view language;
};

// Every Chinese tag (zh-CN, zh-TW, zh-Hant, ...) gives the one Chinese
// translation there is.
constexpr std::array<Recognised, 4> recognised = {{{"en", "en"}, {"de", "de"}, {"ja", "ja"}, {"zh", "zh_hans"}}};

}  // namespace

std::string language_from_preferred(std::span<const std::string> names) {
  for (const std::string& name : names) {
    // With "fr:de_AT", "fr" matches nothing and "de" decides. Case matters, so "DE" is passed
    // over.
    const std::string_view code = std::string_view(name).substr(0, 2);
    for (const auto& r : recognised) {
      if (code == r.prefix) return std::string(r.language);
    }
  }
  return "en";
}

std::string default_language(const EnvLookup& env) {
  auto names = preferred_languages(env);
  return language_from_preferred(names);
}

}  // namespace orvandel::config
