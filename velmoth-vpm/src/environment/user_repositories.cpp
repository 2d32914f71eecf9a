#include <velmoth_vpm/environment/user_repositories.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

#include <openssl/rand.h>

#include <velmoth_vpm/repository/remote.hpp>

namespace velmoth_vpm::environment {

namespace {

bool is_file_name_safe(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
  });
}

std::unexpected<AddRepositoryErr> io_failure(io::IoError error) {
  return std::unexpected(AddRepositoryErr{AddRepositoryErr::Io{std::move(error)}});
}

}  // namespace

std::string AddRepositoryErr::to_string() const {
  if (const auto* io = std::get_if<Io>(&reason)) return io->error.to_string();
  return "already repository added";
}

namespace {

// The UUID's hexadecimal digits, with a hyphen before the groups that begin
// at bytes 4, 6, 8 and 10 when `hyphens` is set.
std::string random_uuid_v4_text(bool hyphens) {
  std::array<unsigned char, 16> b{};
  // Without a working random source no unique name can be made at all.
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) std::abort();
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0x0F];
  }
  return out;
}

}  // namespace

std::string new_uuid_v4() { return random_uuid_v4_text(true); }

std::string new_uuid_v4_simple() { return random_uuid_v4_text(false); }

bool is_repository_new(const Settings& settings, std::string_view url_text, const std::optional<std::string>& id,
                       const BuiltinRepositoryUrls& builtin) {
  const auto& repos = settings.vpm.as_json.user_repos;
  if (std::any_of(repos.begin(), repos.end(), [&](const UserRepoSetting& r) { return r.url && r.url->href() == url_text; })) {
    return false;
  }
  if (url_text == builtin.curated.href() && !settings.ignore_curated_repository) return false;
  if (url_text == builtin.official.href() && !settings.ignore_official_repository) return false;
  if (!id) return true;
  if (std::any_of(repos.begin(), repos.end(), [&](const UserRepoSetting& r) { return r.id && *r.id == *id; })) {
    return false;
  }
  if (*id == curated_repository_id) return settings.ignore_curated_repository;
  if (*id == official_repository_id) return settings.ignore_official_repository;
  return true;
}

std::expected<PendingRemoteRepo, AddRepositoryErr> download_remote_repo(const support::http::Client& client,
                                                                       support::url::Url url, version::HeaderMap headers,
                                                                       const support::tasks::Clock& clock) {
  auto downloaded = repository::download_remote_repository_no_etag(client, url, headers, clock);
  if (!downloaded) return io_failure(std::move(downloaded).error());
  return PendingRemoteRepo{std::move(url), std::move(headers), std::move(*downloaded)};
}

std::expected<std::filesystem::path, AddRepositoryErr> record_remote_repo(Settings& settings,
                                                                          const io::DefaultEnvironmentIo& io,
                                                                          PendingRemoteRepo pending,
                                                                          std::optional<std::string> name,
                                                                          const BuiltinRepositoryUrls& builtin) {
  const support::url::Url& url = pending.url;
  const std::optional<std::string> id = pending.id();
  if (!is_repository_new(settings, url.href(), id, builtin)) {
    return std::unexpected(AddRepositoryErr{AddRepositoryErr::AlreadyAdded{}});
  }
  const std::optional<std::string> document_name = pending.downloaded.document.view.name;
  repository::LocalCachedRepository cache{std::move(pending.downloaded.document), pending.headers, std::nullopt};
  if (pending.downloaded.etag) cache.velmoth = repository::RepositoryCacheMeta{std::move(*pending.downloaded.etag)};

  if (auto made = io.create_dir_all("Repos"); !made) return io_failure(made.error());

  std::optional<std::string> candidate;
  if (id && is_file_name_safe(*id)) candidate = *id + ".json";
  io::File file;
  std::string file_name;
  for (;;) {
    file_name = candidate ? *candidate : new_uuid_v4() + ".json";
    candidate.reset();
    auto created = io.create_new(std::filesystem::path("Repos") / file_name);
    if (created) {
      file = std::move(*created);
      break;
    }
    if (created.error().kind != support::error::ErrorKind::AlreadyExists) return io_failure(created.error());
  }
  const std::filesystem::path local_path = io.root() / ("Repos/" + file_name);
  // A file this step created and could not fill is never left behind.
  auto discard = [&](io::IoError error) {
    file = io::File();
    (void)io.remove_file(local_path);
    return io_failure(std::move(error));
  };
  // The file may hold request headers, which are often credentials.
  if (::fchmod(file.native_handle(), 0600) != 0) return discard(io::os_error(errno));
  auto text = cache.to_json();
  if (!text) return discard(text.error());
  if (auto written = file.write_all(*text); !written) return discard(written.error());
  if (auto flushed = file.flush(); !flushed) return discard(flushed.error());

  UserRepoSetting entry;
  entry.local_path = local_path;
  entry.name = name ? std::move(name) : document_name;
  entry.id = id;
  entry.url = url;
  entry.headers = std::move(pending.headers);
  settings.vpm.as_json.user_repos.push_back(std::move(entry));
  return local_path;
}

std::expected<void, AddRepositoryErr> add_remote_repo(Settings& settings, const io::DefaultEnvironmentIo& io,
                                                      const support::http::Client& client, support::url::Url url,
                                                      version::HeaderMap headers, std::optional<std::string> name,
                                                      const BuiltinRepositoryUrls& builtin,
                                                      const support::tasks::Clock& clock) {
  auto pending = download_remote_repo(client, std::move(url), std::move(headers), clock);
  if (!pending) return std::unexpected(std::move(pending.error()));
  auto recorded = record_remote_repo(settings, io, std::move(*pending), std::move(name), builtin);
  if (!recorded) return std::unexpected(std::move(recorded.error()));
  return {};
}

}  // namespace velmoth_vpm::environment
