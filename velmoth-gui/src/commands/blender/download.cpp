/*
 * Installs one Blender build from a download address as a named folder of the versions folder. The
 * archive and its unpacked content live in dot-prefixed paths beside the destination, and the
 * finished build gets its final name by a rename, so a half-unpacked build does not appear under
 * it. A claim on the name is held for the whole install and keeps a second one off the same paths.
 * The digest is checked before unpacking and the links before renaming, and a cancel event from
 * the page is honoured up to the first rename. The configuration is updated last, once the build
 * is in place.
 */
#include <orvandel/commands/blender/download.hpp>

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/crypto/digest.hpp>
#include <support/http/client.hpp>
#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <support/text/white_space.hpp>
#include <support/url/url.hpp>

#include <orvandel/blender/names.hpp>
#include <orvandel/blender/probe.hpp>
#include <orvandel/blender/remote_endpoints.hpp>
#include <orvandel/blender/versions_dir.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/unity_versions/downloader.hpp>
#include <orvandel/records/events.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/http_client.hpp>
#include <orvandel/utils/extract_tar_to_folder.hpp>
#include <orvandel/utils/extract_zip_to_folder.hpp>

namespace orvandel::commands::blender {

namespace {

namespace fs = std::filesystem;
namespace json = support::json;
using orvandel::blender::blender_target;
using support::error::IoError;

/// The largest digest file and combined list read.
constexpr std::uint64_t max_sidecar_bytes = 64 * 1024;
constexpr std::uint64_t max_combined_list_bytes = 1024 * 1024;

// Guards the set below, which hands out a bare reference: hold this lock for as long as the set is
// used. The set is built on first use, so it does not depend on the order in which statics are
// initialized.
std::mutex busy_mutex;
std::set<std::string>& busy_names() {
  static std::set<std::string> names;
  return names;
}

// Looks at the entry itself, so a dangling link counts as something that is there, where
// fs::exists would follow it and answer no.
bool exists_no_follow(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

/// A real folder (not a link) in which the probe finds a build.
bool holds_build(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && orvandel::blender::find_blender_exe(p).has_value();
}

// For clean-up whose failure must not replace the outcome of the install. A path that does not
// exist is no error, and a link is removed without touching its target.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// The reporting counterpart of remove_quietly, for leftovers that must be gone before their path
// is used again.
std::expected<void, IoError> remove_tree(const fs::path& p, std::string_view what) {
  std::error_code ec;
  fs::remove_all(p, ec);
  if (ec) return std::unexpected(IoError::from_code(ec, fmt::format("could not remove {} {}", what, p.string())));
  return {};
}

std::expected<void, IoError> system_rename(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec)
    return std::unexpected(
        IoError::from_code(ec, fmt::format("could not rename {} to {}", from.string(), to.string())));
  return {};
}

/// Whether the link at `link` (below `root`) resolves inside `root` at every
/// step, through the links it meets: a step above the root is refused
/// however the path comes back, since the root is renamed into the version
/// and what stands beside it now is not what will stand beside it then. An
/// absolute target, a loop or an unreadable link is refused too; a part that
/// does not exist is taken as a folder name.
bool link_resolves_inside(const fs::path& root, const fs::path& link) {
  // The folder reached so far, as names below the root; an empty list is the root itself. For a
  // link at lib/a with target ../../x it starts as [lib], the first ".." empties it and the second
  // is refused. With target ../bin/b it goes through [] and [bin] to [bin, b] and is accepted.
  std::vector<std::string> at;
  for (const auto& part : link.parent_path().lexically_relative(root)) {
    if (part != ".") at.push_back(part.string());
  }
  std::error_code ec;
  const fs::path first = fs::read_symlink(link, ec);
  if (ec || first.is_absolute()) return false;
  std::vector<std::string> rest;  // what is left to walk, the next part last
  // The list is kept in reverse so that pop_back yields the next part. Target parts go before what
  // is still left: with c left, the target a/b gives [c, b, a], walked as a, b, c.
  const auto add_front = [&rest](const fs::path& target) {
    std::vector<std::string> parts;
    for (const auto& part : target) parts.push_back(part.string());
    rest.insert(rest.end(), parts.rbegin(), parts.rend());
  };
  add_front(first);
  // The link being tested counts as the first, so the 41st is refused. Two links that name each
  // other end there instead of looping without end.
  int links_followed = 1;
  while (!rest.empty()) {
    std::string part = std::move(rest.back());
    rest.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (at.empty()) return false;
      at.pop_back();
      continue;
    }
    // Names already walked are not links, since each link met was replaced by its target. That
    // leaves the last part as the only one lstat has to judge.
    fs::path here = root;
    for (const std::string& name : at) here /= name;
    here /= part;
    struct stat st {};
    if (::lstat(here.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      const fs::path target = fs::read_symlink(here, ec);
      if (ec || target.is_absolute() || ++links_followed > 40) return false;
      add_front(target);
      continue;
    }
    at.push_back(std::move(part));
  }
  return true;
}

/// The first link below `root` (as a path relative to it) that resolves
/// outside it; none when every link stays inside.
std::expected<std::optional<std::string>, IoError> link_leaving(const fs::path& root) {
  std::error_code ec;
  // Without the option to follow directory links the walk stays below the root and cannot run in
  // circles. A listing error ends the loop and is returned, so a tree that was only partly read
  // does not pass as having no such link.
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code kind_error;
    if (it->is_symlink(kind_error) && !link_resolves_inside(root, it->path())) {
      return it->path().lexically_relative(root).string();
    }
  }
  if (ec) return std::unexpected(IoError::from_code(ec, fmt::format("could not list {}", root.string())));
  return std::nullopt;
}

/// The first entry at the top of the unpacked `staging` folder that is a
/// link to a folder holding a build: the probe would take it for the build.
std::optional<std::string> top_link_to_build(const fs::path& staging) {
  std::error_code ec;
  for (fs::directory_iterator it(staging, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
        orvandel::blender::holds_blender_program(it->path())) {
      return it->path().filename().string();
    }
  }
  return std::nullopt;
}

/// The working files of one install, removed however it ends.
struct WorkingFiles {
  fs::path download;
  fs::path staging;
  // After a successful install the staging folder may itself have been renamed into the version,
  // in which case there is nothing left to remove. If the build was a folder inside it, the
  // remaining shell goes here.
  ~WorkingFiles() {
    remove_quietly(download);
    remove_quietly(staging);
  }
  WorkingFiles(fs::path d, fs::path s) : download(std::move(d)), staging(std::move(s)) {}
  WorkingFiles(const WorkingFiles&) = delete;
  WorkingFiles& operator=(const WorkingFiles&) = delete;
};

/// Listens for the page's cancel of K for the listener's life.
class CancelListener {
 public:
  // The callback owns a share of the stop source and its own copy of the key, and does not refer
  // to this object, so it needs nothing that ends with the listener.
  CancelListener(std::shared_ptr<shell::App> app, std::string key)
      : app_(std::move(app)), stop_(std::make_shared<std::stop_source>()) {
    id_ = app_->listen(std::string(download_cancel_event),
                       [stop = stop_, key = std::move(key)](const shell::Event& event) {
                         if (cancel_names(event.payload_json, key)) stop->request_stop();
                       });
  }
  CancelListener(const CancelListener&) = delete;
  CancelListener& operator=(const CancelListener&) = delete;
  ~CancelListener() { app_->unlisten(id_); }

