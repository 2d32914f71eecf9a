/*
 * Takes an offered update from download to running program. `install_update` refuses early if the
 * key, the digest or a per-user installation is missing, then holds the whole release in memory
 * until digest, signature and trusted comment have all passed, and only then stages it and swaps
 * it in. A failed swap drops the staged copy, and a failed start of the new program also tries to
 * put the previous installation back. After a successful start the previous installation is left
 * alone; `remove_set_aside_installations` deals with it on a later start. Failures come back as
 * `UpdaterError`, whose kind tells request, network, signature and file faults apart.
 */
#include <orvandel/updater/install.hpp>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <platform/process/process.hpp>
#include <support/crypto/digest.hpp>
#include <support/log/log.hpp>
#include <support/text/case.hpp>

#include <orvandel/updater/minisign.hpp>
#include <orvandel/updater/registration.hpp>

namespace orvandel::updater {

namespace fs = std::filesystem;
namespace http = support::http;
using support::error::ErrorKind;
using support::error::IoError;

namespace {

UpdaterError error_of(UpdaterError::Kind kind, std::string text) { return UpdaterError{kind, std::move(text)}; }

struct Download {
  std::string bytes;
  std::string sha256;  // lower-case hexadecimal
};

// Fetches the release in one streamed request, hashing each chunk as it is stored so that the
// digest covers exactly the bytes returned. The head callback rules on status and announced size,
// the chunk callback on the size really received.
std::expected<Download, UpdaterError> download_release(const UpdateInstaller& installer, const InstallRun& run) {
  if (!installer.client) return std::unexpected(error_of(UpdaterError::Kind::Request, "no HTTP client"));
  auto url = support::url::Url::parse(installer.platform.url);
  if (!url) return std::unexpected(error_of(UpdaterError::Kind::Request, fmt::format("{}", url.error())));
  const http::Request request{.url = std::move(*url), .headers = {{"Accept", "application/octet-stream"}}};

  Download out;
  support::crypto::Digest digest(support::crypto::DigestAlgorithm::Sha256);
  std::optional<std::uint64_t> total;
  // Set by either callback when the limit is passed, so that the size is reported as the reason
  // whatever result the aborted request gives.
  bool too_large = false;
  auto head = installer.client->get_streaming(
      request,
      [&](const http::ResponseHead& h) {
        if (h.status < 200 || h.status > 299) return false;
        total = announced_length(h.header("Content-Length"));
        too_large = total && *total > run.max_size;
        // The announced size is believed only so far: a server that lies
        // about it makes the buffer grow as it would have anyway.
        if (total && !too_large) out.bytes.reserve(std::min<std::uint64_t>(*total, std::uint64_t{256} << 20));
        return !too_large;
      },
      [&](std::string_view chunk) -> std::optional<IoError> {
        if (run.stopped && run.stopped()) return IoError(ErrorKind::Interrupted, "download stopped");
        // Counts the bytes that really arrive, so the limit also holds when no length was
        // announced or the announced one was too small. The test comes before the append: the
        // buffer never grows past `max_size`, and a release of exactly `max_size` bytes is
        // accepted.
        if (out.bytes.size() + chunk.size() > run.max_size) {
          too_large = true;
          return IoError(ErrorKind::InvalidData, "the update is too large");
        }
        if (run.on_progress) run.on_progress(chunk.size(), total);
        digest.update(chunk);
        out.bytes.append(chunk);
        return std::nullopt;
      });
  // Tested before `head`, because a chunk refused for its size may also show up there as an error,
  // which would otherwise be reported as a failed request.
  if (too_large) return std::unexpected(error_of(UpdaterError::Kind::Network, "the update is larger than 1 GiB"));
  if (!head) return std::unexpected(error_of(UpdaterError::Kind::Request, head.error().to_string()));
  // The head callback only stops the body for such a status; the error that names it is made here.
  if (head->status < 200 || head->status > 299) {
    return std::unexpected(
        error_of(UpdaterError::Kind::Network, "download request failed with status: " + head->status_text()));
  }
  out.sha256 = support::crypto::to_hex(digest.finish());
  return out;
}

// The default for an empty `run.start`. The new session keeps the started program apart from the
// session of this process, which is about to end.
std::expected<void, IoError> start_detached(const fs::path& program) {
  platform::process::Command command{.program = program, .session = platform::process::Session::New};
  auto started = platform::process::spawn_detached(command);
  if (!started) return std::unexpected(std::move(started.error()));
  return {};
}

}  // namespace

std::optional<std::uint64_t> announced_length(const std::string* value) {
  if (value == nullptr || value->empty()) return std::nullopt;
  std::string_view text = *value;
  for (const char c : text) {
    if (c < 0x21 || c > 0x7E) return std::nullopt;
  }
  // Only one sign is dropped: "+5" gives 5, while "+" alone is empty and "++5" fails at the second
  // sign, both giving no size.
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. With 1844674407370955161 read so far, a next digit 5
    // gives exactly `UINT64_MAX` and passes; for a 6 the bound drops to 1844674407370955160 and
    // the value is refused.
    if (number > (UINT64_MAX - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

void remove_set_aside_installations(const std::optional<std::string>& program_path) {
  if (registered_install_kind(program_path) != UpdateInstallKind::User) {
    // A kill between an update's two renames leaves no installation at the
    // registered place: any copy that starts then puts it back.
    const auto registered = installer_app_path_in(true);
    if (!registered) return;
    const fs::path folder(*registered);
    std::error_code ec;
    // Acts only when the registered folder is truly absent. `symlink_status` does not follow
    // links, so a dangling link still counts as present, and a lookup that fails for another
    // reason does not yield `not_found`.
    if (folder.is_absolute() && folder.has_filename() &&
        fs::symlink_status(folder, ec).type() == fs::file_type::not_found) {
      remove_previous_installations(folder);
    }
    return;
  }
  const auto program = running_program_path(program_path);
  const auto folder = program ? parent_folder(resolve_link_once(*program)) : std::nullopt;
  if (folder) remove_previous_installations(fs::path(*folder));
}

std::expected<void, UpdaterError> install_update(const UpdateCheckResult& result, const InstallRun& run) {
  if (!result.installer) throw std::logic_error("the update check offered no installer");
  const UpdateInstaller& installer = *result.installer;
  // These refusals come before the download, so a run that could never pass its checks costs no
  // traffic.
  if (run.public_key.empty())
    return std::unexpected(error_of(UpdaterError::Kind::Signature, "this build has no update key"));
  if (!installer.platform.sha256 || installer.platform.sha256->empty()) {
    return std::unexpected(error_of(UpdaterError::Kind::Signature, "the update names no sha256 digest"));
  }
  const auto program = running_program_path(run.program_path);
  // The folder to replace is the one holding the program after one link is followed, so a start
  // through a link elsewhere updates the real folder and not the link's.
  const auto folder = program ? parent_folder(resolve_link_once(*program)) : std::nullopt;
  if (!folder || registered_install_kind(run.program_path) != UpdateInstallKind::User) {
    return std::unexpected(error_of(UpdaterError::Kind::Io, "this copy is not an installation it can update"));
  }
  const fs::path install_folder(*folder);

  support::log::info(updater_target, "downloading the update {} from {}", result.latest_version,
                     installer.platform.url);
  auto downloaded = download_release(installer, run);
  if (!downloaded) return std::unexpected(std::move(downloaded.error()));
  // The manifest may write its digest in either case, while the computed one is lower-case.
  if (support::text::to_lower(*installer.platform.sha256) != downloaded->sha256) {
    return std::unexpected(error_of(UpdaterError::Kind::Signature, "the update's sha256 digest does not match"));
  }
  auto comment = verify_update_signature(downloaded->bytes, installer.platform.signature, run.public_key);
  if (!comment) return std::unexpected(std::move(comment.error()));
  // A valid signature only shows that the key signed these bytes. Matching version and platform as
  // well keeps a correctly signed older release, or one for another platform, from being installed
  // under this version's name.
  if (!trusted_comment_names(*comment, result.latest_version, run.platform_key)) {
    return std::unexpected(
        error_of(UpdaterError::Kind::Signature, fmt::format("the update's signature does not name version {} for {}",
                                                            result.latest_version, run.platform_key)));
  }
  if (run.on_complete) run.on_complete();

  const auto io_error = [](const IoError& e) { return error_of(UpdaterError::Kind::Io, e.to_string()); };
  auto staged = stage_update(install_folder, downloaded->bytes);
  if (!staged) return std::unexpected(io_error(staged.error()));
  downloaded->bytes = std::string();
  auto previous = swap_installation(install_folder, *staged, run.rename, run.exchange);
  if (!previous) {
    discard_staging(*staged);
    return std::unexpected(io_error(previous.error()));
  }
  const fs::path new_program = install_folder / installed_program_name;
  auto started = run.start ? run.start(new_program) : start_detached(new_program);
  if (!started) {
    // The restore is given the staging folder too, so the staging is discarded only afterwards.
    auto restored = restore_installation(install_folder, *previous, *staged, run.rename, run.exchange);
    discard_staging(*staged);
    IoError error = std::move(started.error());
    // If the restore fails as well, the error names where the previous installation lies, so that
    // it can be put back by hand.
    if (!restored) error = error.context("the previous installation stays at " + previous->string());
    return std::unexpected(io_error(error));
  }
  discard_staging(*staged);
  support::log::info(updater_target, "started {}; ending this process for the update", new_program.string());
  if (run.exit) run.exit(0);
  return {};
}

}  // namespace orvandel::updater
