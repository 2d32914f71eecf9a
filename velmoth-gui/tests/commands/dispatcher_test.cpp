/*
 * Drives the command dispatcher through a fake shell and compares the exact answers and log
 * records it produces. The first test looks only at the static command table; the others share a
 * fixture that ties together a worker pool, a fake shell with one open window and a dispatcher. A
 * test usually defines a body for a name the table already holds, sends a call with a JSON
 * payload, waits, and checks the ok flag, the parsed value or the raw JSON text. Bodies hand back
 * the argument reader's error unchanged, so the expected texts pin the wording callers see. Tests
 * about logging create a capture sink before the calls they watch.
 */
#include <orvandel/commands/dispatcher.hpp>

#include <gtest/gtest.h>

#include <map>

#include <support/json/writer.hpp>
#include <support/log/log.hpp>

#include <orvandel/logging/logging.hpp>
#include <orvandel/shell/fake_backend.hpp>

namespace dispatcher_test {

namespace commands = orvandel::commands;
namespace shell = orvandel::shell;
namespace json = support::json;
using commands::CommandResult;
using commands::Invocation;

// Builds an object with a single field, for calls that need one argument. The key is copied into
// its own string, so a temporary view is fine.
json::Value object_of(std::string_view key, json::Value value) {
  json::Object o;
  o.insert(std::string(key), std::move(value));
  return json::Value(std::move(o));
}

// Checks the lookup in both directions, then pins how the table is divided. Adding, removing or
// moving a command means changing the counts below as well.
TEST(CommandTable, EveryNameFindsItselfAndNothingElseMatches) {
  for (std::size_t i = 0; i < commands::command_list.size(); ++i) {
    // Comparing with the row's own index also catches duplicates: if two rows shared a name, the
    // lookup could return only one index and the other row would fail.
    EXPECT_EQ(commands::find_command(commands::command_list[i].name), i) << commands::command_list[i].name;
  }
  // Near misses: another case, a space at either end, a dash for an underscore, one character cut
  // off, added or changed, the empty string, and an overlong name. Matching has to be exact,
  // without trimming or case folding.
  for (std::string_view near : {"Project_details", "project_details ", " project_details", "project-details", "util_ope",
                                "PROJECT_DETAILS", "util_open_", "", "util_ope8", "a123456789012345678901234567890123456789012345678901"}) {
    EXPECT_EQ(commands::find_command(near), std::nullopt) << near;
  }
  // The owners' shares of the table, and the two special groups.
  std::map<commands::Owner, int> per_owner;
  int calling_thread = 0;
  int long_running = 0;
  for (const auto& c : commands::command_list) {
    // A count starts at zero the first time an owner is met, so an owner without commands has no
    // entry at all.
    ++per_owner[c.owner];
    // The comparison yields a bool, which adds 1 for a match and 0 otherwise.
    calling_thread += c.mode == commands::CommandMode::CallingThread;
    long_running += c.long_running;
  }
  using commands::Owner;
  // The whole maps are compared, so an owner missing here fails the test just as a wrong count
  // does. The counts add up to 421 commands.
  const std::map<Owner, int> expected{
      {Owner::AppShell, 4},
      {Owner::ProjectList, 20},
      {Owner::ProjectOperations, 27},
      {Owner::RepositoriesAndPackages, 39},
      {Owner::UnityEditors, 16},
      {Owner::ProjectTemplates, 11},
      {Owner::Preferences, 91},
      {Owner::PackageCatalog, 11},
      {Owner::Collections, 37},
      {Owner::UnityPackageLibrary, 23},
      {Owner::BlenderInstallations, 23},
      {Owner::BlenderCustomisation, 41},
      {Owner::Plugins, 26},
      {Owner::AppearanceAndWindow, 13},
      {Owner::ProjectLogsAndBackups, 11},
      {Owner::UtilitiesAndSelfUpdate, 28},
  };
  EXPECT_EQ(per_owner, expected);
  EXPECT_EQ(calling_thread, 9);
  EXPECT_EQ(long_running, 11);
}

// Fixture giving each test a fresh pool, shell and dispatcher, so bodies defined in one test do
// not carry over into the next.
class DispatcherTest : public ::testing::Test {
 protected:
  // Dereferencing the pool here is valid only because it is declared before the dispatcher:
  // members are initialised in declaration order, whatever this list says. Moving the pool below
  // the dispatcher would dereference a pointer not yet set.
  DispatcherTest() : dispatcher(*pool) {
    fake.open_window("main");
    commands::install_command_handler(*fake.app(), dispatcher);
  }

