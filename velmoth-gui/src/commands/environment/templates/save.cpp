#include <orvandel/commands/environment/templates/save.hpp>

#include <chrono>

#include <fmt/format.h>

#include <support/json/error.hpp>
#include <support/log/log.hpp>
#include <support/text/utf8.hpp>
#include <support/text/white_space.hpp>
#include <velmoth_vpm/environment/user_repositories.hpp>
#include <velmoth_vpm/version/range.hpp>

#include <orvandel/templates/template_file.hpp>

namespace orvandel::commands::environment::templates {

namespace fs = std::filesystem;
namespace tpl = ::orvandel::templates;
namespace json = support::json;
using support::error::IoError;
using velmoth_vpm::version::VersionRange;

namespace {

constexpr std::string_view kBannedNameChars = "<>:\"/\\|?*";
constexpr std::size_t kMaxNameScalars = 100;
constexpr int kNumberedCandidates = 10;

std::string id_refusal(std::string_view text) {
  return json::Error::invalid_value(json::Unexpected::of_string(std::string(text)), tpl::template_id_expecting).message();
}

}  // namespace

const tpl::ProjectTemplate* find_template_by_id(const std::vector<tpl::ProjectTemplate>& list, std::string_view id) {
  for (const tpl::ProjectTemplate& t : list) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

std::string clean_template_name(std::string_view name) {
  std::string kept;
  kept.reserve(name.size());
  std::size_t scalars = 0;
  for (std::size_t pos = 0; pos < name.size() && scalars < kMaxNameScalars;) {
    const support::text::Utf8Scan scan = support::text::scan_utf8(name, pos);
    const std::string_view piece = name.substr(pos, scan.length);
    pos += scan.length;
    if (piece.size() == 1 && kBannedNameChars.find(piece[0]) != std::string_view::npos) continue;
    // The name comes from JSON text and so is UTF-8; should a stray byte
    // appear anyway, it counts as one replaced character.
    if (scan.valid) {
      kept += piece;
    } else {
      kept += "\xEF\xBF\xBD";
    }
    ++scalars;
  }
  std::string_view trimmed = support::text::trim_white_space(kept);
  while (trimmed.ends_with('.')) trimmed.remove_suffix(1);
  return std::string(trimmed);
}

std::expected<fs::path, IoError> save_new_template_file(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                        std::string_view name, std::string_view bytes) {
  const std::string stem = clean_template_name(name);
  const fs::path folder{std::string(tpl::templates_folder)};
  if (auto made = io.create_dir_all(folder); !made) {
    return std::unexpected(made.error().context(fmt::format("failed to create {}", io.resolve(folder).string())));
  }

  std::vector<std::string> candidates;
  candidates.push_back(stem);
  for (int n = 1; n <= kNumberedCandidates; ++n) candidates.push_back(fmt::format("{}_{}", stem, n));
  candidates.push_back(velmoth_vpm::environment::new_uuid_v4_simple());

  IoError last;
  for (const std::string& candidate : candidates) {
    const fs::path path = folder / (candidate + std::string(tpl::template_extension));
    auto file = io.create_new(path);
    if (!file) {
      last = std::move(file.error());
      continue;
    }
    support::log::info(templates_commands_target, "saving template {} ({}) to {}", name, name, path.string());
    // A file cut short would be read as a broken template: it goes.
    const auto writing = [&](const IoError& e) {
      (void)file->close();
      (void)io.remove_file(path);
      return std::unexpected(e.context(fmt::format("failed to write {}", io.resolve(path).string())));
    };
    if (auto written = file->write_all(bytes); !written) return writing(written.error());
    if (auto flushed = file->flush(); !flushed) return writing(flushed.error());
    if (auto closed = file->close(); !closed) return writing(closed.error());
    return path;
  }
  return std::unexpected(std::move(last));
}

std::expected<void, CommandError> save_template(const tpl::TemplatesState& state,
                                                const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                std::optional<std::string> id, std::string base, std::string name,
                                                std::string unity_range,
                                                std::vector<std::pair<std::string, std::string>> vpm_packages,
                                                std::vector<fs::path> unity_packages,
                                                const SaveTemplateServices& services) {
  const support::text::UtcTime now =
      services.now ? services.now()
                   : std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());

  auto unity_version = VersionRange::parse(unity_range);
  if (!unity_version) {
    return std::unexpected(CommandError::unrecoverable_message(
        fmt::format("Bad Unity Version Range ({}): {}", unity_range, unity_version.error().message())));
  }

  velmoth_vpm::version::DependencyMap dependencies;
  for (auto& [package, range_text] : vpm_packages) {
    auto range = VersionRange::parse(range_text);
    if (!range) {
      return std::unexpected(CommandError::unrecoverable_message(
          fmt::format("Bad Version Range ({}): {}", range_text, range.error().message())));
    }
    dependencies.insert(std::move(package), std::move(*range));
  }

  // A template file may not build on a user or legacy template, nor carry
  // an id of the program's namespace other than a user template id; the
  // list would refuse such a file, and the saved template would vanish.
  auto base_id = tpl::TemplateId::parse(base);
  if (!base_id || !base_id->allowed_as_base()) {
    return std::unexpected(
        CommandError::unrecoverable_message(fmt::format("Bad Template Base ({}): {}", base, id_refusal(base))));
  }
  // The ids of the built-in and legacy templates are left to the lookup
  // below: they never name a template file of their own, and fail there.
  std::optional<tpl::TemplateId> given_id;
  if (id) {
    given_id = tpl::TemplateId::parse(*id);
    const bool looked_up_only = *id == tpl::avatars_template_id || *id == tpl::worlds_template_id ||
                                *id == tpl::blank_template_id || id->starts_with(tpl::legacy_template_prefix);
    if (!given_id || (!given_id->allowed_as_file_id() && !looked_up_only)) {
      return std::unexpected(
          CommandError::unrecoverable_message(fmt::format("Bad Template Id ({}): {}", *id, id_refusal(*id))));
    }
  }

  tpl::PellixTemplateContent content;
  content.display_name = name;
  content.update_date = now;
  content.id = given_id ? *given_id
                        : tpl::TemplateId{std::string(tpl::user_template_prefix) +
                                          velmoth_vpm::environment::new_uuid_v4_simple()};
  content.base = std::move(*base_id);
  content.unity_version = std::move(*unity_version);
  content.vpm_dependencies = std::move(dependencies);
  content.unity_packages = std::move(unity_packages);
  auto bytes = tpl::serialize_template_file(content);
  if (!bytes) {
    return std::unexpected(
        CommandError::unrecoverable_message(fmt::format("Failed to serialize template: {}", bytes.error().message())));
  }

  auto run = [&](auto&& body) {
    return services.blocking ? support::tasks::run_blocking(*services.blocking, std::forward<decltype(body)>(body))
                             : body();
  };

  if (!id) {
    support::log::info(templates_commands_target, "saving new template {}", name);
    auto saved = run([&] { return save_new_template_file(io, name, *bytes); });
    if (!saved) return std::unexpected(CommandError::from_error(saved.error()));
    return {};
  }

  const tpl::TemplatesState::Snapshot published = state.current();
  const tpl::ProjectTemplate* edited = published ? find_template_by_id(published->templates, *id) : nullptr;
  if (!edited || !edited->source_path) {
    return std::unexpected(CommandError::unrecoverable_message(std::string(template_not_found)));
  }
  const fs::path target = *edited->source_path;
  support::log::info(templates_commands_target, "updating template {} ({}) at {}", name, *id, target.string());
  auto written = run([&]() -> std::expected<void, IoError> {
    if (services.write_over) return services.write_over(io.resolve(target), *bytes);
    if (auto saved = io.write_atomically(target, *bytes); !saved) {
      return std::unexpected(saved.error().context(fmt::format("failed to save {}", io.resolve(target).string())));
    }
    return {};
  });
  if (!written) return std::unexpected(CommandError::from_error(written.error()));
  return {};
}

}  // namespace orvandel::commands::environment::templates
