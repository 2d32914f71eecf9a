// Command-line arguments, second starts and `zur` links: the argument
// grammar, the link grammar with its header rules, the redacted log lines,
// the queue of add-repository requests and the import counter as the
// interface reads them, and template imports.

#include <gtest/gtest.h>

#include <memory>

#include <support/json/writer.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/command_line/command_line.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/deep_link_support/deep_link_support.hpp>
#include <orvandel/shell/app_handles.hpp>
#include <orvandel/shell/fake_backend.hpp>

#include "../support/temp_dir.hpp"

namespace deep_link_test {

namespace cl = orvandel::command_line;
namespace dl = orvandel::deep_link_support;
namespace json = support::json;
using support::log::Level;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;

// The address arrives percent-encoded and the second header value starts with an encoded space, so
// the one link covers decoding and kept white space. The marker s3cret is what LinkGrammar
// searches for in the log records.
const std::string kLink =
    "zur://vpm/addRepo?url=https%3A%2F%2Fvpm.example%2Findex.json&headers[]=Authorization:Bearer%20s3cret"
    "&headers[]=X-Other:%20two";

// Each test drives the real argument and link code against a fake shell with one window, "main",
// then looks at what came out: the queue of requests, the events delivered to that window, the
// files handed to the importer and the captured log. The queue, the import count and the
// application handle are globals of the code under test, so the fixture resets them around each
// test.
class DeepLinkTest : public ::testing::Test {
 protected:
  // The handle starts out empty, so requests are queued without an event until a test stores the
  // application in it.
  DeepLinkTest() {
    dl::PENDING_ADD_REPOSITORIES.clear();
    dl::IMPORTED_NON_TOASTED_COUNT = 0;
    dl::app_handle().reset();
    window_ = shell_.open_window("main");
  }
  // This body runs before the members are destroyed, so the global handle is emptied while the
  // fake shell still exists.
  ~DeepLinkTest() override {
    dl::PENDING_ADD_REPOSITORIES.clear();
    dl::app_handle().reset();
  }

  // Runs the background work at once, noting the files it imports.
  cl::Spawn spawn() {
    // The task runs inside the call, so imports are finished when run() returns and tests can
    // check results without waiting. The closure holds this and must not outlive the fixture.
    return [this](std::function<void()> task) {
      ++spawned_;
      task();
    };
  }
  void run(std::vector<std::string> args, const std::filesystem::path& base = {}) {
    cl::process_command_line(shell_.app(), args, spawn(), base);
  }
  // Reading empties the queue: requests come out through take_last, newest first, and a second
  // call returns nothing. The table tests rely on this to start each case with an empty queue.
  std::vector<std::string> pending_json() {
    std::vector<std::string> out;
    while (auto r = dl::PENDING_ADD_REPOSITORIES.take_last()) out.push_back(json::to_compact(r->to_json()));
    return out;
  }
  // Events pile up over the whole test and reading does not remove them, so a count covers
  // everything delivered to the window so far.
  std::vector<std::string> events(std::string_view name) {
    std::vector<std::string> out;
    for (const auto& e : shell_.delivered("main")) {
      if (e.name == name) out.push_back(e.payload_json);
    }
    return out;
  }
  // The importer records the files it is given.
  void install_importer() {
    // A failed ASSERT here only leaves this helper, not the test that called it.
    ASSERT_TRUE(shell_.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(dir_.path())));
    ASSERT_TRUE(shell_.app()->state().manage(dl::TemplateImporter{
        [this](const velmoth_vpm::io::DefaultEnvironmentIo&,
               const std::vector<std::filesystem::path>& paths) -> std::expected<json::Value, std::string> {
          json::Array imported;
          for (const auto& p : paths) {
            // The full path is kept for the test while the reply carries only the file name. Tests
            // can thus check path resolution in imported_ and the event payload separately.
            imported_.push_back(p.string());
            imported.push_back(json::Value(p.filename().string()));
          }
          json::Object o;
          o.insert("imported", json::Value(std::move(imported)));
          o.insert("duplicates", json::Value(json::Array{}));
          return json::Value(std::move(o));
        }}));
  }

  TempDir dir_;
  orvandel::shell::FakeShell shell_;
  std::optional<orvandel::shell::Window> window_;
  int spawned_ = 0;
  std::vector<std::string> imported_;
  support::log::CaptureSink logs_;
};