  [[nodiscard]] std::stop_token token() const { return stop_->get_token(); }
  [[nodiscard]] bool requested() const { return stop_->stop_requested(); }

 private:
  // Accepts a bare JSON string or an object with a "folder" string. The name goes through the same
  // sanitizing as the request's folder, so the page may send it as typed. Malformed JSON, another
  // type or a refused name cancels nothing.
  static bool cancel_names(std::string_view payload, const std::string& key) {
    auto value = json::parse(payload);
    if (!value) return false;
    const json::Value* folder = &*value;
    if (const json::Object* object = value->if_object()) folder = object->find("folder");
    const json::String* text = folder != nullptr ? folder->if_string() : nullptr;
    if (text == nullptr) return false;
    auto named = orvandel::blender::sanitize_folder_name(text->view());
    return named && *named == key;
  }

  // Shared ownership keeps the application alive until the destructor has unregistered the
  // callback.
  std::shared_ptr<shell::App> app_;
  std::shared_ptr<std::stop_source> stop_;
  shell::ListenerId id_ = 0;
};

/// The archive's published SHA-256, none when its source publishes none (a
/// 404, or a digest file without a token); any other failure to read it is
/// the error's text, since a check that cannot be made is no check passed.
std::expected<std::optional<std::string>, std::string> published_digest(const support::http::Client& client,
                                                                        const support::url::Url& url,
                                                                        bool on_release_host) {
  // The error has two meanings: no text stands for a 404, so nothing is published there, and a
  // text is a real failure that must stop the install. The callers below keep the two apart.
  auto fetch = [&client](const std::string& address,
                         std::uint64_t limit) -> std::expected<support::http::Response, std::optional<std::string>> {
    auto parsed = support::url::Url::parse(address);
    if (!parsed) return std::unexpected(std::string("the address is not valid"));
    support::http::Request request{*parsed, {}};
    request.max_body_size = limit;
    request.redirects = support::http::RedirectPolicy::SameHostHttps;
    auto answer = client.get(request);
    if (!answer) {
      if (answer.error().body_too_large) return std::unexpected(fmt::format("more than {} bytes", limit));
      return std::unexpected(answer.error().to_string());
    }
    if (answer->head.status == 404) return std::unexpected(std::nullopt);
    if (answer->head.status < 200 || answer->head.status > 299) {
      return std::unexpected(fmt::format("HTTP {}", answer->head.status_text()));
    }
    return std::move(*answer);
  };
  // The archive's own digest file is asked for first, and the combined list only when that gave a
  // 404 and the archive is on the release host. For blender-4.2.0-linux-x64.tar.xz these are
  // blender-4.2.0-linux-x64.tar.xz.sha256 and then blender-4.2.0.sha256. A digest file that exists
  // but holds no token ends the search without a digest.
  const std::string sidecar_url = url.href() + ".sha256";
  auto sidecar = fetch(sidecar_url, max_sidecar_bytes);
  if (sidecar) {
    if (auto token = first_token(sidecar->body)) return std::string(*token);
    return std::nullopt;
  }
  if (const std::optional<std::string>& why = sidecar.error()) {
    return std::unexpected(fmt::format("{}: {}", sidecar_url, *why));
  }
  support::log::debug(blender_target, "No .sha256 sidecar available for {}; skipping integrity check", url.href());
  if (!on_release_host) return std::nullopt;
  const std::optional<std::string> list_url = combined_list_url(url.href());
  if (!list_url) return std::nullopt;
  auto list = fetch(*list_url, max_combined_list_bytes);
  if (!list) {
    if (const std::optional<std::string>& why = list.error()) {
      return std::unexpected(fmt::format("{}: {}", *list_url, *why));
    }
    return std::nullopt;
  }
  // Taken from the path so that a query does not become part of the name. If there were no slash,
  // npos + 1 wraps to 0 and the whole path is used.
  const std::string_view path = url.path();
  const std::string_view file_name = path.substr(path.rfind('/') + 1);
  if (auto digest = digest_in_list(list->body, file_name)) return std::string(*digest);
  return std::nullopt;
}

// Hex digits compare without regard to ASCII case, so "AB12" equals "ab12". The length test comes
// first, so a shortened digest does not match by its beginning.
bool same_digest(std::string_view published, std::string_view computed) {
  if (published.size() != computed.size()) return false;
  for (std::size_t i = 0; i < published.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(published[i]) != lower(computed[i])) return false;
  }
  return true;
}