  // Sends a call and blocks until it is answered. Tests that must look at a call before its
  // answer, or have several running at once, use fake.call directly.
  shell::FakeAnswer call(std::string name, json::Value args) { return fake.call(std::move(name), std::move(args)).wait(); }

  // Every task ends (the pool is joined) before the dispatcher it runs for goes.
  ~DispatcherTest() override { pool.reset(); }

  // Held by pointer so that the destructor can end it early. Members are destroyed in reverse
  // order, so a plain member here would outlive the dispatcher, and tasks still running could use
  // a dispatcher already gone.
  std::unique_ptr<support::tasks::Pool> pool =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 4});
  shell::FakeShell fake;
  commands::Dispatcher dispatcher;
};

// A name outside the table is answered with a plain string that repeats the name as sent, not with
// the typed error object that a failing body gives.
TEST_F(DispatcherTest, UnknownNamesAreNotFound) {
  for (std::string name : std::vector<std::string>{"Project_details", "project_details ", "project-details", "util_ope", "util_op8",
                           std::string(52, 'a')}) {
    auto answer = call(name, json::Object{});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value(), json::Value("Command " + name + " not found"));
  }
}

TEST_F(DispatcherTest, ArgumentErrorTexts) {
  // Stops the test if the definition is refused, because the cases below would then be answered by
  // something other than this body.
  ASSERT_TRUE(dispatcher
                  .define("project_details",
                          [](Invocation& in) -> CommandResult {
                            auto path = in.args.required_string("projectPath");
                            if (!path) return std::unexpected(path.error());
                            // Two layers: the outer result fails on a wrong type, while the inner
                            // optional is empty when the argument is absent or null. Only the
                            // outer one is an error.
                            auto note = in.args.optional_string("note");
                            if (!note) return std::unexpected(note.error());
                            // Shows both arguments in one string, with a dash for a missing note:
                            // path "/p" without a note gives "/p|-".
                            return json::Value(*path + "|" + note->value_or("-"));
                          })
                  .has_value());
  struct Case {
    json::Value args;
    bool ok;
    std::string text;
  };
  const std::string prefix = "invalid args `projectPath` for command `project_details`: ";
  // A required argument that is null counts as a wrong type, not as missing. An array payload has
  // no keys, so it gets the same text as an empty object.
  const Case cases[] = {
      {json::Object{}, false, prefix + "command project_details missing required key projectPath"},
      {object_of("projectPath", json::Value(5)), false, prefix + "invalid type: integer `5`, expected a string"},
      {object_of("projectPath", json::Value()), false, prefix + "invalid type: null, expected a string"},
      {json::Value(json::Array{}), false, prefix + "command project_details missing required key projectPath"},
      {object_of("projectPath", json::Value("/p")), true, "/p|-"},
  };
  for (const auto& c : cases) {
    auto answer = call("project_details", c.args);
    EXPECT_EQ(answer.ok, c.ok) << answer.json;
    EXPECT_EQ(answer.value(), json::Value(c.text));
  }
  // Extra keys are ignored; an optional argument may be null or absent.
  json::Object both;
  both.insert("projectPath", json::Value("/p"));
  both.insert("note", json::Value());
  both.insert("unused", json::Value(1));
  EXPECT_EQ(call("project_details", json::Value(both)).value(), json::Value("/p|-"));
  // Inserting an existing key replaces its value: the null note becomes true, which the error text
  // below confirms.
  both.insert("note", json::Value(true));
  auto bad_optional = call("project_details", json::Value(both));
  EXPECT_FALSE(bad_optional.ok);
  EXPECT_EQ(bad_optional.value(),
            json::Value("invalid args `note` for command `project_details`: invalid type: boolean `true`, expected a string"));

  // A payload of raw bytes has no keys to read, so the error says how the call was made instead of
  // reporting a plain missing key.
  auto bytes = fake.call_bytes("project_details", "raw").wait();
  EXPECT_EQ(bytes.value(), json::Value(prefix +
                                       "command project_details expected a value for key projectPath but the IPC call "
                                       "used a bytes payload"));
}