TEST_F(DeepLinkTest, ArgumentGrammar) {
  install_importer();
  // These two files must exist for their cases to import. gone.pellixtemplate is deliberately not
  // written, which gives the missing-file case.
  write_file(dir_ / "a.orvandel-template", "{}");
  write_file(dir_ / "B.ORVANDEL-TEMPLATE", "{}");
  // The expected error shows this scheme in lower case because the logged form is built from the
  // parsed address, and parsing normalises the scheme.
  const std::string upper = "ZUR://vpm/addRepo?url=https%3A%2F%2Fvpm.example%2F";
  const std::string dir = dir_.path().string();
  // Every field is compared in full, so an empty errors list also asserts that nothing was logged
  // at error level.
  struct Case {
    std::vector<std::string> args;
    int queued;
    std::vector<std::string> imported;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {{}, 0, {}, {}},
      {{"orvandel"}, 0, {}, {}},
      {{"orvandel", kLink}, 1, {}, {}},
      {{"orvandel", upper}, 0, {}, {"Unknown command: zur://vpm/addRepo?url=<redacted>"}},
      {{"orvandel", "link", upper, "ignored"}, 1, {}, {}},
      {{"orvandel", "link"}, 0, {}, {"link command requires a URL argument"}},
      {{"orvandel", dir + "/a.orvandel-template"}, 0, {dir + "/a.orvandel-template"}, {}},
      {{"orvandel", dir + "/B.ORVANDEL-TEMPLATE"}, 0, {}, {"Unknown command: " + dir + "/B.ORVANDEL-TEMPLATE"}},
      {{"orvandel", "link", dir + "/B.ORVANDEL-TEMPLATE"}, 0, {dir + "/B.ORVANDEL-TEMPLATE"}, {}},
      {{"orvandel", dir + "/gone.pellixtemplate"}, 0, {}, {"Invalid deep link: " + dir + "/gone.pellixtemplate"}},
      {{"orvandel", "zur:/"}, 0, {}, {"Unknown command: zur:/"}},  // under six bytes, not "link"
      {{"orvandel", "open", "x"}, 0, {}, {"Unknown command: open"}},
      {{"orvandel", "link", "https://example.com/?token=abc"}, 0, {},
       {"Invalid deep link: https://example.com/?token=<redacted>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    logs_.clear();
    imported_.clear();
    run(c.args);
    EXPECT_EQ(pending_json().size(), static_cast<std::size_t>(c.queued));
    EXPECT_EQ(imported_, c.imported);
    EXPECT_EQ(logs_.messages(Level::Error), c.errors);
  }
  // Two cases import one file each, B.ORVANDEL-TEMPLATE through "link" and a.orvandel-template
  // directly. The count and the events are not cleared between cases, so both end at two.
  EXPECT_EQ(dl::IMPORTED_NON_TOASTED_COUNT.load(), 2u);
  EXPECT_EQ(events("templates-imported").size(), 2u);
  EXPECT_EQ(events("templates-imported")[0], R"({"imported":["a.orvandel-template"],"duplicates":[]})");
}

// A repeated header keeps its first position but takes the last value: A:1, B:2, A:3 gives A=3,
// B=2. A header splits at its first colon and "+" decodes to a space, so A:x:y+z gives "x:y z". An
// unknown parameter is logged and the request still goes through, whereas a second url, a non-http
// address or a bad header drops the whole request. Host and path must match exactly, so VPM and a
// trailing slash are refused.
TEST_F(DeepLinkTest, LinkGrammar) {
  const std::string add = "zur://vpm/addRepo?url=https%3A%2F%2Fvpm.example%2Fi.json";
  struct Case {
    std::string link;
    std::string queued;  // the request's JSON, or empty
    std::vector<std::string> errors;
  };
  // Two refusals log nothing at error level: a header without a colon and a link without a url. An
  // invalid header name is redacted in the message, while a valid name with a bad value is shown.
  // When url appears twice, only the duplicate is reported, even though the second value, x, is no
  // address at all.
  const Case cases[] = {
      {kLink, R"({"url":"https://vpm.example/index.json","headers":{"Authorization":"Bearer s3cret","X-Other":" two"}})", {}},
      {add + "&headers[]=A:1&headers[]=B:2&headers[]=A:3", R"({"url":"https://vpm.example/i.json","headers":{"A":"3","B":"2"}})", {}},
      {add + "&headers[]=A:x:y+z", R"({"url":"https://vpm.example/i.json","headers":{"A":"x:y z"}})", {}},
      {add + "&name=Mine", R"({"url":"https://vpm.example/i.json","headers":{}})", {"Unknown query parameter: name"}},
      {"zur://VPM/addRepo?url=https://a.example/", "", {"Invalid deep link: zur://VPM/addRepo?url=<redacted>"}},
      {"zur:vpm/addRepo", "", {"Invalid deep link: zur:vpm/addRepo"}},
      {"zur://vpm/addRepo/?url=https://a.example/", "", {"Unknown deep link: zur://vpm/addRepo/?url=<redacted>"}},
      {"zur://vpm/removeRepo", "", {"Unknown deep link: zur://vpm/removeRepo"}},
      {add + "&url=https://b.example/", "", {"Duplicate url query parameter"}},
      {"zur://vpm/addRepo?url=ftp%3A%2F%2Ffiles.example%2Fi.json", "", {"Invalid to remove url: ftp://files.example/i.json"}},
      {"zur://vpm/addRepo?url=https%3A%2F%2Fuser%3Apass%40a.example%2F%3Fk%3Dv&url=x", "", {"Duplicate url query parameter"}},
      {"zur://vpm/addRepo?url=not%20a%20url", "", {"Invalid to remove url: not a url"}},
      {add + "&headers[]=Bad%20Name:v", "", {"Invalid header in deep link: <redacted>"}},
      {add + "&headers[]=Good:bad%0Avalue", "", {"Invalid header in deep link: Good"}},
      {add + "&headers[]=NoColon", "", {}},
      {"zur://vpm/addRepo?headers[]=A:1", "", {}},
      {"zur://vpm/addRepo?name=x&headers[]=A:1", "", {"Unknown query parameter: name"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    logs_.clear();
    // The link goes straight to the handler, past the argument grammar, so each entry has to parse
    // as a URL first, including the ones the handler then refuses.
    auto url = support::url::Url::parse(c.link);
    ASSERT_TRUE(url);
    dl::handle_deep_link(*url);
    auto queued = pending_json();
    EXPECT_EQ(queued.empty() ? std::string() : queued.front(), c.queued);
    EXPECT_EQ(logs_.messages(Level::Error), c.errors);
    // Records of every level are searched here, not just the errors compared above.
    for (const auto& r : logs_.records()) EXPECT_EQ(r.message.find("s3cret"), std::string::npos);
  }
}

// Names follow the HTTP token rule: letters, digits and a fixed set of marks, at least one byte
// long. Separators, controls, DEL and bytes outside ASCII are refused. Values are looser: they may
// be empty, start with a space and hold tabs or bytes from 0x80 up, but no other control byte and
// no DEL. Refusing CR and LF keeps a link from adding header lines of its own.
TEST_F(DeepLinkTest, HeaderByteRules) {
  for (std::string_view name : {"Authorization", "X-Api-Key", "a!#$%&'*+-.^_`|~z", "A1"}) {
    EXPECT_TRUE(dl::is_valid_header_name(name)) << name;
  }
  for (std::string_view name : {"", "A B", "A(", "A)", "A,", "A/", "A:", "A;", "A<", "A=", "A>", "A?", "A[", "A\\", "A]",
                                "A{", "A}", "A@", "A\"", "A\t", "A\x7f", "\xc3\xa9"}) {
    EXPECT_FALSE(dl::is_valid_header_name(name)) << testing::PrintToString(name);
  }
  for (std::string_view value : {"", " lead", "tab\there", "caf\xc3\xa9", "\x80\xff", "a:b;c"}) {
    EXPECT_TRUE(dl::is_valid_header_value(value)) << testing::PrintToString(value);
  }
  // The NUL case passes its length explicitly, because a string_view built from the bare literal
  // would stop at "a" and test a valid value.
  for (std::string_view value : {std::string_view("a\nb"), std::string_view("a\rb"), std::string_view("a\0b", 3),
                                 std::string_view("\x1f"), std::string_view("del\x7f")}) {
    EXPECT_FALSE(dl::is_valid_header_value(value)) << testing::PrintToString(value);
  }
}

// For text that parses, user-info and fragment are dropped and parameter values are hidden, while
// host, port and path stay readable. A header name is shown only if it could be one: X-Other
// stays, but "Bearer abc" has a space and is hidden, since a secret might have been put there.
// Text that does not parse loses its whole query.
TEST_F(DeepLinkTest, RedactedLogForms) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {kLink, "zur://vpm/addRepo?url=<redacted>&headers[]=Authorization:<redacted>&headers[]=X-Other:<redacted>"},
      {"https://user:pw@host.example:8443/p/q?token=t#frag", "https://host.example:8443/p/q?token=<redacted>"},
      {"zur://vpm/addRepo", "zur://vpm/addRepo"},
      {"zur://vpm/addRepo?headers[]=Bearer%20abc:x&a%20b=1", "zur://vpm/addRepo?headers[]=<redacted>:<redacted>&<redacted>=<redacted>"},
      {"/home/u/a.orvandel-template", "/home/u/a.orvandel-template"},
      {"not a url?secret=1", "not a url?<redacted>"},
      // Not URLs: the user-info goes, up to the last "@", then the query.
      {"zur://user:SECRET@[bad/addRepo?url=x", "zur://[bad/addRepo?<redacted>"},
      {"zur://us@er:pa?ss@[bad/p", "zur://[bad/p"},
      {"https:\\\\user:SECRET@[bad/", "https:\\\\[bad/"},
      {"/home/u/me@example/x.orvandel-template", "/home/u/me@example/x.orvandel-template"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(dl::redacted_link(text), shown) << text;
  // Quotes and backslashes inside an argument are escaped, so the list can be read back
  // unambiguously, and each link is redacted before it is quoted.
  EXPECT_EQ(cl::argument_list_text({"/usr/bin/orvandel", "say \"hi\\\"", kLink}),
            R"(["/usr/bin/orvandel", "say \"hi\\\"", "zur://vpm/addRepo?url=<redacted>&headers[]=Authorization:<redacted>&headers[]=X-Other:<redacted>"])");
}

// The "[bad" host makes URL parsing fail, so redaction cannot rely on parsed parts. Each link is
// sent along every route to the log: bare, after "link", from a second start, and as the address
// inside a good link.
TEST_F(DeepLinkTest, CredentialsOfLinksThatDoNotParseStayOutOfTheLog) {
  for (const std::string link : {"zur://user:SECRET@[bad/addRepo?url=https://a.example/",
                                 "ZUR://user:SECRET@[bad/", "zur://user@x:SECRET@pw@[bad/",
                                 "https://user:SECRET@[bad/"}) {
    SCOPED_TRACE(link);
    logs_.clear();
    run({"orvandel", link});
    run({"orvandel", "link", link});
    cl::single_instance_callback(shell_.app(), {"orvandel", link}, "/tmp", spawn());
    // As the repository address inside a link that parses.
    std::string encoded;
    // Only "?" and "&" are encoded. A raw "&" would end the url value and start another parameter
    // of the outer link; the rest can stand as it is.
    for (char c : link) encoded += c == '?' ? std::string("%3F") : c == '&' ? std::string("%26") : std::string(1, c);
    run({"orvandel", "zur://vpm/addRepo?url=" + encoded});
    const auto records = logs_.records();
    // The minimum keeps the loop below from passing merely because nothing was logged.
    EXPECT_GE(records.size(), 5u);
    for (const auto& r : records) EXPECT_EQ(r.message.find("SECRET"), std::string::npos) << r.message;
  }
}

// Requests reach the interface in two steps: an event says that something is waiting, then
// commands take the requests one by one until the answer is null.
TEST_F(DeepLinkTest, TheInterfaceTakesRequestsNewestFirst) {
  support::tasks::Pool pool;
  orvandel::commands::Dispatcher dispatcher(pool);
  orvandel::commands::install_command_handler(*shell_.app(), dispatcher);
  auto call = [&](std::string name) { return shell_.call(std::move(name), json::Object{}).wait(); };

  EXPECT_EQ(call("deep_link_has_add_repository").json, "false");
  run({"orvandel", kLink});  // before the handle is stored: queued, not announced
  EXPECT_TRUE(events("deep-link-add-repository").empty());
  dl::app_handle().store(shell_.app());
  run({"orvandel", "link", "zur://vpm/addRepo?url=https://second.example/"});
  // The payload is null: the event carries no request data, so the address and headers travel only
  // in the answer to the take command. The earlier request gets no late event when the handle is
  // stored.
  EXPECT_EQ(events("deep-link-add-repository"), std::vector<std::string>{"null"});

  EXPECT_EQ(call("deep_link_has_add_repository").json, "true");
  EXPECT_EQ(call("deep_link_take_add_repository").json, R"({"url":"https://second.example/","headers":{}})");
  EXPECT_EQ(json::to_compact(*call("deep_link_take_add_repository").value().if_object()->find("url")),
            "\"https://vpm.example/index.json\"");
  EXPECT_EQ(call("deep_link_take_add_repository").json, "null");
  EXPECT_EQ(call("deep_link_has_add_repository").json, "false");

  // A bounded queue: the oldest requests give way.
  for (std::size_t i = 0; i < dl::max_pending_add_repositories + 2; ++i) {
    run({"orvandel", "link", "zur://vpm/addRepo?url=https://r" + std::to_string(i) + ".example/"});
  }
  EXPECT_EQ(dl::PENDING_ADD_REPOSITORIES.size(), dl::max_pending_add_repositories);
  auto newest_first = pending_json();
  EXPECT_EQ(newest_first.front(), R"({"url":"https://r17.example/","headers":{}})");
  EXPECT_EQ(newest_first.back(), R"({"url":"https://r2.example/","headers":{}})");

  // The import count is read and reset in one exchange.
  EXPECT_EQ(call("deep_link_imported_clear_non_toasted_count").json, "0");
  // Imports are simulated by raising the counter directly. The first read returns 3 and the next
  // 0, so no import is reported twice.
  dl::IMPORTED_NON_TOASTED_COUNT += 3;
  EXPECT_EQ(call("deep_link_imported_clear_non_toasted_count").json, "3");
  EXPECT_EQ(call("deep_link_imported_clear_non_toasted_count").json, "0");
}

// The second process hands over its arguments and its folder. A relative name must be resolved
// against that folder, as the running program's own working directory may be a different one.
TEST_F(DeepLinkTest, SecondStartUsesItsOwnWorkingDirectory) {
  install_importer();
  write_file(dir_ / "sub/x.orvandel-template", "{}");
  orvandel::shell::WindowState minimized;
  minimized.visible = true;
  minimized.minimized = true;
  shell_.set_window_state("main", minimized);
  support::log::CaptureSink info;
  cl::single_instance_callback(shell_.app(), {"/usr/bin/orvandel", "x.orvandel-template"}, (dir_ / "sub").string(),
                               spawn());
  EXPECT_EQ(imported_, std::vector<std::string>{(dir_ / "sub/x.orvandel-template").string()});
  const auto ops = shell_.window_ops();
  // This has to be an ASSERT: with fewer than two operations the index size() - 2 below would wrap
  // around. A minimized window must be restored before it is focused.
  ASSERT_GE(ops.size(), 2u);
  EXPECT_EQ(ops[ops.size() - 2], (std::pair<std::string, orvandel::shell::WindowOp>{"main", orvandel::shell::WindowOp::Unminimize}));
  EXPECT_EQ(ops.back(), (std::pair<std::string, orvandel::shell::WindowOp>{"main", orvandel::shell::WindowOp::Focus}));

  // Without arguments only the window comes forward; links are logged redacted.
  imported_.clear();
  // Clearing the sink leaves exactly one info line to expect from the next call.
  info.clear();
  cl::single_instance_callback(shell_.app(), {"/usr/bin/orvandel", kLink}, "/tmp", spawn());
  auto lines = info.messages(Level::Info);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "single instance remote procedure, [\"/usr/bin/orvandel\", \"zur://vpm/addRepo?url=<redacted>"
                      "&headers[]=Authorization:<redacted>&headers[]=X-Other:<redacted>\"], /tmp");
  cl::single_instance_callback(shell_.app(), {"/usr/bin/orvandel"}, "/tmp", spawn());
  EXPECT_TRUE(imported_.empty());
  // Only the template import was spawned. The link is queued directly and the start without
  // arguments has no work to hand over.
  EXPECT_EQ(spawned_, 1);
}

// With no importer registered the import fails with a logged error and sends no event, but the
// count still goes up by one.
TEST_F(DeepLinkTest, ImportWithoutAnImporterStillCounts) {
  write_file(dir_ / "t.pellixtemplate", "{}");
  run({"orvandel", (dir_ / "t.pellixtemplate").string()});
  EXPECT_EQ(dl::IMPORTED_NON_TOASTED_COUNT.load(), 1u);
  EXPECT_TRUE(events("templates-imported").empty());
  EXPECT_EQ(logs_.messages(Level::Error),
            std::vector<std::string>{"Failed to import templates: template import is not available"});
}

}  // namespace
