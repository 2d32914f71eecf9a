/*
 * Builds a Unity project in a given folder from a resolved template chain.
 * `create_project_from_template` resolves the chain and hands it to
 * `create_project_from_resolved`, which lays down the base, imports the packages, edits the
 * project settings and adds the dependencies, stopping at the first error. The steps share no
 * state but the folder itself: each works on the files the earlier ones left, so their order
 * matters. The helpers do plain blocking file work and are run through the pool.
 */
#include <orvandel/templates/create_project.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <support/fs/atomic_write.hpp>
#include <support/log/log.hpp>
#include <support/tar/gzip.hpp>
#include <support/tar/reader.hpp>
#include <support/tar/stream.hpp>
#include <support/tasks/pool.hpp>
#include <support/text/utf8.hpp>
#include <velmoth_vpm/environment/user_repositories.hpp>
#include <velmoth_vpm/io/file_system.hpp>
#include <velmoth_vpm/utils/extract_zip.hpp>
#include <velmoth_vpm/utils/read_to_end.hpp>
#include <velmoth_vpm/version/range.hpp>

#include <orvandel/templates/legacy_copy.hpp>
#include <orvandel/templates/template_chain.hpp>
#include <orvandel/templates/unitypackage.hpp>

namespace orvandel::templates {

namespace fs = std::filesystem;
namespace log = support::log;
using support::error::ErrorKind;
using support::error::IoError;
using velmoth_vpm::unity_project::UnityProject;
using velmoth_vpm::version::VersionRange;

namespace {

// Serves both as the size of the buffered reader over the archive and as the largest piece copied
// to a file at once.
constexpr std::size_t kArchiveBuffer = 32 * 1024;

/// Closes a descriptor when it goes.
struct Descriptor {
  // A negative value means there is nothing to close.
  int fd = -1;
  explicit Descriptor(int value) : fd(value) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Takes the descriptor out of its owner before closing, so the destructor cannot close the same
// number a second time, even when this close fails. The explicit close matters because some write
// errors surface only there, and the destructor would drop them.
std::expected<void, IoError> close_checked(Descriptor& file, const fs::path& path) {
  const int fd = std::exchange(file.fd, -1);
  if (::close(fd) != 0) {
    return std::unexpected(IoError::from_errno(errno, fmt::format("failed to write {}", path.string())));
  }
  return {};
}

/// Creates (or truncates) the file at `path`, never through a link.
std::expected<Descriptor, IoError> create_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno, fmt::format("failed to create {}", path.string())));
  // Built in place because `Descriptor` can be neither copied nor moved: declaring the copy
  // operations deleted leaves it without move operations.
  return std::expected<Descriptor, IoError>(std::in_place, fd);
}

/// Unpacks a built-in base archive: folders and regular files, with the name
/// rules of package archives (no root, prefix or ".."), no modes or times.
std::expected<void, IoError> unpack_archive(std::span<const std::byte> bytes, const fs::path& folder) {
  // The bytes pass through three layers: the buffered reader feeds the gzip reader, whose output
  // the tar reader splits into entries. They are declared in that order so that each is destroyed
  // before the one it reads from.
  support::tar::BufferedReader input(support::tar::memory_source(bytes), kArchiveBuffer);
  support::tar::GzipReader gzip(input);
  support::tar::TarReader tar(gzip.as_source());
  std::array<std::byte, kArchiveBuffer> buffer{};
  for (;;) {
    auto next = tar.next();
    if (!next) return std::unexpected(std::move(next.error()));
    const std::optional<support::tar::TarEntry>& entry = *next;
    if (!entry) break;
    auto parts = velmoth_vpm::utils::entry_components(entry->path);
    if (!parts) return std::unexpected(std::move(parts.error()));
    // An entry without any component names nothing below the folder, so there is nothing to
    // create.
    if (parts->empty()) continue;
    fs::path target = folder;
    for (const std::string& part : *parts) target /= part;
    std::error_code ec;
    const char type = entry->type_flag;
    if (type == '5') {
      fs::create_directories(target, ec);
      if (ec) return std::unexpected(IoError::from_code(ec, fmt::format("failed to create {}", target.string())));
      continue;
    }
    // Tar marks a regular file with '0' or, in old archives, a NUL byte. Anything else, such as a
    // link or a device, ends the unpacking with an error and is not skipped.
    if (type != '0' && type != '\0') {
      return std::unexpected(
          IoError(ErrorKind::InvalidData, fmt::format("unsupported entry in base project: {}", entry->path)));
    }
    // An archive may list a file without an entry for its folder, or before it. A folder that
    // exists already is no error.
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
      return std::unexpected(IoError::from_code(ec, fmt::format("failed to create {}", target.parent_path().string())));
    }
    auto file = create_file(target);
    if (!file) return std::unexpected(std::move(file.error()));
    const support::tar::Sink sink = support::tar::fd_sink(file->fd);
    // Copies the entry's content piece by piece until a read yields 0 bytes. A file of 70,000
    // bytes needs at least three pieces: two of 32,768 and one of 4,464.
    for (;;) {
      auto got = tar.read(buffer);
      if (!got) return std::unexpected(std::move(got.error()));
      if (*got == 0) break;
      if (auto put = sink(std::span<const std::byte>(buffer.data(), *got)); !put) {
        return std::unexpected(std::move(put.error()));
      }
    }
    if (auto closed = close_checked(*file, target); !closed) return closed;
  }
  // Reaching the last tar entry is not yet success: what `finish` reports for the gzip stream
  // decides the result.
  return gzip.finish();
}