// Whether a NUL byte is refused depends on the argument's key: keys that name files are checked,
// other texts pass through unchanged.
TEST_F(DispatcherTest, APathHoldingANulByteIsRefused) {
  ASSERT_TRUE(dispatcher
                  .define("project_details",
                          [](Invocation& in) -> CommandResult {
                            auto path = in.args.required_string("projectPath");
                            if (!path) return std::unexpected(path.error());
                            auto name = in.args.optional_string("customName");
                            if (!name) return std::unexpected(name.error());
                            auto text = in.args.optional_string("text");
                            if (!text) return std::unexpected(text.error());
                            // The list is required, so every payload in this test must hold one,
                            // even if empty.
                            auto more = in.args.required_string_list("projectPaths");
                            if (!more) return std::unexpected(more.error());
                            // Answers with the combined length, which shows that a text was not
                            // cut at its NUL: "/p" is 2 bytes and the note's text 13, hence "15"
                            // in the last case.
                            return json::Value(std::to_string(path->size() + text->value_or("").size()));
                          })
                  .has_value());
  // The explicit length is needed, since building from the literal alone would stop at the NUL and
  // leave just "/p". The 13 bytes include the NUL itself.
  const std::string nul("/p\0/../../etc", 13);
  const auto args = [](std::initializer_list<std::pair<std::string, json::Value>> fields) {
    json::Object o;
    // The empty list goes in first so that the required argument is present and each case need
    // only give the fields it is about.
    o.insert("projectPaths", json::Value(json::Array{}));
    for (const auto& [k, v] : fields) o.insert(k, v);
    return json::Value(std::move(o));
  };
  struct Case {
    const char* what;
    json::Value args;
    std::string answer;
  };
  const Case cases[] = {
      {"a required path", args({{"projectPath", json::Value(nul)}}),
       "invalid args `projectPath` for command `project_details`: a path or file name holding a NUL byte"},
      {"an optional file name", args({{"projectPath", json::Value("/p")}, {"customName", json::Value(nul)}}),
       "invalid args `customName` for command `project_details`: a path or file name holding a NUL byte"},
      {"one path of a list", json::Value([&] {
         // Built by hand because this case needs a filled list. One bad element refuses the whole
         // argument, and the error names the key, not the element.
         json::Object o;
         o.insert("projectPath", json::Value("/p"));
         o.insert("projectPaths", json::Value(json::Array{json::Value("/a"), json::Value(nul)}));
         return o;
       }()),
       "invalid args `projectPaths` for command `project_details`: a path or file name holding a NUL byte"},
      // Texts that name no file keep what they hold.
      {"a note's text", args({{"projectPath", json::Value("/p")}, {"text", json::Value(nul)}}), "15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(call("project_details", c.args).value(), json::Value(c.answer));
  }
  for (std::string_view key : {"projectPath", "unityPath", "path", "projectPaths", "folder", "identifier", "newName",
                               "current", "unityPackages"}) {
    EXPECT_TRUE(commands::names_a_file(key)) << key;
  }
  // The key is not judged by a loose match: "pathology" starts with "path" and "name" is part of
  // "newName", yet neither counts as a file.
  for (std::string_view key : {"text", "message", "url", "id", "name", "pathology"}) {
    EXPECT_FALSE(commands::names_a_file(key)) << key;
  }
}

TEST_F(DispatcherTest, VariantArgumentsTakeANameOrASingleKeyObject) {
  // Static storage lets the body below use the array without capturing it.
  static constexpr std::string_view names[] = {"Create", "Fail"};
  ASSERT_TRUE(dispatcher
                  .define("util_open",
                          [](Invocation& in) -> CommandResult {
                            auto v = in.args.required_variant("ifNotExists", names);
                            if (!v) return std::unexpected(v.error());
                            // The reader returns the position in names, not the text, so the order
                            // of that array decides what the index means.
                            return json::Value(names[*v]);
                          })
                  .has_value());
  EXPECT_EQ(call("util_open", object_of("ifNotExists", json::Value("Fail"))).value(), json::Value("Fail"));
  // The object form puts the variant's name in its only key, here with null as the value, and must
  // give the same result as the bare string.
  EXPECT_EQ(call("util_open", object_of("ifNotExists", object_of("Create", json::Value()))).value(), json::Value("Create"));
  auto unknown = call("util_open", object_of("ifNotExists", json::Value("Other")));
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value(), json::Value("invalid args `ifNotExists` for command `util_open`: unknown variant `Other`, "
                                         "expected `Create` or `Fail`"));
}

