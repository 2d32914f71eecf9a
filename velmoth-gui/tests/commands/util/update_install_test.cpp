// Installing an update end to end on the fake shell: a fake update host on
// 127.0.0.1 serves a signed release archive, a temporary per-user
// installation (a shell script as the program) is replaced, and the new
// program is started while the exit is recorded.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <support/crypto/digest.hpp>
#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <support/testing/scoped_env.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/util/arms.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/feature_states.hpp>
#include <orvandel/state/http_client.hpp>
#include <orvandel/updater/check.hpp>
#include <orvandel/updater/install.hpp>
#include <orvandel/updater/replace.hpp>

#include "../../../../support/tests/fake_http_server.hpp"
#include "../../support/config_text.hpp"
#include "../../support/minisign_signer.hpp"
#include "../../support/temp_dir.hpp"

namespace update_install_command_test {

namespace fs = std::filesystem;
namespace state = orvandel::state;
namespace updater = orvandel::updater;
using support::testing::ScopedEnv;

// Drives the `util_install_and_upgrade` command from the page's call to the replaced installation
// folder. `offer` signs the archive and puts it into the shared updater state as a snapshot; the
// command uses that snapshot up, fetches the archive from `serve` and reports through events on
// channel `c`. The tests then compare those events, the files on disk and the recorded exit code.
// A test changes `endpoints` before `define`, calls `offer` before each run, and waits for the
// run's end before it looks at any file.
constexpr std::string_view old_program = "#!/bin/sh\necho old\n";
// Writes the number of its arguments to `started` in the parent of its own folder. From
// `apps/orvandel/orvandel` that is `apps/started`, which holds `0` and a newline when the program
// was started without arguments.
constexpr std::string_view new_program = "#!/bin/sh\necho \"$#\" > \"$(dirname \"$0\")/../started\"\n";

void write_program(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  orvandel::testing::write_file(path, std::string(text));
  // Mode 0744 replaces whatever the new file had. Without the owner's execute bit the script could
  // not be started, and tar records the same mode in the archive.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

/// A .tar.gz of `tree` made by the system's tar; `top` names what is packed.
std::string tar_gz(const fs::path& tree, const std::string& top) {
  // The output lies beside `tree`, not in it, so tar never meets its own unfinished archive while
  // packing.
  const fs::path out = tree.parent_path() / (tree.filename().string() + ".tar.gz");
  // `-C` makes the entry names begin at `top` instead of at the temporary folder. The single
  // quotes keep spaces in paths intact; a path holding a single quote itself would end them early.
  const std::string command = fmt::format("tar -czf '{}' -C '{}' '{}'", out.string(), tree.string(), top);
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return support::testing::read_file(out);
}

// Polls for at least ten seconds (2000 sleeps of 5 ms) and looks once more after the last sleep. A
// timeout gives false and fails no test by itself, so the caller has to check the result where it
// matters.
bool wait_until(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// Holds one complete installation, host and fake shell per test. The plain fields (`archive`,
// `status`, `announce_size`, `chunked`, `cancel_at_second_piece`) are switches that `offer` and
// `serve` read, so a test sets them before the step that uses them.
class InstallUpdate : public ::testing::Test {
 public:
  InstallUpdate() : dispatcher(*workers) {
    // The handler keeps `this` and reads the switches when a request arrives, not when it is
    // registered; the destructor therefore stops the host before any member goes.
    host.server.Get("/release.tar.gz", [this](const httplib::Request&, httplib::Response& res) { serve(res); });
    host.start();
    fs::create_directories(dir / "local/orvandel");
    write_program(install / "orvandel", old_program);
    orvandel::testing::write_file(install / "data.txt", "old data");
    // Records the folder as the per-user installation, inside the local data folder that
    // `local_env` sets through LOCALAPPDATA.
    orvandel::testing::write_file(dir / "local/orvandel/install-path", install.string() + "\n");
    fake.open_window("main");
    auto app = fake.app();
    endpoints = updater::UpdateEndpoints::at(host.url(""));
    endpoints.program_path = (install / "orvandel").string();
    endpoints.platform_key = "linux-x86_64";
    endpoints.public_key = signer.public_key_text();
    EXPECT_TRUE(app->state().manage_shared(updater_state).has_value());
    archive = release_archive(true, "orvandel-1.3.0");
  }
  ~InstallUpdate() override {
    // The order matters: first no request can reach `serve` any more, then the pools go. Left to
    // the members' own destruction, `dispatcher` and `fake` would go before the pools, because
    // they are declared after them, and a running task could still use them. Resetting `workers` a
    // second time, after `wait_for_end` did so, does nothing.
    host.stop();
    workers.reset();
    blocking.reset();
  }

  void define(orvandel::commands::util::UpdateInstallOptions options = {}) {
    EXPECT_TRUE(fake.app()->state().manage(endpoints).has_value());
    orvandel::commands::util::define_util_arms(dispatcher, *blocking, {.update_install = std::move(options)});
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
  }

  /// A release holding the new program (or not), in one top folder or at the top.
  std::string release_archive(bool with_program, const std::string& top) {
    // The counter gives each archive a folder name of its own: the constructor's is `tree-0`, the
    // next one a test makes is `tree-1`.
    const fs::path tree = dir / ("tree-" + std::to_string(trees++));
    const fs::path root = top.empty() ? tree : tree / top;
    if (with_program) write_program(root / "orvandel", new_program);
    orvandel::testing::write_file(root / "data.txt", "new data");
    // Packing `.` puts the files at the archive's top; otherwise its single top entry is the
    // folder `top`.
    std::string bytes = tar_gz(tree, top.empty() ? "." : top);
    // Only the returned bytes are needed from here on, so both the tree and the packed file are
    // removed.
    fs::remove_all(tree);
    fs::remove(dir / (tree.filename().string() + ".tar.gz"));
    return bytes;
  }

  // With nothing set the offer is valid. Each field spoils one thing alone, so a failing run can
  // be traced to a single check.
  struct Offer {
    std::string signed_version = "1.3.0";
    /// The digest named; the archive's when none.
    std::optional<std::string> digest;
    /// The bytes signed; the archive when none.
    std::optional<std::string> signed_bytes;
  };
  /// Offers `archive` as release 1.3.0 under number 7.
  void offer(const Offer& o) {
    updater::ReleaseManifestPlatform platform;
    platform.url = host.url("/release.tar.gz");
    // `signed_version` goes only into the signature's comment; the snapshot below still says
    // 1.3.0. Signing for 1.2.0 thus gives a valid signature that names the wrong release.
    platform.signature =
        signer.signature_text(o.signed_bytes.value_or(archive),
                              fmt::format("timestamp:1 version:{} platform:linux-x86_64", o.signed_version));
    platform.sha256 = o.digest.value_or(
        support::crypto::to_hex(support::crypto::digest_of(support::crypto::DigestAlgorithm::Sha256, archive)));
    auto snapshot = std::make_shared<state::UpdateSnapshot>();
    // Matches the `version` in the default arguments of `call`; any other number there is answered
    // with a version mismatch.
    snapshot->version = 7;
    snapshot->result = updater::UpdateCheckResult{
        .current_version = "1.2.3",
        .latest_version = "1.3.0",
        .notes = std::nullopt,
        .updater_status = updater::UpdaterStatus::Updatable,
        .installer = updater::UpdateInstaller{.platform = std::move(platform),
                                              .client = state::new_http_client()->client,
                                              .install_kind = updater::UpdateInstallKind::User}};
    updater_state->put(std::move(snapshot));
  }
  void offer() { offer(Offer{}); }

  /// The archive in three pieces, each sent once the previous one was reported.
  void serve(httplib::Response& res) {
    if (status != 200) {
      res.status = status;
      res.set_content("missing", "text/plain");
      return;
    }
    // A copy of its own, because the provider runs after this method has returned and a test may
    // have replaced `archive` by then.
    const std::string bytes = archive;
    auto provide = [this, bytes](std::size_t offset, httplib::DataSink& sink) {
      // Rounding up keeps the count at three. For 300 bytes `third` is 101, so the pieces start at
      // 0, 101 and 202 and hold 101, 101 and 98 bytes.
      const std::size_t third = bytes.size() / 3 + 1;
      const std::size_t piece = offset / third;
      // A chunked body has to be closed with `done`. A sized body gets here only when
      // `announce_size` promised more than there is, and false then breaks the transfer off.
      if (offset >= bytes.size()) {
        if (chunked) sink.done();
        return chunked;
      }
      // Piece 1 waits for one progress event, piece 2 for two, so the client cannot receive two
      // pieces as one. The check of the sink ends the wait early when the client has hung up, as
      // it may after refusing the download.
      if (piece > 0 && !wait_until([&] { return progress_events() >= piece || !sink.is_writable(); })) return false;
      // Sends the page's cancel and holds the second piece back until the run has confirmed it, so
      // only the first piece can have been reported.
      if (piece == 1 && cancel_at_second_piece) {
        (void)fake.page_emit("main", "c:cancel", support::json::Value());
        (void)wait_until([&] { return count_events("c:cancelled") > 0; });
      }
      sink.write(bytes.data() + offset, std::min(third, bytes.size() - offset));
      return true;
    };
    if (chunked) {
      // The count lives behind a shared pointer, so copies of the provider go on from the same
      // place. It moves in steps of `third` and may pass the end: for 300 bytes it reads 303 after
      // the last piece, which `provide` takes as finished.
      auto sent = std::make_shared<std::size_t>(0);
      res.set_chunked_content_provider("application/octet-stream",
                                       [provide, sent, bytes](std::size_t, httplib::DataSink& sink) {
                                         const std::size_t third = bytes.size() / 3 + 1;
                                         const bool more = provide(*sent, sink);
                                         *sent += third;
                                         return more;
                                       });
      return;
    }
    // The announced length may differ from the real one, which lets a test claim a huge file
    // without making it.
    res.set_content_provider(
        announce_size.value_or(bytes.size()), "application/octet-stream",
        [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) { return provide(offset, sink); });
  }

  // Waits for the command's answer only, which is `Started` while the download still runs; the
  // outcome comes later as events. A refused call is marked with the prefix `error `, so one
  // comparison covers both the kind and the text.
  std::string call(std::string_view args = R"({"channel":"c","version":7})") {
    auto answer = fake.call("util_install_and_upgrade", orvandel::testing::j(args)).wait();
    return (answer.ok ? "" : "error ") + answer.json;
  }

  [[nodiscard]] std::size_t count_events(std::string_view name) const {
    std::size_t n = 0;
    for (const auto& e : fake.delivered("main")) n += e.name == name ? 1 : 0;
    return n;
  }
  [[nodiscard]] std::size_t progress_events() const { return count_events("c:progress"); }
  // Drops the channel's prefix and appends the payload, so `c:finished` with payload `{}` reads
  // `finished {}`. Events of other names are left out.
  [[nodiscard]] std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& e : fake.delivered("main")) {
      if (e.name.starts_with("c:")) out.push_back(e.name.substr(2) + " " + e.payload_json);
    }
    return out;
  }
  /// Waits for the run's end: its finished event or the recorded exit.
  void wait_for_end() {
    // A failed fatal assertion leaves only this helper, and the test that called it goes on.
    ASSERT_TRUE(wait_until([&] { return count_events("c:finished") > 0 || fake.exit_code().has_value(); }));
    // Destroying the pool lets the task finish, so files and events no longer change when they are
    // compared. The dispatcher has no workers after that, so a test can make no further call once
    // an exit was recorded. After a failed run the pool stays and the next call works.
    if (fake.exit_code()) workers.reset();  // the task has ended
  }
  /// The run's finished event and the updater's error lines, after a failure.
  void expect_failed(const std::string& cause, const support::log::CaptureSink& logs) {
    // `logs` has to exist before the call whose errors it should catch, so the tests create it
    // just ahead of `call`.
    wait_for_end();
    const auto seen = events();
    ASSERT_FALSE(seen.empty());
    const std::string message = "failed to load the latest release: " + cause;
    // Compares the last event, so nothing may follow `finished`. The message goes through the JSON
    // writer to get the same escaping as the real payload.
    EXPECT_EQ(seen.back(), R"(finished {"type":"Failed","value":{"type":"Unrecoverable","message":)" +
                               support::json::to_compact(support::json::Value(message)) + "}}");
    std::vector<std::pair<std::string, std::optional<bool>>> errors;
    for (const auto& r : logs.records()) {
      if (r.level == support::log::Level::Error) errors.emplace_back(r.message, r.gui_toast);
    }
    // Exactly two error records in this order: the bare cause with `gui_toast` set to false, then
    // the full message with the flag unset.
    EXPECT_EQ(errors, (std::vector<std::pair<std::string, std::optional<bool>>>{{"updater error: " + cause, false},
                                                                                {message, std::nullopt}}));
    expect_untouched();
  }

  /// What lies beside the installation folder.
  [[nodiscard]] std::vector<std::string> beside() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(install.parent_path())) names.push_back(entry.path().filename());
    // A directory is listed in no fixed order. Sorted, names with a leading dot come before
    // `orvandel`, which the tests rely on when they take `names[0]`.
    std::sort(names.begin(), names.end());
    return names;
  }
  void expect_untouched() {
    EXPECT_EQ(support::testing::read_file(install / "orvandel"), old_program);
    EXPECT_EQ(support::testing::read_file(install / "data.txt"), "old data");
    // A staging folder or a set-aside copy left behind would show up here as a second name.
    EXPECT_EQ(beside(), std::vector<std::string>{"orvandel"});
    EXPECT_FALSE(fake.exit_code().has_value());
  }

  // The order of the members is part of the setup: `install` and `local_env` are built from `dir`,
  // and the constructor hands `*workers` to `dispatcher`. Moving one above what it uses would read
  // an unbuilt member.
  orvandel::testing::TempDir dir;
  fs::path install = dir / "apps/orvandel";
  ScopedEnv local_env{"LOCALAPPDATA", (dir / "local").string()};
  support::testing::FakeHttpServer host;
  orvandel::testing::MinisignSigner signer;
  std::string archive;
  int trees = 0;
  int status = 200;
  std::optional<std::size_t> announce_size;
  bool chunked = false;
  bool cancel_at_second_piece = false;
  updater::UpdateEndpoints endpoints;
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 4});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  std::shared_ptr<state::UpdaterState> updater_state = std::make_shared<state::UpdaterState>();
  orvandel::shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