/// Assets, ProjectSettings and Packages (each a new folder) and a
/// ProjectVersion.txt naming only the editor version.
std::expected<void, IoError> lay_down_blank(const velmoth_vpm::version::UnityVersion& version, const fs::path& folder) {
  for (std::string_view name : {"Assets", "ProjectSettings", "Packages"}) {
    const fs::path made = folder / name;
    // Unlike `create_directories`, mkdir fails when the folder exists, so a project folder that
    // already has one of the three is refused and not mixed with the new skeleton.
    if (::mkdir(made.c_str(), 0777) != 0) {
      return std::unexpected(IoError::from_errno(errno, fmt::format("failed to create {}", made.string())));
    }
  }
  const fs::path path = folder / "ProjectSettings" / "ProjectVersion.txt";
  auto file = create_file(path);
  if (!file) return std::unexpected(std::move(file.error()));
  const std::string text = fmt::format("m_EditorVersion: {}\n", version.to_string());
  if (auto put = support::tar::fd_sink(file->fd)(std::as_bytes(std::span(text.data(), text.size()))); !put) {
    return std::unexpected(std::move(put.error()));
  }
  return close_checked(*file, path);
}

/// A new product GUID and the project's name in ProjectSettings.asset; a
/// file that cannot be opened is left alone.
std::expected<void, IoError> update_project_settings(const fs::path& folder, std::string_view project_name) {
  const fs::path path = folder / "ProjectSettings" / "ProjectSettings.asset";
  auto fd = support::fs::open_regular_file(path);
  // Any failure to open counts as success here, since a blank base brings no such file.
  if (!fd) return {};
  auto text = velmoth_vpm::utils::read_to_end(velmoth_vpm::io::File(*fd));
  if (!text) return std::unexpected(std::move(text.error()));
  // Checked before any edit, so a settings file in another encoding is left as it was and the
  // creation fails.
  if (!support::text::is_valid_utf8(*text)) {
    return std::unexpected(IoError(ErrorKind::InvalidData, "stream did not contain valid UTF-8"));
  }
  // Both edits are made in memory and reach the disk in one write, so the file never holds the new
  // GUID with the old name. A key that is not found is passed over without an error.
  replace_yaml_value(*text, "productGUID: ", velmoth_vpm::environment::new_uuid_v4_simple());
  replace_yaml_value(*text, "productName: ", yaml_quoted(project_name));
  return support::fs::write_atomically(path, *text);
}

// The dependencies are gathered on the loaded project and saved once after the loop; the object
// returned is the one that was saved.
std::expected<UnityProject, IoError> add_dependencies(const ResolvedTemplate& resolved, const fs::path& folder) {
  auto project = UnityProject::load(folder);
  if (!project) return std::unexpected(std::move(project.error()));
  for (const auto& [name, range] : resolved.vpm_dependencies) {
    // A bare version is meant exactly (1.2.3 is written =1.2.3).
    VersionRange wanted = range;
    if (auto bare = range.as_bare_version()) {
      // When no exact range can be made, the range stays as the template gave it.
      if (auto made = VersionRange::exact(*bare)) wanted = std::move(*made);
    }
    project->vpm_manifest.add_dependency(name, std::move(wanted));
  }
  if (auto saved = project->save(); !saved) return std::unexpected(std::move(saved.error()));
  return project;
}

}  // namespace

