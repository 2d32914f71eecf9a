/*
 * Checks the download of package archives into the cache and their installation into a project,
 * against a local HTTP server and temporary folders. A download looks in the cache first, where an
 * archive lies beside a side file with its SHA-256 digest, and asks the server only when that pair
 * does not serve. Installation extracts the archive of a remote package or copies the folder of a
 * local one. The number of requests the server saw tells whether the cache was used, and folder
 * listings show what a failure left behind.
 */
#include <velmoth_vpm/environment/package_installer.hpp>

#include <array>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <support/tests/fake_http_server.hpp>
#include <velmoth_vpm/utils/read_to_end.hpp>

#include "../support/package_collection_fixture.hpp"
#include "../support/temp_dir.hpp"
#include "../support/tree_snapshot.hpp"
#include "../support/zip_builder.hpp"

namespace package_installer_test {

using support::error::ErrorKind;
using ::testing::HasSubstr;
using velmoth_vpm::environment::download_package_zip;
using velmoth_vpm::environment::install_package;
using velmoth_vpm::environment::InstallerContext;
using velmoth_vpm::io::DefaultEnvironmentIo;
using velmoth_vpm::io::ProjectRootIo;
using velmoth_vpm::testing::listing;
using velmoth_vpm::testing::read_file;
using velmoth_vpm::testing::TempDir;
using velmoth_vpm::testing::tree_of;
using velmoth_vpm::testing::write_file;
using velmoth_vpm::testing::ZipBuilder;
using velmoth_vpm::version::PackageInfo;

// Computes the expected digest with OpenSSL directly, independent of the code under test. The
// result is 64 lower-case characters; the padding keeps leading zeros, so byte 10 becomes `0a`.
std::string sha256_hex(const std::string& bytes) {
  std::array<unsigned char, 32> d{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d.data());
  std::string out;
  for (unsigned char b : d) out += fmt::format("{:02x}", b);
  return out;
}

std::string upper(std::string s) {
  // The cast to `unsigned char` is required, as `toupper` is undefined for negative values other
  // than EOF.
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string tool_archive() {
  return ZipBuilder().add("package.json", R"({"name":"com.example.tool"})").add("Runtime/a.cs", "a").bytes();
}

// One environment, server, client and package for a test. Members are built in the order written,
// so `env_dir` must stay before `env`, which takes its path. The server's handler captures `this`,
// so a fixture must not be copied or moved.
struct Fixture {
  TempDir env_dir;
  DefaultEnvironmentIo env{env_dir.path()};
  support::testing::FakeHttpServer server;
  std::shared_ptr<support::http::Client> client = *support::http::Client::create();
  std::string archive = tool_archive();
  velmoth_vpm::repository::LocalCachedRepository repo = velmoth_vpm::testing::repository_of("repo", {});
  velmoth_vpm::version::PackageManifest manifest = velmoth_vpm::testing::manifest("com.example.tool", "1.2.0-beta.1");
  int status = 200;

  Fixture() {
    // Status and archive are read at each request, so a test can change what is served after
    // construction, even between two downloads.
    server.server.Get("/tool.zip", [this](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(archive, "application/zip");
    });
    server.start();
    manifest.url = *support::url::Url::parse(server.url("/tool.zip"));
  }
  [[nodiscard]] std::filesystem::path cache() const { return env_dir / "Repos/com.example.tool"; }
  [[nodiscard]] std::string content(velmoth_vpm::io::File file) const { return *velmoth_vpm::utils::read_to_end(std::move(file)); }
};

TEST(DownloadPackageZip, DownloadsIntoTheCacheThenReusesIt) {
  Fixture f;
  // Published in upper case on purpose: the comparison must ignore case, while the side file
  // checked below is written in lower case.
  f.manifest.zip_sha_256 = upper(sha256_hex(f.archive));
  // A package header displaces the repository header of the same name, so `repo-secret` must not
  // be sent. The two spellings among the package's own headers are both sent, and `X-Repo`, which
  // the package does not set, comes through.
  f.repo.headers.insert("Authorization", "repo-secret");
  f.repo.headers.insert("X-Repo", "r");
  f.manifest.headers.insert("Authorization", "package-secret");
  f.manifest.headers.insert("authorization", "lower");

  auto first = download_package_zip(f.client.get(), f.env, f.repo, f.manifest);
  ASSERT_TRUE(first.has_value()) << first.error().to_string();
  EXPECT_EQ(f.content(std::move(*first)), f.archive);
  EXPECT_EQ(listing(f.cache()), "velmoth-com.example.tool-1.2.0-beta.1.zip velmoth-com.example.tool-1.2.0-beta.1.zip.sha256");
  EXPECT_EQ(read_file(f.cache() / "velmoth-com.example.tool-1.2.0-beta.1.zip.sha256"),
            sha256_hex(f.archive) + " velmoth-com.example.tool-1.2.0-beta.1.zip\n");
  ASSERT_EQ(f.server.requests().size(), 1U);
  std::vector<std::string> auth;
  const auto seen = f.server.requests();
  for (const auto& [n, v] : seen[0].headers) {
    if (n == "Authorization" || n == "authorization") auth.push_back(v);
  }
  // Sorted because the order in which the two headers arrive does not matter here.
  std::sort(auth.begin(), auth.end());
  EXPECT_EQ(auth, (std::vector<std::string>{"lower", "package-secret"}));
  EXPECT_EQ(f.server.requests()[0].header("X-Repo"), "r");

  // Reused, also offline.
  auto again = download_package_zip(nullptr, f.env, f.repo, f.manifest);
  // The null client cannot download anything, so success proves that the archive came from the
  // cache.
  ASSERT_TRUE(again.has_value()) << again.error().to_string();
  EXPECT_EQ(f.content(std::move(*again)), f.archive);
  EXPECT_EQ(f.server.requests().size(), 1U);
}

TEST(DownloadPackageZip, CacheCheck) {
  // `setup` fills the cache and may change the manifest before the download; `reused` tells
  // whether the cached archive must serve without a request.
  struct Case {
    const char* what;
    std::function<void(Fixture&, const std::filesystem::path& zip, const std::filesystem::path& side)> setup;
    bool reused;
  };
  const std::string name = "velmoth-com.example.tool-1.2.0-beta.1.zip";
  const std::vector<Case> cases = {
      {"upper-case digest with text after it",
       [&](Fixture& f, auto& zip, auto& side) {
         write_file(zip, f.archive);
         // Only the first 64 characters of the side file count, in either case; whatever follows
         // them is ignored.
         write_file(side, upper(sha256_hex(f.archive)) + "anything at all");
       },
       true},
      {"short side file",
       [&](Fixture& f, auto& zip, auto& side) {
         write_file(zip, f.archive);
         // One character short of a full digest, so the side file is of no use although the
         // archive is intact.
         write_file(side, sha256_hex(f.archive).substr(0, 63));
       },
       false},
      {"archive changed after caching",
       [&](Fixture& f, auto& zip, auto& side) {
         // The side file still has the digest of the original bytes, so the cached archive no
         // longer fits it.
         write_file(zip, f.archive + "x");
         write_file(side, sha256_hex(f.archive));
       },
       false},
      {"published digest differs from the side file",
       [&](Fixture& f, auto& zip, auto& side) {
         write_file(zip, f.archive);
         write_file(side, sha256_hex(f.archive));
         // Archive and side file agree with each other here, but a published digest takes
         // precedence and forces a download.
         f.manifest.zip_sha_256 = sha256_hex("other");
       },
       false},
      {"65-character published digest counts as none",
       [&](Fixture& f, auto& zip, auto& side) {
         write_file(zip, f.archive);
         write_file(side, sha256_hex(f.archive));
         // With 64 + 1 characters this is no digest, so it is ignored and the cached pair is
         // accepted, although its first 64 characters differ from the archive's digest.
         f.manifest.zip_sha_256 = sha256_hex("other") + "0";
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    c.setup(f, f.cache() / name, f.cache() / (name + ".sha256"));
    auto got = download_package_zip(f.client.get(), f.env, f.repo, f.manifest);
    EXPECT_EQ(f.server.requests().size(), c.reused ? 0U : 1U);
    // A published digest that the served archive does not have fails the download.
    const bool served_matches = !f.manifest.zip_sha_256 || f.manifest.zip_sha_256->size() != 64;
    // Only the case with a published digest of 64 characters expects failure: the server sends the
    // usual archive, whose digest is another one. With no published digest, or one of 65
    // characters, the call succeeds.
    ASSERT_EQ(got.has_value(), served_matches);
    if (got) {
      EXPECT_EQ(f.content(std::move(*got)), f.archive);
    }
  }
}

TEST(DownloadPackageZip, FailuresPutNothingInTheCache) {
  {
    Fixture f;
    // The transfer itself succeeds; the mismatch is found in the received bytes, which must then
    // not remain in the cache.
    f.manifest.zip_sha_256 = sha256_hex("something else");
    auto got = download_package_zip(f.client.get(), f.env, f.repo, f.manifest);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, ErrorKind::InvalidData);
    EXPECT_EQ(got.error().message,
              "Downloaded file for com.example.tool@1.2.0-beta.1 has an unexpected SHA256 hash. This may be the "
              "repository owner's fault, or the repository or package may be compromised.");
    EXPECT_EQ(listing(f.cache()), "");
  }
  {
    Fixture f;
    f.status = 404;
    EXPECT_FALSE(download_package_zip(f.client.get(), f.env, f.repo, f.manifest).has_value());
    EXPECT_EQ(listing(f.cache()), "");
    // A failed download is not remembered: the second call asks the server again, which makes two
    // requests.
    EXPECT_FALSE(download_package_zip(f.client.get(), f.env, f.repo, f.manifest).has_value());
    EXPECT_EQ(f.server.requests().size(), 2U);
  }
  {
    Fixture f;
    // A null client means offline, which is an error only because nothing is cached.
    auto offline = download_package_zip(nullptr, f.env, f.repo, f.manifest);
    ASSERT_FALSE(offline.has_value());
    EXPECT_EQ(offline.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(offline.error().message, "Offline mode");
    // The client is still null, so this also fixes the order of the checks: the missing URL is
    // reported ahead of offline mode.
    f.manifest.url.reset();
    auto no_url = download_package_zip(nullptr, f.env, f.repo, f.manifest);
    ASSERT_FALSE(no_url.has_value());
    EXPECT_EQ(no_url.error().message, "URL field of the package.json in the repository empty");
  }
}

TEST(InstallPackage, ExtractsOrCopiesIntoTheTarget) {
  Fixture f;
  TempDir project;
  ProjectRootIo io(project.path());
  InstallerContext context{&f.env, f.client.get(), nullptr, 1};
  std::atomic<bool> abort{false};

  const auto remote = PackageInfo::remote(f.manifest, f.repo);
  // The project folder starts empty, so the missing parents of the target have to be created as
  // well.
  ASSERT_TRUE(install_package(context, io, "Temp/x/install/com.example.tool", remote, abort).has_value());
  EXPECT_EQ(tree_of(project / "Temp/x/install/com.example.tool"),
            "Runtime/\nRuntime/a.cs=a\npackage.json={\"name\":\"com.example.tool\"}\n");

  TempDir user;
  write_file(user / "pkg/package.json", "{}");
  write_file(user / "pkg/Editor/Deep/b.cs", "b");
  // Holds no file at all; comparing the trees shows that empty folders are copied too.
  std::filesystem::create_directories(user / "pkg/Empty/Inner");
  const std::filesystem::path folder = user / "pkg";
  const auto local = PackageInfo::local(f.manifest, folder);
  ASSERT_TRUE(install_package(context, io, "copied", local, abort).has_value());
  EXPECT_EQ(tree_of(project / "copied"), tree_of(folder));

  // The same folder was copied without trouble a moment ago; the added link alone makes the copy
  // fail.
  std::filesystem::create_symlink(user / "pkg/package.json", user / "pkg/Editor/link");
  auto linked = install_package(context, io, "linked", local, abort);
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(linked.error().message, "unknown file type: none of file, dir, symlink");

  // Set before the call, so the installation must stop without creating its target.
  abort = true;
  auto aborted = install_package(context, io, "never", remote, abort);
  ASSERT_FALSE(aborted.has_value());
  EXPECT_EQ(aborted.error().kind, ErrorKind::Interrupted);
  EXPECT_EQ(aborted.error().message, "Aborted");
  EXPECT_FALSE(std::filesystem::exists(project / "never"));
}

TEST(InstallPackage, FailedExtractionLeavesNoTarget) {
  Fixture f;
  // A sound archive that cannot be extracted: "x" is both a file and a folder.
  f.archive = ZipBuilder().add("a.txt", "fine").add("x", "file").add("x/y.txt", "in the folder").bytes();
  TempDir project;
  ProjectRootIo io(project.path());
  InstallerContext context{&f.env, f.client.get(), nullptr, 1};
  std::atomic<bool> abort{false};
  // The first attempt downloads the archive and the second finds it in the cache. Both fail during
  // extraction, and each must leave `Temp` empty, with neither the target nor a partial folder in
  // it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto result = install_package(context, io, "Temp/t", PackageInfo::remote(f.manifest, f.repo), abort);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(listing(project / "Temp"), "");
  }
  // The archive is not at fault, so the cached copy is kept and reused.
  EXPECT_EQ(f.server.requests().size(), 1U);
}

// Archives that the server sends damaged, with no digest in the listing to
// catch it: cut short, or with one byte of an entry's data flipped.
struct DamagedArchive {
  const char* what;
  std::string bytes;
};

std::vector<DamagedArchive> damaged_archives(const std::string& good) {
  // Long and repetitive, so that the entry is worth compressing.
  const std::string text(3000, 'x');
  std::string deflated = ZipBuilder().add("Runtime/big.cs", text + "tail").bytes();
  // A local ZIP header has 30 fixed bytes, followed by the name, here 14 characters. With no extra
  // field the data starts at 44, so this changes byte 47, the fourth of the compressed data. XOR
  // with a nonzero value always changes the byte.
  deflated[30 + std::string_view("Runtime/big.cs").size() + 3] ^= 0x55;
  // Cutting the archive in half removes the central directory, which ZIP keeps at the end. The
  // flipped bytes leave that directory whole, so such damage shows only when the entry's data is
  // read and checked.
  return {
      {"truncated", good.substr(0, good.size() / 2)},
      {"flipped byte in a stored entry", ZipBuilder().add("a.txt", "fine").add("b.txt", "damaged", false).bytes(true)},
      {"flipped byte in a deflated entry", deflated},
  };
}

const std::string kArchiveName = "velmoth-com.example.tool-1.2.0-beta.1.zip";
const std::string kToolTree = "Runtime/\nRuntime/a.cs=a\npackage.json={\"name\":\"com.example.tool\"}\n";

TEST(InstallPackage, ADamagedDownloadStaysOutOfTheCacheUntilTheServerIsMended) {
  for (const auto& damaged : damaged_archives(tool_archive())) {
    SCOPED_TRACE(damaged.what);
    Fixture f;
    const std::string good = f.archive;
    // The server sends the damaged bytes from here on. The manifest has no published digest, so a
    // digest comparison cannot reveal them.
    f.archive = damaged.bytes;
    TempDir project;
    ProjectRootIo io(project.path());
    InstallerContext context{&f.env, f.client.get(), nullptr, 1};
    std::atomic<bool> abort{false};
    const auto package = PackageInfo::remote(f.manifest, f.repo);

    auto first = install_package(context, io, "Temp/t", package, abort);
    ASSERT_FALSE(first.has_value());
    // The message must name both the package and the archive's place in the cache, although the
    // file is gone from there afterwards.
    EXPECT_THAT(first.error().to_string(), HasSubstr("com.example.tool@1.2.0-beta.1"));
    EXPECT_THAT(first.error().to_string(), HasSubstr((f.cache() / kArchiveName).string()));
    EXPECT_EQ(listing(f.cache()), "");
    EXPECT_FALSE(std::filesystem::exists(project / "Temp/t"));

    f.archive = good;
    // The same call now succeeds with nothing cleaned up by hand in between. The damaged archive
    // was not kept, so this takes the second request counted below.
    ASSERT_TRUE(install_package(context, io, "Temp/t", package, abort).has_value());
    EXPECT_EQ(tree_of(project / "Temp/t"), kToolTree);
    EXPECT_EQ(read_file(f.cache() / kArchiveName), good);
    EXPECT_EQ(f.server.requests().size(), 2U);
  }
}

TEST(InstallPackage, ADamagedArchiveAlreadyInTheCacheIsDownloadedOnceMore) {
  for (const auto& damaged : damaged_archives(tool_archive())) {
    // Online the cached archive can be replaced, offline it can only be removed; each kind of
    // damage goes through both.
    for (const bool online : {true, false}) {
      SCOPED_TRACE(std::string(damaged.what) + (online ? ", online" : ", offline"));
      Fixture f;
      // As an older version left it: the damaged archive with its own digest.
      write_file(f.cache() / kArchiveName, damaged.bytes);
      // The digest is that of the damaged bytes, so the side file agrees with the archive and the
      // digest check passes. The damage can come to light only when the archive itself is read.
      write_file(f.cache() / (kArchiveName + ".sha256"), sha256_hex(damaged.bytes) + " " + kArchiveName + "\n");
      TempDir project;
      ProjectRootIo io(project.path());
      InstallerContext context{&f.env, online ? f.client.get() : nullptr, nullptr, 1};
      std::atomic<bool> abort{false};

      auto installed = install_package(context, io, "Temp/t", PackageInfo::remote(f.manifest, f.repo), abort);
      if (online) {
        ASSERT_TRUE(installed.has_value()) << installed.error().to_string();
        EXPECT_EQ(tree_of(project / "Temp/t"), kToolTree);
        EXPECT_EQ(read_file(f.cache() / kArchiveName), f.archive);
        // One request is enough: the damaged copy is dropped and the fresh download installed
        // within the same call.
        EXPECT_EQ(f.server.requests().size(), 1U);
      } else {
        ASSERT_FALSE(installed.has_value());
        // The message tells of the removal as well as of the failed download, whose own error,
        // `Offline mode`, comes last.
        EXPECT_EQ(installed.error().to_string(),
                  "The cached archive " + (f.cache() / kArchiveName).string() +
                      " of com.example.tool@1.2.0-beta.1 was damaged and has been removed; downloading it again "
                      "failed: Offline mode");
        // The side file has to go along with the archive, even though no replacement could be
        // fetched.
        EXPECT_EQ(listing(f.cache()), "");
        EXPECT_FALSE(std::filesystem::exists(project / "Temp/t"));
      }
    }
  }
}

}  // namespace package_installer_test