TEST_F(InstallUpdate, DownloadsChecksSwapsStartsAndExits) {
  define();
  offer();
  EXPECT_EQ(call(), R"({"type":"Started"})");
  wait_for_end();
  EXPECT_EQ(fake.exit_code(), 0);
  const auto seen = events();
  // One event for each of the three pieces of `serve`, then the one for completion.
  ASSERT_EQ(seen.size(), 4u) << fmt::format("{}", fmt::join(seen, "\n"));
  std::uint64_t received = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    auto payload = support::json::parse(seen[k].substr(9));
    ASSERT_TRUE(seen[k].starts_with("progress ") && payload.has_value()) << seen[k];
    const auto& event = *payload->if_object();
    EXPECT_EQ(std::string(*event.find("type")->if_string()), "DownloadProgress");
    EXPECT_EQ(event.find("total")->as_u64(), archive.size());
    // `received` is the size of the one piece, not a running total, so the three have to add up to
    // the archive: 101 + 101 + 98 for 300 bytes.
    received += event.find("received")->as_u64().value_or(0);
  }
  EXPECT_EQ(received, archive.size());
  EXPECT_EQ(seen[3], R"(progress {"type":"DownloadComplete"})");
  // The new program is in place and was started without arguments; the old
  // installation lies aside until the next start.
  EXPECT_EQ(support::testing::read_file(install / "orvandel"), new_program);
  EXPECT_EQ(support::testing::read_file(install / "data.txt"), "new data");
  ASSERT_TRUE(wait_until([&] { return fs::exists(install.parent_path() / "started"); }));
  // A second wait is needed because the shell creates the file before `echo` writes to it; right
  // after it appears it may still be empty.
  EXPECT_TRUE(wait_until([&] { return support::testing::read_file(install.parent_path() / "started") == "0\n"; }));
  // The file lies beside the installation and would otherwise be counted by `beside`.
  fs::remove(install.parent_path() / "started");
  const auto names = beside();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[0].starts_with(".orvandel-previous-")) << names[0];
  EXPECT_EQ(support::testing::read_file(install.parent_path() / names[0] / "orvandel"), old_program);
  // The next start removes it, but only beside a per-user installation.
  updater::remove_set_aside_installations((dir / "portable/orvandel").string());
  EXPECT_EQ(beside().size(), 2u);
  updater::remove_set_aside_installations(endpoints.program_path);
  EXPECT_EQ(beside(), std::vector<std::string>{"orvandel"});
  EXPECT_EQ(host.requests().back().header("Accept"), "application/octet-stream");
}