// A file shorter than eight bytes gives just the bytes it has, and one that cannot be opened gives
// none. Eight cover the longest signature that archive_kind_of compares.
std::string read_first_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::array<char, 8> bytes{};
  in.read(bytes.data(), bytes.size());
  return {bytes.data(), static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0))};
}

/// ZIP keeps no modes here: the program file at the two places a build may
/// hold it gets its execute bits.
void mark_program_executable(const fs::path& staging) {
  // chmod follows links, so the lstat test for a regular file keeps a link from changing the mode
  // of whatever it points to.
  auto mark = [](const fs::path& folder) {
    const fs::path program = folder / orvandel::blender::blender_program_name;
    struct stat st {};
    if (::lstat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::chmod(program.c_str(), 0755);
  };
  mark(staging);
  std::error_code ec;
  // The second place is one level down, in the real folders directly below staging; linked folders
  // are passed over.
  for (fs::directory_iterator it(staging, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) mark(it->path());
  }
}

std::string host_of(std::string_view address) {
  auto parsed = support::url::Url::parse(address);
  return parsed ? parsed->hostname() : std::string();
}

// The key is the sanitized folder name, and paths, events, cancel matching and metadata all use
// it. The version serves only messages and logs.
struct DownloadRequest {
  std::string version;
  std::string url_text;
  std::string key;
  std::string channel;
  std::optional<std::string> branch;
};

CommandError cancelled_error(const std::string& key) {
  return CommandError::unrecoverable_message(fmt::format("Download of Blender {} cancelled", key));
}

// The guard spans change and save, and saving consumes it. The branch is written even when absent,
// so a replaced build does not keep the branch of the one before. A failed save is only logged,
// because the build is already installed.
void record_version(state::GuiConfigState& config, const DownloadRequest& request) {
  state::GuiConfigMutGuard guard = config.load_mut();
  config::BlenderVersionMeta& meta = guard.config.blender_version_meta[request.key];
  meta.channel = request.channel;
  meta.branch = request.branch;
  if (auto saved = std::move(guard).save(); !saved) {
    support::log::warn(blender_target, "Failed to save version metadata for Blender {}: {}", request.key,
                       saved.error().to_string());
  }
}

CommandResult download_build(Invocation& in, support::tasks::Pool& blocking, const DownloadOptions& options) {
  DownloadRequest request;
  {
    auto version = in.args.required_string("version");
    if (!version) return std::unexpected(std::move(version.error()));
    auto url = in.args.required_string("url");
    if (!url) return std::unexpected(std::move(url.error()));
    auto folder = in.args.required_string("folder");
    if (!folder) return std::unexpected(std::move(folder.error()));
    auto channel = in.args.required_string("channel");
    if (!channel) return std::unexpected(std::move(channel.error()));
    auto branch = in.args.optional_string("branch");
    if (!branch) return std::unexpected(std::move(branch.error()));
    // Paths below are made from this sanitized key and not from the raw argument.
    auto key = orvandel::blender::sanitize_folder_name(*folder);
    if (!key) return std::unexpected(std::move(key.error()));
    request = {std::move(*version), std::move(*url), std::move(*key), std::move(*channel), std::move(*branch)};
  }
  auto url = support::url::Url::parse(request.url_text);
  if (!url) return std::unexpected(CommandError::unrecoverable_message("Invalid download URL"));
  if (url->scheme() != "https")
    return std::unexpected(CommandError::unrecoverable_message("Download URL must be https"));
  auto http = managed_state<state::SharedHttpClient>(in, "http_client");
  if (!http) return std::unexpected(std::move(http.error()));
  auto config = managed_state<state::GuiConfigState>(in, "config");
  if (!config) return std::unexpected(std::move(config.error()));
  // Addresses managed by the application take the place of the defaults. Here they only decide
  // which hosts are asked for a published digest.
  const auto* managed_endpoints = in.call.app->try_state<orvandel::blender::BlenderEndpoints>();
  const orvandel::blender::BlenderEndpoints endpoints =
      managed_endpoints ? *managed_endpoints : orvandel::blender::BlenderEndpoints{};

  // Taken before anything on disk is touched, since every working path derives from the key. It is
  // declared ahead of the working files and so destroyed after them: their removal is over before
  // another install can claim the name.
  auto busy = BusyVersionFolder::take(request.key);
  if (!busy) return std::unexpected(std::move(busy.error()));

  auto versions = orvandel::blender::versions_dir();
  if (!versions) return std::unexpected(CommandError::from_error(versions.error()));
  {
    std::error_code ec;
    fs::create_directories(*versions, ec);
    if (ec) {
      return std::unexpected(
          CommandError::from_error(IoError::from_code(ec, fmt::format("could not create {}", versions->string()))));
    }
  }
  // For the key "4.2" the install uses 4.2, .old-4.2, .download-4.2.zip and .staging-4.2, all in
  // one folder, so the build can be moved by renames instead of copies.
  const fs::path destination = *versions / request.key;
  const fs::path aside = *versions / (".old-" + request.key);
  // Only a build is replaced: a versions folder pointed at a general folder
  // never loses an unrelated child to a typed name.
  if (exists_no_follow(destination) && !holds_build(destination)) {
    return std::unexpected(CommandError::unrecoverable_message(
        fmt::format("Can't install Blender as {}: something that isn't a Blender build is already there ({}). Choose "
                    "another name, or move it away first.",
                    request.key, destination.string())));
  }
  // The .zip ending is used for every archive and decides nothing; the kind is read from the first
  // bytes later.
  WorkingFiles work(*versions / (".download-" + request.key + ".zip"), *versions / (".staging-" + request.key));
  remove_quietly(work.download);

  const BlenderDownloadProgressReporter reporter(in.call.app);
  // Listening starts before the first progress event goes out, so a page that cancels in answer to
  // that event is heard.
  const CancelListener cancel(in.call.app, request.key);
  support::log::info(blender_target, "Downloading Blender {} from {} → {}", request.version, request.url_text,
                     destination.string());
  reporter.progress(request.key, "downloading", 0, 0);

  // Written by the callbacks below and still needed after the transfer, for the closing event. It
  // stays 0 when no length was announced.
  std::uint64_t total = 0;
  try {
    auto downloaded = unity_versions::download_with_retry(
        *(*http)->client, *url, work.download, url->hostname(),
        {.status = {},
         .downloading =
             [&](std::uint64_t done, std::uint64_t announced) {
               total = announced;
               // The start of each attempt repeats what the first event said.
               if (done != 0) reporter.progress(request.key, "downloading", done, announced);
             },
         // The GET's length, where the HEAD gave none.
         .finished = [&](std::uint64_t, std::uint64_t announced) { total = announced; }},
        {in.workers, options.clock, cancel.token()});
    if (!downloaded) return std::unexpected(std::move(downloaded.error()));
  } catch (const support::tasks::Cancelled&) {
    // A cancel during the transfer arrives as an exception and is turned into the same error that
    // the polled checks give.
    return std::unexpected(cancelled_error(request.key));
  }
  {
    std::error_code ec;
    // The closing event reports the size on disk, or 0 if it cannot be read, rather than the last
    // count a callback happened to see.
    const std::uint64_t size = fs::file_size(work.download, ec);
    reporter.progress(request.key, "downloading", ec ? 0 : size, total);
  }

  const std::string host = url->hostname();
  // Host names must match exactly. An archive from any other host gets no digest lookup and takes
  // the path with the warning below.
  const bool on_release_host = host == host_of(endpoints.release_index);
  const bool on_builder_host = host == host_of(endpoints.builder);
  std::optional<std::string> digest;
  if (on_release_host || on_builder_host) {
    auto published = published_digest(*(*http)->client, *url, on_release_host);
    // Tested before the lookup's own error, so a user who cancelled is told that and not that the
    // checksum could not be read.
    if (cancel.requested()) return std::unexpected(cancelled_error(request.key));
    if (!published) {
      return std::unexpected(CommandError::unrecoverable_message(fmt::format(
          "Couldn't read the published checksum of Blender {} ({}). Try again.", request.version, published.error())));
    }
    digest = std::move(*published);
  }
  if (cancel.requested()) return std::unexpected(cancelled_error(request.key));
  if (digest) {
    auto computed = support::tasks::run_blocking(blocking, [&] {
      return support::crypto::file_digest(support::crypto::DigestAlgorithm::Sha256, work.download, 65'536,
                                          [&] { return cancel.requested(); });
    });
    // Hashing polls the flag and may stop early, so the result has to be ignored after a cancel
    // before it is looked at.
    if (cancel.requested()) return std::unexpected(cancelled_error(request.key));
    if (!computed) return std::unexpected(CommandError::from_error(computed.error()));
    if (!same_digest(*digest, support::crypto::to_hex(*computed))) {
      remove_quietly(work.download);
      return std::unexpected(CommandError::unrecoverable_message(
          "Downloaded Blender build failed its integrity check (sha256 mismatch). Try again."));
    }
  } else {
    support::log::warn(blender_target, "No published checksum for {}; installed without an integrity check",
                       support::url::loggable_address(*url));
  }

  support::log::info(blender_target, "Extracting Blender {}", request.version);
  reporter.phase(request.key, "extracting");
  // Leftovers of an interrupted run must go, or the probe could pick an old build from among the
  // new files. Unlike other clean-up, a failure here ends the install.
  if (exists_no_follow(work.staging)) {
    if (auto removed = remove_tree(work.staging, "staging folder"); !removed) {
      return std::unexpected(CommandError::from_error(removed.error()));
    }
  }
  // Tar extraction gets the cancel check, ZIP extraction does not, so a cancel during a ZIP takes
  // effect once unpacking is over. Execute bits are set only after a ZIP unpacked without error.
  auto extracted = support::tasks::run_blocking(blocking, [&]() -> std::expected<void, CommandError> {
    if (archive_kind_of(read_first_bytes(work.download)) == ArchiveKind::Tar) {
      return utils::extract_tar_to_folder(work.download, work.staging, [&] { return cancel.requested(); });
    }
    auto unpacked = utils::extract_zip_to_folder(work.download, work.staging);
    if (unpacked) mark_program_executable(work.staging);
    return unpacked;
  });
  if (cancel.requested()) return std::unexpected(cancelled_error(request.key));
  // Two layers can fail: the outer result belongs to the pool job, the inner one to the
  // extraction.
  if (!extracted) return std::unexpected(CommandError::from_error(extracted.error()));
  if (!*extracted) return std::unexpected(std::move(*extracted).error());
  // Gives the archive's disk space back before the remaining steps. The destructor's second
  // attempt then finds nothing and does no harm.
  remove_quietly(work.download);
  // The result is used as the folder of the build, which may be staging itself or a folder within
  // it.
  const std::optional<fs::path> root = orvandel::blender::find_blender_exe(work.staging);
  if (!root) {
    return std::unexpected(CommandError::unrecoverable_message(fmt::format(
        "Downloaded Blender {} has no {} inside", request.version, orvandel::blender::blender_program_name)));
  }
  // The root is renamed into the version: a link there would make the
  // version that link, to a sibling version once its relative target is
  // read from the versions folder, or to a folder of the staging folder
  // that is gone once the install ends.
  if (const std::optional<std::string> link = top_link_to_build(work.staging); link.has_value()) {
    return std::unexpected(CommandError::unrecoverable_message(
        fmt::format("Downloaded Blender {} has a link in place of its folder: {}", request.version, link.value())));
  }
  // The unpack kept links inside the staging folder; the build is its root
  // alone, so a link reaching beside the root would reach beside the version.
  const auto leaving = support::tasks::run_blocking(blocking, [&] { return link_leaving(*root); });
  if (!leaving) return std::unexpected(CommandError::from_error(leaving.error()));
  if (const std::optional<std::string>& link = *leaving; link.has_value()) {
    return std::unexpected(CommandError::unrecoverable_message(
        fmt::format("Downloaded Blender {} has a link leading out of its folder: {}", request.version, link.value())));
  }
  // The flag is not read after this point, so a cancel cannot stop the install between the two
  // renames and leave the name without a build.
  if (cancel.requested()) return std::unexpected(cancelled_error(request.key));

  // From here the install finishes: the old build is renamed aside, the new
  // one into place, and the old one removed (or renamed back).
  const RenameFolder& rename = options.rename ? options.rename : RenameFolder(system_rename);
  // A rename cannot replace a folder that has content, so the old build has to leave the name
  // first. An .old- folder from an earlier run would block that move in the same way and is
  // deleted before it.
  const bool replacing = exists_no_follow(destination);
  if (replacing) {
    if (exists_no_follow(aside)) {
      if (auto removed = remove_tree(aside, "folder"); !removed) {
        return std::unexpected(CommandError::from_error(removed.error()));
      }
    }
    if (auto moved = rename(destination, aside); !moved)
      return std::unexpected(CommandError::from_error(moved.error()));
  }
  // When placing the new build fails, the caller gets this error even if the way back fails too.
  // That second failure is only logged, with the path where the previous build still lies.
  if (auto placed = rename(*root, destination); !placed) {
    if (replacing) {
      if (auto back = rename(aside, destination); !back) {
        support::log::error(blender_target, "could not put the previous Blender {} back from {}: {}", request.key,
                            aside.string(), back.error().to_string());
      }
    }
    return std::unexpected(CommandError::from_error(placed.error()));
  }
  // The new build is already in place, so a failed removal does not fail the install. What is left
  // is deleted the next time a build of this name is replaced.
  if (replacing) remove_quietly(aside);

  // Recorded before "done" is sent, so a page that reloads on that event finds the new metadata. A
  // failure in the steps above returns earlier and leaves the metadata alone.
  record_version(**config, request);
  reporter.progress(request.key, "done", 1, 1);
  support::log::info(blender_target, "Blender {} installed", request.version);
  return json::Value();
}

}  // namespace

