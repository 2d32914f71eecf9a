// The zur handler registration: Exec-line quoting, the exact desktop entry
// and mimeapps.list contents, and install and removal on temporary XDG
// folders through the command the interface calls.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/deep_link_support/zur_protocol.hpp>
#include <orvandel/shell/fake_backend.hpp>

#include "../support/temp_dir.hpp"

namespace zur_protocol_test {

namespace dl = orvandel::deep_link_support;
namespace fs = std::filesystem;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using support::log::Level;

// Two layers of escaping apply: the quoted Exec argument escapes a character with a backslash, and
// the desktop file's string format then doubles that backslash. A quote becomes \\" and a single
// backslash becomes four. Newline and tab need only the string layer, so they get one backslash.
// "%" is doubled because a single one would start a field code such as %u.
TEST(ZurProtocol, ExecArgumentQuoting) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/usr/bin/orvandel", R"("/usr/bin/orvandel")"},
      {"/opt/My App/orvandel", R"("/opt/My App/orvandel")"},
      {"/opt/a\"b", R"("/opt/a\\"b")"},
      {"/opt/$HOME/`id`", R"("/opt/\\$HOME/\\`id\\`")"},
      {"/opt/back\\slash", R"("/opt/back\\\\slash")"},
      {"/opt/100%/%u", R"("/opt/100%%/%%u")"},
      {"/opt/new\nline\ttab", R"("/opt/new\nline\ttab")"},
  };
  for (const auto& [path, quoted] : cases) EXPECT_EQ(dl::quote_exec_argument(path), quoted) << path;
}