TEST_F(InstallUpdate, AStartPutsBackAnInstallationAKillLeftAside) {
  // A kill between the two renames of a file system that cannot swap: the
  // old copy aside, the unpacked one in its staging folder, no installation.
  for (const std::string& started_as : {(dir / "portable/orvandel").string(), (install / "orvandel").string()}) {
    SCOPED_TRACE(started_as);
    // Clears the folder, so the second round does not find the installation that the first one put
    // back.
    fs::remove_all(install.parent_path());
    const fs::path aside = install.parent_path() / ".orvandel-previous-AbCdEf123456";
    write_program(aside / "orvandel", old_program);
    orvandel::testing::write_file(aside / "data.txt", "old data");
    // The unpacked release must not be mistaken for the installation: the old program is expected
    // back, and this folder gone.
    write_program(install.parent_path() / ".orvandel-update-AbCdEf123456/release/orvandel", new_program);
    // Putting back works from either start path, unlike the removal of a set-aside copy, which a
    // start from the portable path leaves alone.
    updater::remove_set_aside_installations(started_as);
    EXPECT_EQ(support::testing::read_file(install / "orvandel"), old_program);
    EXPECT_EQ(support::testing::read_file(install / "data.txt"), "old data");
    EXPECT_EQ(beside(), std::vector<std::string>{"orvandel"});
  }
}

