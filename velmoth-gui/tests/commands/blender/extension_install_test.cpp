// Installing a Blender extension into a version and removing it: the
// progress steps, the manifest readers, the archive address and digest
// rules as tables, and whole installs against a TLS fake serving the
// listing and generated ZIP archives (events, folders, library mirrors, log
// lines, replacing an installed copy, the per-(version, id) claim), then the
// removal and the installed list commands.

#include <orvandel/commands/blender/extension_install.hpp>

#include <condition_variable>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <support/crypto/digest.hpp>
#include <support/testing/archive_builder.hpp>
#include <support/zip/writer.hpp>

#include <orvandel/blender/remote_endpoints.hpp>
#include <orvandel/commands/project_logs/store.hpp>
#include <orvandel/state/http_client.hpp>

#include "blender_fixture.hpp"
#include "extensions_host.hpp"

namespace orvandel::extension_install_test {

namespace {

namespace bl = orvandel::commands::blender;
namespace fs = std::filesystem;
using support::testing::ArchiveEntry;
using Strings = std::vector<std::string>;
using testing::FakeExtensionsHost;
using testing::manifest_of;
using testing::sha256_hex;
using testing::zip_of;

// A value comes back only once more than 524,288 bytes have arrived since the last one sent, and
// it is the running total, not the size of the step. With 65,536-byte chunks the eighth chunk
// reaches exactly 524,288 and sends nothing; the ninth makes 589,824 and is sent. The remaining
// 458,752 bytes of that 1 MiB body stay under the limit, so the end of a body gets no value of its
// own here.
TEST(BlenderExtensionInstallParts, ProgressIsSentAfterMoreThanHalfAMebibyte) {
  const struct {
    std::uint64_t body;
    std::uint64_t chunk;
    // Running totals expected in order; an empty list means the whole body passed without reaching
    // the limit.
    std::vector<std::uint64_t> sent;
  } cases[] = {
      {1'048'576, 65'536, {589'824}},
      {524'288, 65'536, {}},
      {524'289, 524'289, {524'289}},
      {2'000'000, 1'000'000, {1'000'000, 2'000'000}},
  };
  for (const auto& c : cases) {
    bl::ExtensionDownloadProgress progress;
    std::vector<std::uint64_t> sent;
    for (std::uint64_t done = 0; done < c.body; done += c.chunk) {
      // The last chunk is cut to what remains, so a body that isn't a multiple of the chunk size
      // would still add up to exactly its length.
      if (auto value = progress.on_chunk(std::min(c.chunk, c.body - done))) sent.push_back(*value);
    }
    EXPECT_EQ(sent, c.sent) << c.body << " in " << c.chunk;
    // The total counts every chunk, including those after the last value sent.
    EXPECT_EQ(progress.downloaded(), c.body);
  }
}

// Two readers with different strictness. manifest_value takes the rest of the line after the
// equals sign and trims whitespace and double quotes from its ends only, so single quotes and a
// trailing comment stay in the value. manifest_declares_id wants one properly quoted string that
// equals the id, with nothing but a comment after it.
TEST(BlenderExtensionInstallParts, ManifestValueAndIdDeclaration) {
  const struct {
    std::string text;
    std::string key;
    // nullopt stands for a key that isn't there. A value that is empty after trimming is passed
    // over and a later line with the same key is used, which is how "Later" is found. Keys must
    // match whole: neither names nor name_x answers for name.
    std::optional<std::string> value;
  } values[] = {
      {"name = 'Single'", "name", "'Single'"},
      {"name = \"Thing\" # a comment", "name", "Thing\" # a comment"},
      {"  name=\"\"\"Quoted\"\"\"  ", "name", "Quoted"},
      {"name = \"\"\nname = \"Later\"", "name", "Later"},
      {"names = \"no\"\nname_x = \"no\"", "name", std::nullopt},
      {"id = \"a\"\r\nname = \"CRLF\"\r\n", "name", "CRLF"},
      {"name \u3000= \"wide\"", "name", "wide"},
      {"", "name", std::nullopt},
  };
  for (const auto& c : values) EXPECT_EQ(bl::manifest_value(c.text, c.key), c.value) << c.text;

  const struct {
    std::string text;
    // The first id line decides, so a matching second one doesn't help, while a line for
    // identifier isn't taken for an id line at all. Both quote styles count, but both quotes must
    // be there.
    bool declares;
  } declarations[] = {
      {"id = \"thing\"", true},
      {"  id=\"thing\"  # the id\n", true},
      {"id = 'thing'", true},
      {"id = \"other\" # \"thing\"", false},
      {"id = \"thing\" \"more\"", false},
      {"id = \"thing", false},
      {"id = thing", false},
      {"id = \"other\"\nid = \"thing\"", false},
      {"identifier = \"x\"\nid = \"thing\"", true},
      {"identifier = \"thing\"", false},
      {"name = \"thing\"", false},
      {"id = \"thing2\"", false},
  };
  for (const auto& c : declarations) EXPECT_EQ(bl::manifest_declares_id(c.text, "thing"), c.declares) << c.text;
}

// The host must be the given one or a subdomain of it, compared without regard to case, and the
// scheme must be https. A port is allowed. Text that isn't an address at all gets its own message,
// apart from the refusal.
TEST(BlenderExtensionInstallParts, ArchiveAddressAndDigestRules) {
  const std::string refused = "Archive URL must come from extensions.blender.org";
  const struct {
    std::string url;
    // Empty for an accepted address. The evilextensions row shows that a matching ending isn't
    // enough without a dot before it, and the evil.test row that the name must stand at the end of
    // the host.
    std::string error;
  } urls[] = {
      {"not a url", "Invalid archive URL"},
      {"https://extensions.blender.org/download/a.zip", ""},
      {"https://cdn.extensions.blender.org/a.zip", ""},
      {"https://EXTENSIONS.blender.org:8443/a.zip", ""},
      {"http://extensions.blender.org/a.zip", refused},
      {"mailto:someone@extensions.blender.org", refused},
      {"https://evilextensions.blender.org/a.zip", refused},
      {"https://extensions.blender.org.evil.test/a.zip", refused},
      {"https://blender.org/a.zip", refused},
  };
  for (const auto& c : urls) {
    auto checked = bl::check_archive_url(c.url, "extensions.blender.org");
    EXPECT_EQ(checked ? std::string() : std::string(checked.error().text()), c.error) << c.url;
  }
  // A listing hash is the lower-case prefix "sha256:" followed by exactly 64 hex digits of either
  // case. The last two rows are one digit short, and 64 long with a g in place of the last digit.
  const std::string digest(64, 'a');
  const struct {
    std::string hash;
    bool accepted;
  } hashes[] = {
      {"sha256:" + digest, true},
      {"sha256:" + std::string(64, 'F'), true},
      {"sha256:", false},
      {"", false},
      {"SHA256:" + digest, false},
      {"md5:" + std::string(32, 'a'), false},
      {"sha256:" + digest.substr(1), false},
      {"sha256:" + digest.substr(1) + "g", false},
  };
  for (const auto& c : hashes) EXPECT_EQ(bl::is_sha256_listing_hash(c.hash), c.accepted) << c.hash;
}

// A base class of its own so that it can be listed before the commands fixture: bases are built in
// that order and destroyed in reverse, so the host is there before the fixture and outlives it.
struct WithExtensionsHost {
  FakeExtensionsHost host;
};

// Runs installs by calling install_extension directly, with the fake host as the service and hooks
// for the folder move and the library copy. The helpers turn events, log lines and folders into
// plain strings that the tests compare whole.
class BlenderExtensionInstall : public WithExtensionsHost, public testing::BlenderCommandsFixture {
 protected:
  void SetUp() override {
    // The version must be on disk, since an install into a version that isn't there is refused.
    testing::write_blender_program(versions / "Blender-4.2");
    start();
  }

  // Built anew for each install, so a test may assign cache, rename or copy between two installs
  // and the next one works with the new value.
  bl::ExtensionInstallContext context() {
    return {.app = fake.app(),
            .environment_root = dir.path(),
            .blocking = blocking.get(),
            .client = host.client(),
            .service = host.origin(),
            .cache = cache,
            .rename = rename,
            .copy = copy};
  }
  /// The install's error text, or "" on success.
  std::string install(std::string_view id, std::string_view folder = "Blender 4.2") {
    auto done = bl::install_extension(context(), id, folder);
    return done ? std::string() : std::string(done.error().text());
  }
  // The folder that holds both the installed extensions and, during an install, the hidden work
  // files beside them.
  [[nodiscard]] fs::path repository() const { return versions / "Blender-4.2/extensions/user_default"; }
  /// "phase downloaded/total" of the progress events.
  [[nodiscard]] Strings progress() const {
    Strings out;
    for (const auto& e : fake.delivered("main")) {
      if (e.name != "blender-extension-progress") continue;
      const auto p = e.payload();
      const auto& o = *p.if_object();
      // A number that can't be read as unsigned shows as 0, so "0/0" in an expectation doesn't
      // tell an unknown total from a real zero.
      out.push_back(fmt::format("{} {} {}/{}", o.find("extensionId")->if_string()->str(),
                                o.find("phase")->if_string()->str(), o.find("downloaded")->as_u64().value_or(0),
                                o.find("total")->as_u64().value_or(0)));
    }
    return out;
  }
  /// "kind: message" of the activity lines of a version folder name.
  Strings activity(std::string_view folder) {
    Strings out;
    // The log is looked up by the folder name as the caller wrote it, "Blender 4.2", not by the
    // name on disk, "Blender-4.2".
    const fs::path file = commands::project_logs::log_file_path(*blocking, dir.path(), folder);
    for (const auto& line : commands::project_logs::read_lines(*blocking, file)) {
      if (const auto* a = line.if_activity()) out.push_back(a->kind + ": " + a->message);
    }
    return out;
  }
  // A folder that doesn't exist gives an empty list, the same as an empty one, because the error
  // ends the loop before its first step. Hidden names are included, which is what lets the tests
  // notice a forgotten staging folder or download.
  [[nodiscard]] Strings entries(const fs::path& folder) const {
    Strings names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    // Directory order is unspecified, so the names are sorted before they are compared.
    std::ranges::sort(names);
    return names;
  }
  bool logged(support::log::Level level, std::string_view message) const {
    for (const auto& r : log.records()) {
      if (r.level == level && r.message == message) return true;
    }
    return false;
  }

  // Keeps the listing between the installs of one test and ages it by the test clock. A test that
  // changes the listing puts a new cache here, or the old items would still be used.
  std::shared_ptr<bl::ExtensionsMemoryCache> cache = std::make_shared<bl::ExtensionsMemoryCache>(clock.clock());
  // Left empty, as is copy, installs still move and copy real folders; a test sets one of them
  // only to make that step fail.
  bl::RenameFolder rename{};
  std::function<std::expected<void, support::error::IoError>(const fs::path&, const fs::path&)> copy{};
  // Root of the library mirrors, BlenderAddons and BlenderThemes, which lie outside any version's
  // folder.
  fs::path library = dir / "data";
};

TEST_F(BlenderExtensionInstall, AnAddOnIsDownloadedCheckedPlacedMirroredAndLogged) {
  const std::string zip =
      zip_of({ArchiveEntry::file("blender_manifest.toml", manifest_of("node_wrangler")),
              ArchiveEntry::file("__init__.py", "print('hi')\n"), ArchiveEntry::file("lib/util.py", "x = 1\n")});
  host.serve_listing({host.archive("node_wrangler", "add-on", "Node Wrangler", zip)});
  // The id is given with spaces around it; the events, folders and messages below all carry it
  // trimmed.
  EXPECT_EQ(install(" node_wrangler "), "");
  const std::string size = std::to_string(zip.size());
  // The archive is far below half a mebibyte, so no progress comes on the way: the two downloading
  // events are the opening one, with no size yet, and the closing one with the full size.
  EXPECT_EQ(progress(),
            (Strings{"node_wrangler downloading 0/0", "node_wrangler downloading " + size + "/" + size,
                     "node_wrangler extracting 0/0", "node_wrangler installing 0/0", "node_wrangler done 1/1"}));
  EXPECT_EQ(entries(repository()), Strings{"node_wrangler"});
  EXPECT_EQ(support::testing::read_file(repository() / "node_wrangler/lib/util.py"), "x = 1\n");
  EXPECT_EQ(support::testing::read_file(library / "BlenderAddons/node_wrangler/__init__.py"), "print('hi')\n");
  // The log line uses the folder name on disk, while the activity line below is filed under the
  // name the caller gave.
  EXPECT_TRUE(
      logged(support::log::Level::Info,
             "Blender extension node_wrangler installed into Blender Blender-4.2 and the BlenderAddons library"));
  EXPECT_EQ(activity("Blender 4.2"), Strings{"addon_add: Installed add-on Node Wrangler"});
}

TEST_F(BlenderExtensionInstall, ThemesGoToTheThemeLibraryAndOnlyTheExactKindCounts) {
  // Everything sits in one top folder, which is taken as the root: the files land directly in the
  // extension's folder, without a second dark level.
  const std::string theme = zip_of({ArchiveEntry::file("dark/blender_manifest.toml", manifest_of("dark")),
                                    ArchiveEntry::file("dark/dark.xml", "<theme/>")});
  const std::string capital = zip_of({ArchiveEntry::file("blender_manifest.toml", manifest_of("Capital"))});
  // The second item's type is "Theme" with a capital. Only the exact "theme" selects the theme
  // library; this one is treated as an add-on, both in its mirror and in its activity line.
  host.serve_listing({host.archive("dark", "theme", "Dark", theme), host.archive("Capital", "Theme", "Cap", capital)});
  EXPECT_EQ(install("dark"), "");
  EXPECT_EQ(install("Capital"), "");
  EXPECT_EQ(entries(repository() / "dark"), (Strings{"blender_manifest.toml", "dark.xml"}));
  EXPECT_EQ(entries(library / "BlenderThemes"), Strings{"dark"});
  EXPECT_EQ(entries(library / "BlenderAddons"), Strings{"Capital"});
  EXPECT_EQ(activity("Blender 4.2"), (Strings{"addon_add: Installed theme Dark", "addon_add: Installed add-on Cap"}));
  // One listing request served both.
  EXPECT_EQ(host.listings(), 1U);
}

TEST_F(BlenderExtensionInstall, ASecondInstallReplacesTheFolderAndAFailedSwapKeepsTheOldOne) {
  const std::string first =
      zip_of({ArchiveEntry::file("blender_manifest.toml", manifest_of("tool")), ArchiveEntry::file("old.py", "old")});
  host.serve_listing({host.archive("tool", "add-on", "Tool", first)});
  EXPECT_EQ(install("tool"), "");
  const std::string second =
      zip_of({ArchiveEntry::file("blender_manifest.toml", manifest_of("tool")), ArchiveEntry::file("new.py", "new")});
  // The cached listing still describes the first archive. Without a new cache the second listing
  // wouldn't be fetched, and the second archive would be checked against the first one's digest.
  cache = std::make_shared<bl::ExtensionsMemoryCache>(clock.clock());
  host.serve_listing({host.archive("tool", "add-on", "Tool", second)});
  EXPECT_EQ(install("tool"), "");
  EXPECT_EQ(entries(repository()), Strings{"tool"});
  // old.py is gone: the folder is replaced, not merged, and the same holds for the mirror checked
  // next.
  EXPECT_EQ(entries(repository() / "tool"), (Strings{"blender_manifest.toml", "new.py"}));
  EXPECT_EQ(entries(library / "BlenderAddons/tool"), (Strings{"blender_manifest.toml", "new.py"}));

  // The move into place fails: the previous copy comes back.
  const std::string third =
      zip_of({ArchiveEntry::file("blender_manifest.toml", manifest_of("tool")), ArchiveEntry::file("third.py", "3")});
  cache = std::make_shared<bl::ExtensionsMemoryCache>(clock.clock());
  host.serve_listing({host.archive("tool", "add-on", "Tool", third)});
  rename = [](const fs::path& from, const fs::path& to) -> std::expected<void, support::error::IoError> {
    // Only moves out of a staging folder fail. Setting the old copy aside and bringing it back go
    // through the real rename, so the test sees the recovery work.
    if (from.filename().string().starts_with(".staging-")) {
      return std::unexpected(support::error::IoError(support::error::ErrorKind::Other, "disk on fire"));
    }
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) return std::unexpected(support::error::IoError::from_code(ec, "rename"));
    return {};
  };
  EXPECT_EQ(install("tool"), "disk on fire");
  EXPECT_EQ(entries(repository() / "tool"), (Strings{"blender_manifest.toml", "new.py"}));
  // The second install is logged as an update because a copy was already there; the failed third
  // one adds no line.
  EXPECT_EQ(activity("Blender 4.2"),
            (Strings{"addon_add: Installed add-on Tool", "addon_update: Updated add-on Tool"}));
}

// Each row fails one check, on the folder, the id, the listing, the address or the digest format,
// and no row gets as far as a request for an archive.
TEST_F(BlenderExtensionInstall, TheChecksComeInOrderBeforeAnythingIsDownloaded) {
  const std::string zip = zip_of({ArchiveEntry::file("blender_manifest.toml", manifest_of("ok"))});
  // The two items with a foreign or plain http address carry this well-formed digest, so that the
  // address alone is the reason for their refusal.
  const std::string hash = "sha256:" + sha256_hex(zip);
  host.serve("/dl/ok.zip", {200, zip});
  host.serve_listing({host.item("ok", "add-on", "Ok", hash), host.item("nohash", "add-on", "N", ""),
                      host.item("upper", "add-on", "U", "SHA256:" + sha256_hex(zip)),
                      host.item("md5", "add-on", "M", "md5:0123"), host.item("bare", "add-on", "B", "sha256:"),
                      fmt::format(R"({{"id":"away","name":"A","version":"1","type":"add-on",)"
                                  R"("archive_url":"https://example.test/a.zip","archive_hash":"{}"}})",
                                  hash),
                      fmt::format(R"({{"id":"plain","name":"P","version":"1","type":"add-on",)"
                                  R"("archive_url":"http://127.0.0.1/a.zip","archive_hash":"{}"}})",
                                  hash)});
  const struct {
    std::string id;
    std::string folder;
    // The allowed host comes from the service in the context, which is why these messages name
    // 127.0.0.1.
    std::string error;
  } cases[] = {
      {"ok", ".hidden", "Folder name must start with a letter or number"},
      {"ok", "Blender 9.9", "Blender Blender-9.9 isn't installed. Download it from the Blender Projects page first."},
      {"../ok", "Blender 4.2", "Invalid extension id"},
      {"missing", "Blender 4.2", "Unknown extension: missing"},
      {"away", "Blender 4.2", "Archive URL must come from 127.0.0.1"},
      {"plain", "Blender 4.2", "Archive URL must come from 127.0.0.1"},
      {"nohash", "Blender 4.2", "nohash has no sha256 checksum in the listing; not installed"},
      {"upper", "Blender 4.2", "upper has no sha256 checksum in the listing; not installed"},
      {"md5", "Blender 4.2", "md5 has no sha256 checksum in the listing; not installed"},
      {"bare", "Blender 4.2", "bare has no sha256 checksum in the listing; not installed"},
  };
  for (const auto& c : cases) EXPECT_EQ(install(c.id, c.folder), c.error) << c.id << " in " << c.folder;
  // All ten calls together cost one listing request, as the refusals don't drop the cached
  // listing.
  EXPECT_EQ(host.listings(), 1U);
  EXPECT_FALSE(fs::exists(repository()));
  // Not even the opening "downloading 0/0" event is sent, so a refused install shows no progress
  // that would then never end.
  EXPECT_TRUE(progress().empty());

  // After 600 seconds the listing is asked again.
  clock.advance(std::chrono::seconds(599));
  EXPECT_EQ(install("missing"), "Unknown extension: missing");
  EXPECT_EQ(host.listings(), 1U);
  // The limit is inclusive: at 599 seconds the cached listing still answers, at exactly 600 it is
  // fetched again.
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(install("missing"), "Unknown extension: missing");
  EXPECT_EQ(host.listings(), 2U);
}

TEST_F(BlenderExtensionInstall, ErrorPagesAndWrongDigestsLeaveNoDownload) {
  const std::string zip = zip_of({ArchiveEntry::file("blender_manifest.toml", manifest_of("x"))});
  host.serve("/dl/gone.zip", {404, "<html>Not Found</html>"});
  host.serve("/dl/broken.zip", {500, "<html>oops</html>"});
  host.serve("/dl/bad.zip", {200, zip});
  host.serve("/dl/upper.zip", {200, zip});
  host.serve_listing({host.item("gone", "add-on", "G", "sha256:" + sha256_hex(zip)),
                      host.item("broken", "add-on", "B", "sha256:" + sha256_hex(zip)),
                      host.item("bad", "add-on", "D", "sha256:" + std::string(64, '0')),
                      host.item("upper", "add-on", "U", "sha256:" + sha256_hex("other"))});
  // The status is reported rather than a digest mismatch, although an error page wouldn't match
  // the listed digest either.
  EXPECT_EQ(install("gone"), "Couldn't download gone: the server answered 404 Not Found");
  EXPECT_EQ(install("broken"), "Couldn't download broken: the server answered 500 Internal Server Error");
  EXPECT_EQ(install("bad"), "Downloaded archive failed its integrity check (sha256 mismatch). Try again.");
  EXPECT_EQ(entries(repository()), Strings{});

  // The right digest in capitals passes.
  std::string upper = sha256_hex(zip);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string ok = zip_of({ArchiveEntry::file("blender_manifest.toml", manifest_of("upper"))});
  host.serve("/dl/upper.zip", {200, ok});
  std::string ok_upper = sha256_hex(ok);
  // toupper is only defined for values an unsigned char can hold, hence the cast before the call.
  for (char& c : ok_upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The cached listing has another digest for this id, so the new one must be fetched.
  cache = std::make_shared<bl::ExtensionsMemoryCache>(clock.clock());
  host.serve_listing({host.item("upper", "add-on", "U", "sha256:" + ok_upper)});
  EXPECT_EQ(install("upper"), "");
}

// The manifest must be a file at the archive's top or in its single top folder, and must declare
// the listed id. In "beside" the README next to the folder means there is no single top folder, so
// the inner manifest isn't looked for; in "folder" the manifest's name belongs to a directory.
TEST_F(BlenderExtensionInstall, TheRootAndTheManifestDeclaration) {
  const struct {
    std::string id;
    std::vector<ArchiveEntry> entries;
    std::string error;
    // What the extension's folder holds afterwards. Failures expect an empty list, which entries
    // also gives for a folder that was never made. An empty folder in the archive, such as sub, is
    // kept.
    Strings installed;
  } cases[] = {
      {"top",
       {ArchiveEntry::file("blender_manifest.toml", manifest_of("top")), ArchiveEntry::folder("sub")},
       "",
       {"blender_manifest.toml", "sub"}},
      {"nested",
       {ArchiveEntry::file("nested-1.0/blender_manifest.toml", manifest_of("nested")),
        ArchiveEntry::file("nested-1.0/a.py", "")},
       "",
       {"a.py", "blender_manifest.toml"}},
      {"beside",
       {ArchiveEntry::file("inner/blender_manifest.toml", manifest_of("beside")), ArchiveEntry::file("README", "")},
       "beside archive has no blender_manifest.toml",
       {}},
      {"folder",
       {ArchiveEntry::folder("blender_manifest.toml"), ArchiveEntry::file("a.py", "")},
       "folder archive has no blender_manifest.toml",
       {}},
      {"single", {ArchiveEntry::file("blender_manifest.toml", "id = 'single'\n")}, "", {"blender_manifest.toml"}},
      {"named",
       {ArchiveEntry::file("blender_manifest.toml", "id = \"other\" # \"named\"\n")},
       "named manifest doesn't declare id = \"named\"",
       {}},
      {"second",
       {ArchiveEntry::file("blender_manifest.toml", "id = \"first\"\nid = \"second\"\n")},
       "second manifest doesn't declare id = \"second\"",
       {}},
      {"commented",
       {ArchiveEntry::file("blender_manifest.toml", "identifier = \"no\"\n  id = \"commented\" # mine\r\n")},
       "",
       {"blender_manifest.toml"}},
  };
  // One listing carries all the cases, so the loop can run every install on the same cache.
  Strings items;
  for (const auto& c : cases) items.push_back(host.archive(c.id, "add-on", c.id, zip_of(c.entries)));
  host.serve_listing(items);
  for (const auto& c : cases) {
    EXPECT_EQ(install(c.id), c.error) << c.id;
    EXPECT_EQ(entries(repository() / c.id), c.installed) << c.id;
  }
  // Nothing of the failures was left behind.
  EXPECT_EQ(entries(repository()), (Strings{"commented", "nested", "single", "top"}));
}

// Whichever step of an install fails, neither the download nor the staging
// folder is left in the version's extensions folder.
TEST_F(BlenderExtensionInstall, AFailedInstallLeavesNeitherTheDownloadNorTheStagingFolder) {
  const std::string good = zip_of({ArchiveEntry::file("blender_manifest.toml", manifest_of("swap"))});
  // The listing below gives the digest of this very error page, so the digest check would accept
  // it and only the status can stop the install.
  host.serve("/dl/status.zip", {500, "<html>oops</html>"});
  host.serve("/dl/digest.zip", {200, good});
  // The items fail at successive points: the answer's status, the digest, opening the archive,
  // extracting it, finding the manifest, its id, and the move into place. "escape" and "clash" put
  // their bad entry last, after good ones, so part of the archive may already be on disk when they
  // fail.
  host.serve_listing({
      host.item("status", "add-on", "S", "sha256:" + sha256_hex("<html>oops</html>")),
      host.item("digest", "add-on", "D", "sha256:" + std::string(64, '0')),
      host.archive("notzip", "add-on", "N", "just text, no archive"),
      host.archive("escape", "add-on", "E",
                   zip_of({ArchiveEntry::file("blender_manifest.toml", manifest_of("escape")),
                           ArchiveEntry::file("a.py", "a"), ArchiveEntry::file("../evil.py", "x")})),
      host.archive("clash", "add-on", "C",
                   zip_of({ArchiveEntry::file("blender_manifest.toml", manifest_of("clash")),
                           ArchiveEntry::file("a.py", "file"), ArchiveEntry::file("a.py/b.py", "in a file")})),
      host.archive("nomanifest", "add-on", "M", zip_of({ArchiveEntry::file("README", "")})),
      host.archive("wrongid", "add-on", "W", zip_of({ArchiveEntry::file("blender_manifest.toml", manifest_of("x"))})),
      host.archive("swap", "add-on", "P", good),
  });
  rename = [](const fs::path& from, const fs::path& to) -> std::expected<void, support::error::IoError> {
    // Only the last id reaches this move; its archive passes every check before it.
    if (from.filename() == ".staging-swap") {
      return std::unexpected(support::error::IoError(support::error::ErrorKind::Other, "disk on fire"));
    }
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) return std::unexpected(support::error::IoError::from_code(ec, "rename"));
    return {};
  };
  for (const std::string id : {"status", "digest", "notzip", "escape", "clash", "nomanifest", "wrongid", "swap"}) {
    SCOPED_TRACE(id);
    EXPECT_NE(install(id), "");
    // Checked after each id, so a leftover is reported for the install that caused it. Hidden
    // names would show up here too.
    EXPECT_EQ(entries(repository()), Strings{});
  }
  // One level above the folder checked in the loop, in case "../evil.py" had been written further
  // up.
  EXPECT_FALSE(fs::exists(versions / "Blender-4.2/extensions/evil.py"));
  // The mirror is made only after the extension is in place, so none of these failures creates the
  // library folder.
  EXPECT_FALSE(fs::exists(library / "BlenderAddons"));
}

// The library keeps one whole copy of an id: a new copy is made under a
// hidden name beside it and renamed in, so that a copy failing midway (told
// in the log, the install itself done) keeps the previous copy as it was.
TEST_F(BlenderExtensionInstall, TheLibraryCopyIsReplacedWholeAndAFailedCopyKeepsThePreviousOne) {
  // Both versions share one library copy per id, so an install into the second version replaces
  // the mirror made by the first.
  testing::write_blender_program(versions / "Blender-4.3");
  // Each archive holds one file named after itself, with its name as content, which shows whose
  // copy a folder holds.
  const auto archive = [](std::string_view file) {
    return zip_of({ArchiveEntry::file("blender_manifest.toml", manifest_of("tool")),
                   ArchiveEntry::file(std::string(file), std::string(file))});
  };
  host.serve_listing({host.archive("tool", "add-on", "Tool", archive("one.py"))});
  EXPECT_EQ(install("tool"), "");
  const fs::path mirror = library / "BlenderAddons/tool";
  EXPECT_EQ(entries(mirror), (Strings{"blender_manifest.toml", "one.py"}));

  // Into another version, the copy failing after part of it is written.
  int copies = 0;
  // Leaves a half-made copy, the manifest alone, and reports a full disk. Had the old mirror been
  // cleared first, one.py would be missing from it afterwards.
  copy = [&](const fs::path& from, const fs::path& to) -> std::expected<void, support::error::IoError> {
    ++copies;
    std::error_code ec;
    fs::create_directories(to, ec);
    fs::copy_file(from / "blender_manifest.toml", to / "blender_manifest.toml", ec);
    return std::unexpected(support::error::IoError::from_errno(ENOSPC, "copying " + from.string()));
  };
  cache = std::make_shared<bl::ExtensionsMemoryCache>(clock.clock());
  host.serve_listing({host.archive("tool", "add-on", "Tool", archive("two.py"))});
  // The extension itself is in place by then, so a failed mirror is a warning and not an error of
  // the install.
  EXPECT_EQ(install("tool", "Blender 4.3"), "");
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(entries(versions / "Blender-4.3/extensions/user_default/tool"),
            (Strings{"blender_manifest.toml", "two.py"}));
  EXPECT_EQ(entries(mirror), (Strings{"blender_manifest.toml", "one.py"}));
  EXPECT_EQ(support::testing::read_file(mirror / "one.py"), "one.py");
  // The half-made copy under its hidden name has been removed as well, since entries lists hidden
  // names.
  EXPECT_EQ(entries(library / "BlenderAddons"), Strings{"tool"});
  bool told = false;
  for (const auto& r : log.records()) {
    told = told ||
           (r.level == support::log::Level::Warn && r.message.starts_with("Couldn't mirror tool into the library") &&
            r.message.ends_with("No space left on device"));
  }
  EXPECT_TRUE(told);

  // A copy that succeeds replaces it whole, nothing hidden left beside it.
  copy = {};
  cache = std::make_shared<bl::ExtensionsMemoryCache>(clock.clock());
  host.serve_listing({host.archive("tool", "add-on", "Tool", archive("three.py"))});
  EXPECT_EQ(install("tool", "Blender 4.3"), "");
  EXPECT_EQ(entries(mirror), (Strings{"blender_manifest.toml", "three.py"}));
  EXPECT_EQ(entries(library / "BlenderAddons"), Strings{"tool"});
}

TEST_F(BlenderExtensionInstall, LargeBodiesSendProgressOnTheWayAndOneInstallPerIdAtATime) {
  // Noise does not compress: the archive stays larger than 1.5 MB.
  std::string noise(1'500'000, '\0');
  // A fixed seed gives the same bytes in every run. The unsigned arithmetic wraps by definition,
  // and the top byte is taken because the low bits of such a generator repeat after short cycles.
  std::uint32_t state = 12345;
  for (char& c : noise) {
    state = state * 1103515245U + 12345U;
    c = static_cast<char>(state >> 24);
  }
  const std::string zip =
      zip_of({ArchiveEntry::file("blender_manifest.toml", manifest_of("big")), ArchiveEntry::file("data.bin", noise)});
  host.serve_listing({host.archive("big", "add-on", "Big", zip)});
  // Replaces the plain answer with one the host holds back until release, which keeps the first
  // install in the middle of its download while the claim is tested.
  host.serve("/dl/big.zip", {200, zip, true});
  std::string first;
  std::thread running([&] { first = install("big"); });
  host.wait_for_held();
  // The id is trimmed before the claim is looked up, so the spaces don't get a second install past
  // it.
  EXPECT_EQ(install(" big "), "big is already being installed or removed in Blender Blender-4.2");
  // Removal gets no context, yet it meets the same claim: the claim is held outside the context
  // and covers both operations.
  EXPECT_EQ(bl::uninstall_extension("big", "Blender 4.2").error().text(),
            "big is already being installed or removed in Blender Blender-4.2");
  // Must come before the join, or the held download would never finish and the join would wait
  // forever. The checks above are EXPECTs for a similar reason: an ASSERT would leave the test
  // with a running std::thread, whose destructor ends the program.
  host.release();
  running.join();
  // Written by the other thread and read only after the join, so it needs no lock.
  EXPECT_EQ(first, "");

  Strings downloading;
  for (const std::string& e : progress()) {
    if (e.starts_with("big downloading")) downloading.push_back(e);
  }
  const std::string size = std::to_string(zip.size());
  // The opening event, the closing one and at least one between them.
  ASSERT_GE(downloading.size(), 3U);
  EXPECT_EQ(downloading.front(), "big downloading 0/0");
  EXPECT_EQ(downloading.back(), "big downloading " + size + "/" + size);
  // Each event on the way needs more than 524,288 new bytes, so there can't be more of them than
  // the size divided by that; the 2 covers the opening and closing events. For 1,500,000 bytes
  // this allows 2 + 2 = 4.
  EXPECT_LE(downloading.size(), 2 + zip.size() / 524'288);
}

// Drives removal and the installed list through the commands with JSON arguments, as the interface
// would, and lets a test make the removal of one chosen folder fail.
class BlenderExtensionRemoval : public testing::BlenderCommandsFixture {
 protected:
  void SetUp() override {
    // Looks at failing on each call, so a test can set it after start. All other folders are
    // really deleted.
    options.remove_tree = [this](const fs::path& p) -> std::expected<void, support::error::IoError> {
      if (p == failing)
        return std::unexpected(support::error::IoError(support::error::ErrorKind::Other, "device busy"));
      std::error_code ec;
      fs::remove_all(p, ec);
      if (ec) return std::unexpected(support::error::IoError::from_code(ec, "remove"));
      return {};
    };
    start();
  }
  fs::path failing;
  Strings activity(std::string_view folder) {
    Strings out;
    const fs::path file = commands::project_logs::log_file_path(*blocking, dir.path(), folder);
    for (const auto& line : commands::project_logs::read_lines(*blocking, file)) {
      if (const auto* a = line.if_activity()) out.push_back(a->kind + ": " + a->message);
    }
    return out;
  }
  fs::path extensions = versions / "Blender-4.2/extensions";
  fs::path library = dir / "data";
};

// A removal covers four places: the extension's folder, its data under .user, and both library
// mirrors. Both are cleared whichever kind the extension was, so the test fills both.
TEST_F(BlenderExtensionRemoval, RemovesTheFolderItsDataAndTheMirrorsAndLogsTheIdAsReceived) {
  support::testing::write_file(extensions / "user_default/tool/blender_manifest.toml", "id = \"tool\"");
  support::testing::write_file(extensions / ".user/user_default/tool/prefs.json", "{}");
  support::testing::write_file(library / "BlenderAddons/tool/a.py", "");
  support::testing::write_file(library / "BlenderThemes/tool/a.xml", "");
  const auto answer = call("blender_extensions_remove", R"({"extensionId": "tool", "versionFolder": "Blender 4.2"})");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "null");
  EXPECT_FALSE(fs::exists(extensions / "user_default/tool"));
  EXPECT_FALSE(fs::exists(extensions / ".user/user_default/tool"));
  EXPECT_FALSE(fs::exists(library / "BlenderAddons/tool"));
  EXPECT_FALSE(fs::exists(library / "BlenderThemes/tool"));

  // Nothing to remove still succeeds and logs.
  log.clear();
  // The log line has the id trimmed, while the activity line below keeps it as received, hence the
  // two spaces before none there.
  ASSERT_TRUE(call("blender_extensions_remove", R"({"extensionId": " none ", "versionFolder": "Blender 4.2"})").ok);
  bool logged = false;
  for (const auto& r : log.records())
    logged = logged || r.message == "Removed Blender extension none from Blender Blender-4.2";
  EXPECT_TRUE(logged);
  EXPECT_EQ(activity("Blender 4.2"),
            (Strings{"addon_remove: Removed add-on/theme tool", "addon_remove: Removed add-on/theme  none "}));
}

TEST_F(BlenderExtensionRemoval, AFailedRemovalTouchesNeitherTheLibraryNorTheLog) {
  support::testing::write_file(extensions / "user_default/tool/a.py", "");
  support::testing::write_file(extensions / ".user/user_default/tool/a.json", "");
  support::testing::write_file(library / "BlenderAddons/tool/a.py", "");
  // The extension's folder is the first to go. When that fails the rest is left alone, so the data
  // and the mirror remain and no activity line claims a removal.
  failing = extensions / "user_default/tool";
  const auto answer = call("blender_extensions_remove", R"({"extensionId": "tool", "versionFolder": "Blender 4.2"})");
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.json.find("device busy"), std::string::npos) << answer.json;
  EXPECT_TRUE(fs::exists(extensions / ".user/user_default/tool/a.json"));
  EXPECT_TRUE(fs::exists(library / "BlenderAddons/tool/a.py"));
  EXPECT_EQ(activity("Blender 4.2"), Strings{});
  // An id with two dots in a row is refused even without a path separator.
  EXPECT_FALSE(call("blender_extensions_remove", R"({"extensionId": "a..b", "versionFolder": "Blender 4.2"})").ok);
}

TEST_F(BlenderExtensionRemoval, InstalledListsManifestFoldersSortedByBytes) {
  // Nothing has been installed yet, and a missing extensions folder gives an empty list, not an
  // error.
  EXPECT_EQ(call("blender_extensions_installed", R"({"versionFolder": "Blender 4.2"})").json, "[]");
  // The trailing slash is this test's own mark for a folder without a manifest. The names with a
  // leading underscore or dot do get a manifest, to show that they are left out because of their
  // names.
  for (const char* name : {"b", "B", "a", "_private", ".staging-x", "nomanifest/"}) {
    const std::string n = name;
    if (n.ends_with('/')) {
      fs::create_directories(extensions / "user_default" / n);
    } else {
      // An empty manifest is enough: the list asks only whether the file is there.
      support::testing::write_file(extensions / "user_default" / n / "blender_manifest.toml", "");
    }
  }
  // A directory with the manifest's name doesn't count as a manifest, so folder_manifest isn't
  // listed.
  fs::create_directories(extensions / "user_default/folder_manifest/blender_manifest.toml");
  const auto answer = call("blender_extensions_installed", R"({"versionFolder": "Blender 4.2"})");
  ASSERT_TRUE(answer.ok) << answer.json;
  // Byte order puts capitals first: B is 0x42, a is 0x61, b is 0x62.
  EXPECT_EQ(answer.json, R"(["B","a","b"])");
  EXPECT_FALSE(call("blender_extensions_installed", R"({"versionFolder": ""})").ok);
}

}  // namespace

}  // namespace orvandel::extension_install_test