TEST_F(DispatcherTest, OutcomesOfTheBody) {
  // Created before the calls so that it sees every error they log.
  support::log::CaptureSink log;
  ASSERT_TRUE(dispatcher
                  .define("environment_projects",
                          [](Invocation&) -> CommandResult {
                            return std::unexpected(commands::CommandError::unrecoverable_message("collection not found"));
                          })
                  .has_value());
  // An exception in a body must not escape the worker: it becomes an ordinary error answer whose
  // message is the exception's text after "internal error: ".
  ASSERT_TRUE(dispatcher.define("environment_packages", [](Invocation&) -> CommandResult { throw std::runtime_error("boom"); })
                  .has_value());
  // Only names in the table can be given a body, so a misspelt name fails when it is defined
  // instead of staying unreachable.
  EXPECT_FALSE(dispatcher.define("no_such_command", commands::not_implemented).has_value());

  auto failed = call("environment_projects", json::Object{});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.json, R"({"type":"Unrecoverable","message":"collection not found"})");

  auto thrown = call("environment_packages", json::Object{});
  EXPECT_EQ(thrown.json, R"({"type":"Unrecoverable","message":"internal error: boom"})");

  // This name is in the table but gets no body here. It is answered as not implemented, which is
  // distinct from the "not found" of an unknown name.
  auto unbuilt = call("collections_list", json::Object{});
  EXPECT_EQ(unbuilt.json, R"({"type":"Unrecoverable","message":"not implemented: collections_list"})");
  // Each failure is logged exactly once. The order is fixed because every call is waited for
  // before the next is sent.
  EXPECT_EQ(log.messages(support::log::Level::Error),
            (std::vector<std::string>{"collection not found", "internal error: boom", "not implemented: collections_list"}));
}

TEST_F(DispatcherTest, AWrittenReplyIsAnsweredAsItIsAndAValueAsItsCompactText) {
  struct Case {
    std::string name;
    commands::CommandReply reply;
    std::string expected;
  };
  std::vector<Case> cases;
  // Spaces, key order and escapes a writer would not choose stay as written.
  cases.push_back({"project_details", commands::JsonText{R"([ {"b" : 1, "a":"\u00e9"} ,"x\/y" ])"},
                   R"([ {"b" : 1, "a":"\u00e9"} ,"x\/y" ])"});
  cases.push_back({"environment_projects", commands::JsonText{"[]"}, "[]"});
  // Keys come out in the order they were inserted, "b" before "a", not sorted.
  json::Object object;
  object.insert("b", json::Value(1));
  // Here the compiler turns the escape into the character é itself, while in the raw literals
  // above the same six characters stay as they are. The writer is expected to emit é unescaped and
  // to escape only the quotes.
  object.insert("a", json::Value("\u00e9 \"q\""));
  cases.push_back({"environment_packages", json::Value(std::move(object)), R"({"b":1,"a":"é \"q\""})"});
  cases.push_back({"environment_language", commands::CommandReply(), "null"});
  for (const Case& c : cases) {
    // Each body keeps its own copy of the reply and returns a copy of it, so the case list stays
    // intact for the comparison below.
    ASSERT_TRUE(
        dispatcher.define(c.name, [reply = c.reply](Invocation&) -> CommandResult { return reply; }).has_value());
  }
  for (const Case& c : cases) {
    auto answer = call(c.name, json::Object{});
    EXPECT_TRUE(answer.ok) << c.name;
    // Compares the raw text, since comparing parsed values would hide changes in spacing and
    // escapes.
    EXPECT_EQ(answer.json, c.expected) << c.name;
  }
}

