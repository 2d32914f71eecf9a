#include <orvandel/commands/environment/templates/export.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include <support/fs/atomic_write.hpp>
#include <support/log/log.hpp>

#include <orvandel/commands/environment/templates/import.hpp>
#include <orvandel/commands/environment/templates/save.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/pending_changes.hpp>
#include <orvandel/shell/dialogs.hpp>
#include <orvandel/state/feature_states.hpp>
#include <orvandel/templates/template_list.hpp>

namespace orvandel::commands::environment::templates {

namespace fs = std::filesystem;
namespace json = support::json;
namespace tpl = ::orvandel::templates;
using support::error::IoError;
using velmoth_vpm::io::DefaultEnvironmentIo;

namespace {

/// Closes a descriptor when it goes.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int value) : fd(value) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

std::expected<void, IoError> copy_contents(int from, int to, const fs::path& source, const fs::path& target) {
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno, fmt::format("failed to read {}", path_text_lossy(source))));
    }
    if (got == 0) return {};
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(
            IoError::from_errno(errno, fmt::format("failed to write the copy {}", path_text_lossy(target))));
      }
      if (put == 0) {
        return std::unexpected(IoError(support::error::ErrorKind::WriteZero,
                                       fmt::format("failed to write whole buffer to {}", path_text_lossy(target))));
      }
      done += put;
    }
  }
}

}  // namespace

std::expected<void, IoError> copy_file_replacing(const fs::path& source, const fs::path& target) {
  auto opened = support::fs::open_regular_file(source);
  if (!opened) return std::unexpected(std::move(opened.error()));
  Descriptor from(*opened);
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  auto temp = support::fs::create_temp_file(folder, target.filename().native(), 0644);
  if (!temp) return std::unexpected(std::move(temp.error()));
  Descriptor to(temp->fd);
  auto fail = [&](IoError e) -> std::expected<void, IoError> {
    ::close(to.release());
    ::unlink(temp->path.c_str());
    return std::unexpected(std::move(e));
  };
  if (auto copied = copy_contents(from.fd, to.fd, source, temp->path); !copied) return fail(std::move(copied.error()));
  const std::string writing = fmt::format("failed to write the copy {}", path_text_lossy(temp->path));
  if (::fsync(to.fd) != 0) return fail(IoError::from_errno(errno, writing));
  if (::close(to.release()) != 0) {
    const int err = errno;
    ::unlink(temp->path.c_str());
    return std::unexpected(IoError::from_errno(err, writing));
  }
  if (::rename(temp->path.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp->path.c_str());
    return std::unexpected(IoError::from_errno(err, fmt::format("failed to replace {}", path_text_lossy(target))));
  }
  return {};
}

void define_template_export_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking) {
  support::tasks::Pool* pool = &blocking;
  std::ignore = dispatcher.define("environment_export_template", [pool](Invocation& in) -> CommandResult {
    auto io = managed_state<DefaultEnvironmentIo>(in, "io");
    if (!io) return std::unexpected(std::move(io.error()));
    auto state = managed_state<state::TemplatesState>(in, "templates");
    if (!state) return std::unexpected(std::move(state.error()));
    auto dialogs = managed_state<shell::Dialogs>(in, "dialogs");
    if (!dialogs) return std::unexpected(std::move(dialogs.error()));
    auto id = in.args.required_string("id");
    if (!id) return std::unexpected(std::move(id.error()));

    const std::shared_ptr<const tpl::ProjectTemplate> found = (*state)->find_by_id(*id);
    if (!found || !found->source_path) {
      return std::unexpected(CommandError::unrecoverable_message(std::string(template_not_found)));
    }
    shell::FileDialogOptions options;
    options.file_name = found->display_name + std::string(tpl::template_extension);
    options.filters.push_back(template_file_filter());
    std::optional<fs::path> chosen;
    if ((*dialogs)->save_file) chosen = (*dialogs)->save_file(in.call.window, options);
    if (!chosen) return json::Value();

    support::log::info(templates_commands_target, "exporting template {} to {}", *id, path_text_lossy(*chosen));
    const fs::path source = (*io)->resolve(*found->source_path);
    auto copied = support::tasks::run_blocking(*pool, [&] { return copy_file_replacing(source, *chosen); });
    if (!copied) return std::unexpected(CommandError::from_error(copied.error()));
    return json::Value();
  });
}

}  // namespace orvandel::commands::environment::templates