// Without an application there is nobody to tell, and a failed emit is dropped: reporting does not
// affect the install.
void BlenderDownloadProgressReporter::progress(std::string_view version, std::string_view phase,
                                               std::uint64_t downloaded, std::uint64_t total) const {
  if (!app_) return;
  (void)records::emit_blender_download_progress_event(
      *app_, {.version = std::string(version), .phase = std::string(phase), .downloaded = downloaded, .total = total});
}

// Hashes the file on the calling thread and, unlike the install's own check, offers no way to
// cancel.
std::expected<std::string, CommandError> sha256_file_hex(const fs::path& path) {
  auto digest = support::crypto::file_digest(support::crypto::DigestAlgorithm::Sha256, path, 65'536);
  if (!digest) return std::unexpected(CommandError::from_error(digest.error()));
  return support::crypto::to_hex(*digest);
}

// Test and insertion are one step under the lock, so of two calls for the same name only one gets
// the claim. The set keeps its own copy, which lets the name move into the returned object.
std::expected<BusyVersionFolder, CommandError> BusyVersionFolder::take(std::string name) {
  std::lock_guard lock(busy_mutex);
  if (!busy_names().insert(name).second) {
    return std::unexpected(
        CommandError::unrecoverable_message(fmt::format("Blender {} is already being installed or removed", name)));
  }
  return BusyVersionFolder(std::move(name));
}

// The answer can be out of date as soon as the lock is released. Code that needs the name for
// itself has to use take and check its result.
bool BusyVersionFolder::held(std::string_view name) {
  std::lock_guard lock(busy_mutex);
  return busy_names().contains(std::string(name));
}

BusyVersionFolder::~BusyVersionFolder() {
  // An object without a name holds no claim and must not erase one.
  if (!name_) return;
  std::lock_guard lock(busy_mutex);
  busy_names().erase(*name_);
}

ArchiveKind archive_kind_of(std::string_view first_bytes) {
  using namespace std::string_view_literals;
  // The first literal is split because a hex escape takes in every hex digit that follows, and the
  // 7 would become part of it. The sv suffix keeps the NUL at the end, which a conversion from a
  // plain pointer would cut off. Content that matches no signature, an empty file included, is
  // answered as Zip.
  for (const std::string_view magic : {"\xFD"
                                       "7zXZ\0"sv,
                                       "\x1F\x8B"sv, "BZh"sv}) {
    if (first_bytes.starts_with(magic)) return ArchiveKind::Tar;
  }
  return ArchiveKind::Zip;
}

// The result is a view into the given text, so the text must outlive it. Leading white space is
// skipped: "  ab12  name" gives "ab12", and blank text gives none.
std::optional<std::string_view> first_token(std::string_view text) {
  std::string_view rest = support::text::trim_start_white_space(text);
  if (rest.empty()) return std::nullopt;
  std::size_t end = 0;
  while (end < rest.size()) {
    // A white-space character here is what trimming from here would drop.
    if (support::text::trim_start_white_space(rest.substr(end)).size() != rest.size() - end) break;
    ++end;
  }
  return rest.substr(0, end);
}

std::optional<std::string_view> digest_in_list(std::string_view list, std::string_view file_name) {
  while (!list.empty()) {
    const std::size_t line_end = std::min(list.find('\n'), list.size());
    const std::string_view line = list.substr(0, line_end);
    // The last line may lack a newline; line_end + 1 would then exceed the size, and removing more
    // than is there is undefined.
    list.remove_prefix(std::min(line_end + 1, list.size()));
    const std::optional<std::string_view> digest = first_token(line);
    if (!digest) continue;
    // The token is a view into this line, so the pointer difference is its offset and what follows
    // it is the file name. For "ab12 *x.tar.xz" the rest is " *x.tar.xz", which trims to
    // "*x.tar.xz".
    const std::string_view after = line.substr(static_cast<std::size_t>(digest->data() - line.data()) + digest->size());
    std::string_view name = support::text::trim_white_space(after);
    // Checksum tools put a star before names read in binary mode. Trimming has already removed a
    // carriage return at the line's end, so lists with CRLF endings match too.
    if (name.starts_with('*')) name.remove_prefix(1);
    if (name == file_name) return digest;
  }
  return std::nullopt;
}

std::optional<std::string> combined_list_url(std::string_view archive_url) {
  const std::size_t slash = archive_url.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view name = archive_url.substr(slash + 1);
  if (!name.starts_with("blender-")) return std::nullopt;
  name.remove_prefix(8);
  const std::string_view version = name.substr(0, name.find('-'));
  // Equal sizes mean that no dash follows the version, as in blender-4.2.0.tar.xz, so this is not
  // taken for a platform archive. With blender-4.2.0-linux-x64.tar.xz the version is "4.2.0" and
  // the result ends in blender-4.2.0.sha256.
  if (version.empty() || version.size() == name.size()) return std::nullopt;
  for (const char c : version) {
    if ((c < '0' || c > '9') && c != '.') return std::nullopt;
  }
  return fmt::format("{}blender-{}.sha256", archive_url.substr(0, slash + 1), version);
}

// The options move into the command, while the pool is held by reference and must live as long as
// the command can be called.
void define_download_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, DownloadOptions options) {
  (void)dispatcher.define("blender_versions_download",
                          [&blocking, options = std::move(options)](Invocation& in) -> CommandResult {
                            return download_build(in, blocking, options);
                          });
}

}  // namespace orvandel::commands::blender