TEST_F(DispatcherTest, AFailedCallNoUserAskedForIsLoggedWithoutAToast) {
  ASSERT_TRUE(dispatcher
                  .define("project_details",
                          [](Invocation& in) -> CommandResult {
                            // The mark is the interface's, not an argument: the arm never sees it.
                            const auto* o = in.call.payload.json.if_object();
                            // Returning a success here makes the test fail at the answer check if
                            // the mark is still in the payload the body receives.
                            if (o && o->contains(commands::unasked_call_key)) return json::Value("saw the mark");
                            auto path = in.args.required_string("projectPath");
                            if (!path) return std::unexpected(path.error());
                            return std::unexpected(
                                commands::CommandError::unrecoverable_message("failed for " + *path));
                          })
                  .has_value());
  const auto args = [](std::optional<json::Value> mark) {
    json::Object o;
    o.insert("projectPath", json::Value("/p"));
    // Without a value the key is left out altogether, which is a different case from a mark set to
    // false.
    if (mark) o.insert("__unasked", *mark);
    return json::Value(std::move(o));
  };
  struct Case {
    const char* what;
    json::Value args;
    // What the log record should say about a toast: false holds it back, while an empty value
    // gives no instruction. Only a mark that is exactly true leads to false.
    std::optional<bool> gui_toast;
  };
  const Case cases[] = {
      {"asked", args(std::nullopt), std::nullopt},
      {"unasked", args(json::Value(true)), false},
      {"marked false", args(json::Value(false)), std::nullopt},
      {"a mark that is no boolean", args(json::Value("yes")), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new sink for each case, so the count of one below covers this call alone.
    support::log::CaptureSink log;
    auto answer = call("project_details", c.args);
    EXPECT_EQ(answer.json, R"({"type":"Unrecoverable","message":"failed for /p"})");
    auto records = log.records();
    // Must hold before the first record is read, hence an assertion that ends the test.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, support::log::Level::Error);
    EXPECT_EQ(records[0].gui_toast, c.gui_toast);
  }
  // The mark ends with the call: an error made afterwards on the same thread is toasted again.
  support::log::CaptureSink log;
  (void)commands::CommandError::unrecoverable_message("later");
  // Merely creating the error wrote a record, although no call was made and the result was thrown
  // away. Logging happens when the error is made, not when it is answered.
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0].gui_toast, std::nullopt);
}

TEST_F(DispatcherTest, CallingThreadCommandsAnswerBeforeInvokeReturns) {
  // The recent entries are shared by the whole process, so records left by other tests would
  // otherwise appear in the answer.
  orvandel::logging::clear_recent_log_entries();
  auto call = fake.call("util_get_log_entries", json::Object{});
  // Looks for the answer without waiting. Using wait here would also pass for a command that
  // answers later from the pool, and so prove nothing.
  auto answer = call.answer_if_any();
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->json, "[]");
}

TEST_F(DispatcherTest, TaskCommandsAllAnswer) {
  ASSERT_TRUE(dispatcher
                  .define("environment_projects",
                          [](Invocation& in) -> CommandResult {
                            auto n = in.args.required_u64("n");
                            if (!n) return std::unexpected(n.error());
                            return json::Value(*n * 2);
                          })
                  .has_value());
  std::vector<shell::FakeCall> calls;
  // All twenty calls are sent before any is waited for, so they compete for a pool of at most four
  // threads.
  for (int i = 0; i < 20; ++i) calls.push_back(fake.call("environment_projects", object_of("n", json::Value(i))));
  for (int i = 0; i < 20; ++i) {
    // Each call must get its own result and not a neighbour's: the call with n = 7 expects 14.
    EXPECT_EQ(calls[i].wait().value(), json::Value(i * 2));
    // Guards against a call being answered twice, which waiting alone would not reveal.
    EXPECT_EQ(calls[i].answer_count(), 1);
  }
}