TEST_F(InstallUpdate, AReleaseAtTheArchiveTopIsPlacedAsWell) {
  define({.start = [](const fs::path&) -> std::expected<void, support::error::IoError> { return {}; }});
  archive = release_archive(true, "");
  offer();
  EXPECT_EQ(call(), R"({"type":"Started"})");
  wait_for_end();
  EXPECT_EQ(fake.exit_code(), 0);
  EXPECT_EQ(support::testing::read_file(install / "orvandel"), new_program);
  // With `.` packed, the archive also carries an entry for the top folder itself. Whatever mode
  // that has, the installed folder has to end up as 0755; the mask leaves special bits out of the
  // comparison.
  EXPECT_EQ(fs::status(install).permissions() & fs::perms::all, fs::perms(0755));
}

TEST_F(InstallUpdate, EveryFailureFinishesFailedAndLeavesTheInstallation) {
  define();
  // `cause` is the text after the common prefix that `expect_failed` adds. The last three fields
  // tell how far the run gets before it stops.
  struct Case {
    const char* name;
    std::function<void(InstallUpdate&)> arrange;
    std::string cause;
    int requests;    // of the release
    bool downloads;  // whether the body is read
    bool complete;   // whether the checks passed
  };
  const std::vector<Case> cases = {
      {"wrong digest", [](InstallUpdate& t) { t.offer({.digest = std::string(64, 'a')}); },
       "signature error: the update's sha256 digest does not match", 1, true, false},
      {"bad signature", [](InstallUpdate& t) { t.offer({.signed_bytes = "other bytes"}); },
       "signature error: The signature verification failed", 1, true, false},
      {"signed for another version", [](InstallUpdate& t) { t.offer({.signed_version = "1.2.0"}); },
       "signature error: the update's signature does not name version 1.3.0 for linux-x86_64", 1, true, false},
      {"another key",
       [](InstallUpdate& t) {
         // Only the signature is made with the other key: `endpoints.public_key` was taken from
         // the first signer in the constructor. That signer is moved back, or the later cases
         // would fail for this reason instead of their own.
         orvandel::testing::MinisignSigner kept = std::move(t.signer);
         t.signer = orvandel::testing::MinisignSigner("otherkey");
         t.offer();
         t.signer = std::move(kept);
       },
       "signature error: The signature was created with a different key than the one provided", 1, true, false},
      {"no program in the archive",
       [](InstallUpdate& t) {
         // `offer` signs and digests this very archive, so both checks pass and completion is
         // reported; the run fails only once the content is looked at.
         t.archive = t.release_archive(false, "orvandel-1.3.0");
         t.offer();
       },
       "io error: the update archive holds no program", 1, true, true},
      {"404",
       [](InstallUpdate& t) {
         t.status = 404;
         t.offer();
       },
       "network error: download request failed with status: 404 Not Found", 1, false, false},
      {"announced size above the limit",
       [](InstallUpdate& t) {
         // One byte over the limit: 2 to the power of 30, plus 1. The announced length alone is
         // enough for the refusal, so no progress is reported.
         t.announce_size = (std::size_t{1} << 30) + 1;
         t.offer();
       },
       "network error: the update is larger than 1 GiB", 1, false, false},
      {"no digest", [](InstallUpdate& t) { t.offer({.digest = ""}); },
       "signature error: the update names no sha256 digest", 0, false, false},
  };
  const std::string good_archive = archive;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Old events have to go first, or `wait_for_end` would return at once on the previous case's
    // `finished`.
    fake.clear_delivered();
    archive = good_archive;
    status = 200;
    announce_size.reset();
    // The host counts over the whole test, so each case compares against the count before it.
    const std::size_t requests = host.requests().size();
    c.arrange(*this);
    support::log::CaptureSink logs;
    EXPECT_EQ(call(), R"({"type":"Started"})");
    expect_failed(c.cause, logs);
    const auto seen = events();
    EXPECT_EQ(progress_events() > 0, c.downloads);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), R"(progress {"type":"DownloadComplete"})"), c.complete ? 1 : 0);
    EXPECT_EQ(host.requests().size(), requests + c.requests);
    // The snapshot is used up.
    EXPECT_EQ(call(), R"(error {"type":"Unrecoverable","message":"No update response found"})");
  }
}