// The launcher replaces %u with the clicked link. Passing it after "link" selects the looser
// argument form, which also accepts a scheme in upper case. NoDisplay keeps this handler entry out
// of application menus.
TEST(ZurProtocol, DesktopEntry) {
  EXPECT_EQ(dl::zur_desktop_entry("/opt/My \"App\"/orvandel"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Orvandel\n"
            "Exec=\"/opt/My \\\\\"App\\\\\"/orvandel\" link %u\n"
            "MimeType=x-scheme-handler/zur;\n"
            "NoDisplay=true\n"
            "Terminal=false\n");
}

// Adding the default creates the section if needed, puts the line after the section's last entry,
// or replaces an existing zur line in place, even one with spaces around "=". Text without a final
// newline gains one. Removal leaves the section header behind and does not bring back a default
// that was replaced.
TEST(ZurProtocol, MimeappsListEdits) {
  const std::string ours = "x-scheme-handler/zur=com.orvandel.companion-zur.desktop\n";
  struct Case {
    std::string before;
    std::string with;
    std::string without;  // of `with`
  };
  const Case cases[] = {
      {"", "[Default Applications]\n" + ours, "[Default Applications]\n"},
      {"[Added Associations]\ntext/plain=gedit.desktop;\n",
       "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n" + ours,
       "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"},
      {"[Default Applications]\ntext/html=firefox.desktop\n\n[Added Associations]\nimage/png=eog.desktop;\n",
       "[Default Applications]\ntext/html=firefox.desktop\n" + ours + "\n[Added Associations]\nimage/png=eog.desktop;\n",
       "[Default Applications]\ntext/html=firefox.desktop\n\n[Added Associations]\nimage/png=eog.desktop;\n"},
      {"[Default Applications]\nx-scheme-handler/zur = other.desktop\ntext/html=firefox.desktop",
       "[Default Applications]\n" + ours + "text/html=firefox.desktop\n",
       "[Default Applications]\ntext/html=firefox.desktop\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    EXPECT_EQ(dl::mimeapps_with_zur_default(c.before), c.with);
    // Removal works on the result of adding, so each case is a full round trip.
    EXPECT_EQ(dl::mimeapps_without_zur_default(c.with), c.without);
  }
  // Another program's default is not ours to take back.
  const std::string other = "[Default Applications]\nx-scheme-handler/zur=other.desktop;com.orvandel.companion-zur.desktop;\n";
  // Only our entry leaves the list of handlers; other.desktop stays as the default, without the
  // trailing semicolon.
  EXPECT_EQ(dl::mimeapps_without_zur_default(other), "[Default Applications]\nx-scheme-handler/zur=other.desktop\n");
  EXPECT_EQ(dl::mimeapps_without_zur_default("[Default Applications]\nx-scheme-handler/zur=other.desktop\n"),
            "[Default Applications]\nx-scheme-handler/zur=other.desktop\n");
}

// Points the XDG data and config folders at a temporary directory, so installing cannot touch the
// real desktop settings, and wires a fake shell to the real command dispatcher. The environment
// belongs to the whole process, which is why the old values are put back afterwards.
class ZurProtocolFolders : public ::testing::Test {
 protected:
  ZurProtocolFolders() {
    // The old values have to be saved before the setenv calls below overwrite them.
    save("XDG_DATA_HOME", data_);
    save("XDG_CONFIG_HOME", config_);
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    commands_.emplace(*pool_);
    shell_.open_window("main");
    orvandel::commands::install_command_handler(*shell_.app(), *commands_);
  }
  ~ZurProtocolFolders() override {
    // Members are destroyed in reverse order, which would take the dispatcher before the pool.
    // Ending the pool first also means no task can see the restored, real folders.
    pool_.reset();  // the command tasks end before their dispatcher goes
    restore("XDG_DATA_HOME", data_);
    restore("XDG_CONFIG_HOME", config_);
  }
  // The value is copied because a later setenv may invalidate the pointer from getenv. An unset
  // variable leaves the slot empty, which restore() turns into unsetenv; a variable set to ""
  // comes back as "".
  static void save(const char* name, std::optional<std::string>& slot) {
    if (const char* v = std::getenv(name)) slot = v;
  }
  static void restore(const char* name, const std::optional<std::string>& slot) {
    if (slot) {
      ::setenv(name, slot->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

  TempDir dir_;
  std::optional<std::string> data_, config_;
  // Held by pointer so that the destructor can end it early.
  std::unique_ptr<support::tasks::Pool> pool_ = std::make_unique<support::tasks::Pool>();
  orvandel::shell::FakeShell shell_;
  std::optional<orvandel::commands::Dispatcher> commands_;
};

// Covers the whole cycle beside another program's default, which must survive both installing and
// removing.
TEST_F(ZurProtocolFolders, InstallThenRemove) {
  support::log::CaptureSink logs;
  write_file(dir_ / "config/mimeapps.list", "[Default Applications]\ntext/html=firefox.desktop\n");
  auto answer = shell_.call("deep_link_install_zur", support::json::Object{}).wait();
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, "null");
  EXPECT_TRUE(logs.messages(Level::Error).empty());

  // The registered program is the running executable, here the test binary itself, so the expected
  // path is read from the same process.
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  const fs::path entry = dir_ / "data/applications/com.orvandel.companion-zur.desktop";
  EXPECT_EQ(read_file(entry), dl::zur_desktop_entry(exe.native()));
  // The unescaped path is compared here, which holds as long as the test binary's path has no
  // character that needs escaping.
  EXPECT_NE(read_file(entry).find("Exec=\"" + exe.string() + "\" link %u\n"), std::string::npos);
  EXPECT_EQ(read_file(dir_ / "config/mimeapps.list"),
            "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/zur=com.orvandel.companion-zur.desktop\n");

  // Installing again leaves one entry, and writes neither file again (each start installs it).
  const auto inode = [](const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const auto entry_inode = inode(entry);
  const auto list_inode = inode(dir_ / "config/mimeapps.list");
  ASSERT_TRUE(shell_.call("deep_link_install_zur", support::json::Object{}).wait().ok);
  EXPECT_EQ(read_file(dir_ / "config/mimeapps.list"),
            "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/zur=com.orvandel.companion-zur.desktop\n");
  EXPECT_EQ(inode(entry), entry_inode);
  EXPECT_EQ(inode(dir_ / "config/mimeapps.list"), list_inode);

  dl::uninstall_zur_protocol();
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(read_file(dir_ / "config/mimeapps.list"), "[Default Applications]\ntext/html=firefox.desktop\n");
  EXPECT_TRUE(logs.messages(Level::Error).empty());

  dl::uninstall_zur_protocol();  // nothing left to remove
  auto errors = logs.messages(Level::Error);
  ASSERT_EQ(errors.size(), 1u);
  // Only the start of the message is fixed; the reason after it is left open.
  EXPECT_EQ(errors[0].rfind("Failed to uninstall zur deep link: ", 0), 0u) << errors[0];
}

// Renaming a new file over the list would turn the link into a plain file and leave the real one
// stale, so the write has to land on the link's target.
TEST_F(ZurProtocolFolders, ALinkedMimeappsListStaysALinkAndItsFileChanges) {
  // Dotfile managers keep the real list elsewhere and link it into place.
  const fs::path real = dir_ / "dotfiles/mimeapps.list";
  write_file(real, "[Default Applications]\ntext/html=firefox.desktop\n");
  // Owner-only access differs from the usual default for new files, so the check further down
  // notices if the rewrite loses the file's mode.
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directories(dir_ / "config");
  fs::create_symlink(real, dir_ / "config/mimeapps.list");
  ASSERT_TRUE(shell_.call("deep_link_install_zur", support::json::Object{}).wait().ok);
  EXPECT_TRUE(fs::is_symlink(dir_ / "config/mimeapps.list"));
  EXPECT_EQ(read_file(real),
            "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/zur=com.orvandel.companion-zur.desktop\n");
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  dl::uninstall_zur_protocol();
  EXPECT_TRUE(fs::is_symlink(dir_ / "config/mimeapps.list"));
  EXPECT_EQ(read_file(real), "[Default Applications]\ntext/html=firefox.desktop\n");
}

// The failure is logged once (the interface toasts that line) and answered as
// a failure, never as a registration that worked.
TEST_F(ZurProtocolFolders, AFailedInstallIsLoggedAndAnsweredAsAFailure) {
  support::log::CaptureSink logs;
  // A plain file in the folder's place makes it impossible to create the desktop entry, whatever
  // rights the test runs with.
  write_file(dir_ / "data/applications", "a file where the folder belongs");
  auto answer = shell_.call("deep_link_install_zur", support::json::Object{}).wait();
  EXPECT_FALSE(answer.ok);
  auto errors = logs.messages(Level::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Failed to install zur deep link: ", 0), 0u) << errors[0];
  // The reply is kept in a variable because if_object() returns a pointer into it, which would
  // dangle if taken from a temporary.
  const support::json::Value reply = answer.value();
  const support::json::Object* error = reply.if_object();
  ASSERT_NE(error, nullptr) << answer.json;
  ASSERT_NE(error->find("message"), nullptr) << answer.json;
  EXPECT_EQ(std::string(*error->find("message")->if_string()), errors[0]);
  // The list must stay unwritten, or zur links would default to a desktop entry that does not
  // exist.
  EXPECT_FALSE(fs::exists(dir_ / "config/mimeapps.list"));
}

}  // namespace