TEST_F(DispatcherTest, CallerWithoutTheTokenIsRefused) {
  ASSERT_TRUE(dispatcher.define("plugin_storage_get", [](Invocation&) -> CommandResult { return json::Value("data"); }).has_value());
  ASSERT_TRUE(dispatcher.define("util_get_version", [](Invocation&) -> CommandResult { return json::Value("1.2.3"); }).has_value());

  // The command has a working body, as the last call of this test shows, so the refusal comes from
  // the missing token alone.
  auto anonymous = fake.call_with_token("util_get_version", json::Object{}, std::nullopt).wait();
  EXPECT_FALSE(anonymous.ok);
  EXPECT_EQ(anonymous.value(),
            json::Value("command util_get_version refused: the calling document presented no valid caller token"));
  auto forged = fake.call_with_token("util_get_version", json::Object{}, "0123456789abcdef").wait();
  EXPECT_FALSE(forged.ok);

  // Grants a document one command and yields the token that it must present with its calls.
  const std::string plugin = fake.app()->grant_document(shell::PermissionSet{{"plugin_storage_get"}});
  EXPECT_EQ(fake.call_with_token("plugin_storage_get", json::Object{}, plugin).wait().value(), json::Value("data"));
  // The token is valid but does not cover this command, so the text speaks of permission and
  // differs from the one for a missing token.
  auto outside = fake.call_with_token("util_get_version", json::Object{}, plugin).wait();
  EXPECT_FALSE(outside.ok);
  EXPECT_EQ(outside.value(), json::Value("command util_get_version is not permitted for the calling document"));

  auto own_page = call("util_get_version", json::Object{});
  EXPECT_TRUE(own_page.ok);
  EXPECT_EQ(own_page.value(), json::Value("1.2.3"));
}

// The name comes from the caller, so the log shows it quoted, with control characters and invalid
// bytes escaped and its length limited. A line break in a name therefore cannot start a new log
// line.
TEST_F(DispatcherTest, RefusalRecordsShowTheNameBoundedAndEscaped) {
  const std::string x63(63, 'x');
  const std::string x64(64, 'x');
  // The limit of 64 applies to the escaped text, while the number in brackets is the name's own
  // length in bytes. 64 plain characters just fit. With 63 and a line break the name is also 64
  // bytes, but the escape takes two characters and would reach 65, so the cut falls before it.
  const std::pair<std::string, std::string> cases[] = {
      {"util_get_version", "\"util_get_version\""},
      {"a\nINFO orvandel forged line\r", "\"a\\nINFO orvandel forged line\\r\""},
      {"\x1b[31mred\x7f\xff", "\"\\u{1b}[31mred\\u{7f}\\xFF\""},
      {x64, "\"" + x64 + "\""},
      {std::string(5'000'000, 'x'), "\"" + x64 + "\"... (5000000 bytes)"},
      // Cut before a character that does not fit whole, or whose escape does not.
      {x63 + "\xc3\xa9", "\"" + x63 + "\"... (65 bytes)"},
      {x63 + "\n", "\"" + x63 + "\"... (64 bytes)"},
  };
  for (const auto& [name, shown] : cases) {
    // The trace shows at most 80 bytes, or a failure would print a name of five million
    // characters.
    SCOPED_TRACE(testing::PrintToString(name.substr(0, 80)));
    support::log::CaptureSink log;
    // Most of these names are not in the table, yet they give the same warning as a known one, so
    // a missing token is reported whether or not the command exists.
    auto answer = fake.call_with_token(name, json::Object{}, std::nullopt).wait();
    EXPECT_FALSE(answer.ok);
    const auto warnings = log.messages(support::log::Level::Warn);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "refused command " + shown + " from a document without a valid token");
  }
}

// The interface reports a toast it has shown, and this command writes it to the log. "success" has
// no log level of its own and is recorded as Info.
TEST_F(DispatcherTest, LogToastWritesBackOnTheToastTarget) {
  support::log::CaptureSink log;
  for (const auto& [level, expected] : std::vector<std::pair<std::string, support::log::Level>>{
           {"error", support::log::Level::Error}, {"warn", support::log::Level::Warn}, {"info", support::log::Level::Info},
           {"success", support::log::Level::Info}}) {
    // One sink serves the whole loop, so earlier records must go for the count of one to hold on
    // each pass.
    log.clear();
    json::Object args;
    args.insert("level", json::Value(level));
    args.insert("message", json::Value("shown"));
    auto answer = call("util_log_toast", json::Value(std::move(args)));
    EXPECT_EQ(answer.json, "null");
    auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, expected);
    // The separate target lets these records be told apart from those the program logs itself.
    EXPECT_EQ(records[0].target, "orvandel::toast");
    EXPECT_EQ(records[0].gui_toast, std::nullopt);
  }
}

}  // namespace