TEST_F(InstallUpdate, ABodyBeyondTheLimitIsRefusedWhileItArrives) {
  // A chunked body announces no length, so the limit can only be noticed by counting what arrives.
  // With 100 bytes a small archive is enough to pass it.
  define({.max_size = 100});
  chunked = true;
  offer();
  support::log::CaptureSink logs;
  EXPECT_EQ(call(), R"({"type":"Started"})");
  expect_failed("network error: the update is larger than 1 GiB", logs);
}

TEST_F(InstallUpdate, ASecondRenameOrAStartThatFailsPutsTheInstallationBack) {
  auto renames = std::make_shared<std::atomic<int>>(0);
  auto fail_start = std::make_shared<std::atomic<bool>>(false);
  define(
      {.rename = [renames](const fs::path& from, const fs::path& to) -> std::expected<void, support::error::IoError> {
         // The count runs on across both runs, so only the second rename of the first run is
         // refused.
         if (++*renames == 2)
           return std::unexpected(
               support::error::IoError(support::error::ErrorKind::PermissionDenied, "renaming refused"));
         return updater::rename_path(from, to);
       },
       // A file system that cannot swap in one step: the two renames.
       .exchange = [](const fs::path&, const fs::path&) { return EINVAL; },
       .start = [fail_start](const fs::path&) -> std::expected<void, support::error::IoError> {
         return std::unexpected(support::error::IoError(support::error::ErrorKind::NotFound, "cannot start"));
       }});
  offer();
  {
    support::log::CaptureSink logs;
    EXPECT_EQ(call(), R"({"type":"Started"})");
    expect_failed("io error: renaming refused", logs);
  }
  // The old copy set aside, the refused move of the new one, and the move back.
  EXPECT_EQ(renames->load(), 3);
  fake.clear_delivered();
  // The count already stands at 3, so no rename is refused this time and the run gets as far as
  // `start`, whose failure has to bring the old files back as well.
  offer();
  {
    support::log::CaptureSink logs;
    EXPECT_EQ(call(), R"({"type":"Started"})");
    expect_failed("io error: cannot start", logs);
  }
}