// With the key "productName: " and the text "  productName: Old" plus a line feed, the key is
// found at 2, the value starts at 2 + 13 = 15 and the line feed is at 18, so the three characters
// "Old" are replaced and the line feed stays. The value goes in as given; quoting is up to the
// caller.
void replace_yaml_value(std::string& text, std::string_view key, std::string_view value) {
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return;
  if (at > 0) {
    const char before = text[at - 1];
    // Keeps the tail of a longer key from matching: in "myproductName: " the key follows a "y", so
    // the text is left alone.
    if (before != ' ' && before != '\t' && before != '\n' && before != '\r' && before != '\f') return;
  }
  const std::size_t start = at + key.size();
  const std::size_t line_end = text.find('\n', start);
  if (line_end == std::string::npos) return;
  text.replace(start, line_end - start, value);
}

// Works byte by byte, which leaves multi-byte UTF-8 characters whole because their bytes never
// equal these ASCII ones. Other characters, tabs included, pass through unchanged. For example,
// a"b\c (5 characters) becomes "a\"b\\c" (9 with the outer quotes).
std::string yaml_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

std::expected<UnityProject, CreateProjectError> create_project_from_template(
    const velmoth_vpm::version::UnityVersion& unity_version, const velmoth_vpm::io::DefaultEnvironmentIo& environment,
    std::span<const ProjectTemplate> templates, std::string_view template_id, const fs::path& project_folder,
    std::string_view project_name, support::tasks::Pool& blocking) {
  const TemplateLookup lookup = template_lookup(templates);
  auto resolved = resolve_template_chain(lookup, template_id, unity_version);
  if (!resolved) return std::unexpected(TemplateNotFound{});
  auto created = create_project_from_resolved(*resolved, environment, project_folder, project_name, blocking);
  // The inner function knows only I/O errors; this wraps them in the variant that can also say the
  // template was not found.
  if (!created) return std::unexpected(CreateProjectError(std::move(created.error())));
  return std::move(*created);
}

std::expected<UnityProject, IoError> create_project_from_resolved(
    const ResolvedTemplate& resolved_chain, const velmoth_vpm::io::DefaultEnvironmentIo& environment,
    const fs::path& project_folder, std::string_view project_name, support::tasks::Pool& blocking) {
  const ResolvedTemplate* resolved = &resolved_chain;
  const auto failed = [](IoError e) -> std::expected<UnityProject, IoError> { return std::unexpected(std::move(e)); };

  log::info(templates_target, "Extracting base template");
  // The kind of base picks the branch at compile time, and the final `else` takes whatever is
  // neither an archive nor blank, so a new kind of base would land in the legacy copy. The lambdas
  // capture by reference, which works because `run_blocking` hands back their result and so
  // returns only after they ran.
  std::expected<void, IoError> laid = std::visit(
      [&](const auto& base) -> std::expected<void, IoError> {
        using Base = std::decay_t<decltype(base)>;
        if constexpr (std::is_same_v<Base, TemplateBase::Archive>) {
          return support::tasks::run_blocking(blocking, [&] { return unpack_archive(base.bytes, project_folder); });
        } else if constexpr (std::is_same_v<Base, TemplateBase::Blank>) {
          return support::tasks::run_blocking(blocking,
                                              [&] { return lay_down_blank(base.unity_version, project_folder); });
        } else {
          const fs::path source = environment.root() / std::string(legacy_templates_folder) / base.name;
          return support::tasks::run_blocking(blocking, [&] { return copy_legacy_template(source, project_folder); });
        }
      },
      resolved->base.kind);
  if (!laid) return failed(std::move(laid.error()));

  // Imported one after another in the chain's order, on top of the base; a failure leaves the
  // later packages untouched.
  for (const fs::path& package : resolved->unity_packages) {
    log::info(templates_target, "extracting unity package: {}", package.string());
    auto source = support::tar::open_file_source(package);
    if (!source) return failed(std::move(source.error()));
    support::tar::BufferedReader reader(std::move(*source), unitypackage_read_buffer);
    auto imported = import_unitypackages(blocking, project_folder, reader, std::nullopt, {}, package.string());
    if (!imported) return failed(std::move(imported.error()));
  }

  log::info(templates_target, "Updating ProjectSettings.asset");
  // Runs after the imports, so the new name and GUID go into the settings file as the base and the
  // packages left it.
  if (auto updated =
          support::tasks::run_blocking(blocking, [&] { return update_project_settings(project_folder, project_name); });
      !updated) {
    return failed(std::move(updated.error()));
  }

  log::info(templates_target, "Adding dependencies");
  auto project = support::tasks::run_blocking(blocking, [&] { return add_dependencies(*resolved, project_folder); });
  if (!project) return failed(std::move(project.error()));
  return std::move(*project);
}

}  // namespace orvandel::templates