TEST_F(InstallUpdate, RefusalsAndTheFaultsBeforeAnyRequest) {
  define();
  EXPECT_EQ(call(), R"(error {"type":"Unrecoverable","message":"No update response found"})");
  offer();
  EXPECT_EQ(call(R"({"channel":"c","version":8})"),
            R"(error {"type":"Unrecoverable","message":"Update data version mismatch"})");
  // A mismatch uses the snapshot up too, so a repeated call with the right number would find
  // nothing.
  EXPECT_EQ(updater_state->take(), nullptr);
  EXPECT_EQ(events(), std::vector<std::string>{});

  // A snapshot without an installer is a fault of the program.
  auto bare = std::make_shared<state::UpdateSnapshot>();
  // The right number, so the call gets past the version check and the fault appears only inside
  // the started run, as an event instead of an error answer.
  bare->version = 7;
  bare->result.updater_status = updater::UpdaterStatus::NoPlatform;
  updater_state->put(bare);
  EXPECT_EQ(call(), R"({"type":"Started"})");
  ASSERT_TRUE(wait_until([&] { return count_events("c:finished") > 0; }));
  EXPECT_EQ(
      events().back(),
      R"(finished {"type":"Failed","value":{"type":"Unrecoverable","message":"internal error: the update check offered no installer"}})");
  EXPECT_TRUE(host.requests().empty());
  expect_untouched();
}

TEST_F(InstallUpdate, WithoutAKeyNothingInstalls) {
  // Has to come before `define`, which hands the endpoints to the app's state.
  endpoints.public_key.clear();
  define();
  offer();
  support::log::CaptureSink logs;
  EXPECT_EQ(call(), R"({"type":"Started"})");
  expect_failed("signature error: this build has no update key", logs);
  EXPECT_TRUE(host.requests().empty());
}

TEST_F(InstallUpdate, ACancelWhileDownloadingWritesNothing) {
  define();
  cancel_at_second_piece = true;
  offer();
  EXPECT_EQ(call(), R"({"type":"Started"})");
  ASSERT_TRUE(wait_until([&] { return count_events("c:cancelled") > 0; }));
  // With the task ended, a late `finished` event would already be there, so a count of zero is
  // conclusive.
  workers.reset();  // the task has ended
  EXPECT_EQ(count_events("c:finished"), 0u);
  EXPECT_EQ(progress_events(), 1u);
  expect_untouched();
}

}  // namespace update_install_command_test
