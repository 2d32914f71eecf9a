/*
 * Drives the shell's app object through a fake backend: events, commands, windows, managed state,
 * URI schemes and exit. Handlers are registered on the app, the fake then plays the page or the
 * window system, and the test reads what was delivered, answered or recorded. Several rules recur:
 * illegal event names are refused, a reply or scheme response can be given once, and a first
 * registration or label is not replaced. Some handles and log sinks are global, so the tests that
 * set them also clear them.
 */
#include <orvandel/shell/app.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <orvandel/shell/app_handles.hpp>
#include <orvandel/shell/fake_backend.hpp>

namespace app_test {

namespace shell = orvandel::shell;
namespace json = support::json;

TEST(EventName, Rule) {
  struct Case {
    std::string_view name;
    bool valid;
  };
  // Letters and digits of any script pass, as do "-", "/", ":" and "_", and even the empty name.
  // Blanks, dots, "*", emoji and broken UTF-8 do not.
  const Case cases[] = {
      {"projects-updated", true},
      {"chan/1:progress", true},
      {"a_b", true},
      {"", true},
      {":cancel", true},
      {"プロジェクト", true},     // letters of another script
      {"\xd9\xa3x", true},        // ARABIC-INDIC DIGIT THREE
      {"\xe2\x85\xa0", true},     // ROMAN NUMERAL ONE (a letter number)
      {"has space", false},
      {"a.b", false},
      {"a*b", false},
      {"\xff", false},            // not UTF-8
      {"emoji\xf0\x9f\x98\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::is_valid_event_name(c.name), c.valid) << c.name;
}

TEST(Emit, ReachesEveryWebViewAndNativeListenerOnce) {
  shell::FakeShell fake;
  fake.open_window("main");
  fake.open_window("second");
  std::vector<shell::Event> heard;
  auto id = fake.app()->listen("projects-updated", [&](const shell::Event& e) { heard.push_back(e); });
  // Shares the vector with the first listener, so an event sent to the wrong name would show up as
  // a second entry in heard.
  fake.app()->listen("other", [&](const shell::Event& e) { heard.push_back(e); });

  ASSERT_TRUE(fake.app()->emit("projects-updated", json::Value(true)).has_value());
  for (const char* webview : {"main", "second"}) {
    auto events = fake.delivered(webview);
    ASSERT_EQ(events.size(), 1u) << webview;
    EXPECT_EQ(events[0].name, "projects-updated");
    EXPECT_EQ(events[0].payload_json, "true");
  }
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].payload_json, "true");

  // A refused name reaches nobody.
  auto refused = fake.app()->emit("bad name", json::Value(nullptr));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, shell::EmitError::Kind::IllegalEventName);
  EXPECT_EQ(fake.delivered("main").size(), 1u);

  // One failing web view: the others still get it, the failure is answered.
  fake.fail_deliveries("main", true);
  // "main" fails, yet "second" reaches two events and the native listener hears its second. An
  // error from emit therefore does not mean that nobody got the event, and sending it again would
  // repeat it for the others.
  auto partial = fake.app()->emit("projects-updated", json::Value(false));
  ASSERT_FALSE(partial.has_value());
  EXPECT_EQ(fake.delivered("second").size(), 2u);
  EXPECT_EQ(heard.size(), 2u);

  fake.app()->unlisten(id);
  fake.fail_deliveries("main", false);
  // Deliveries work again by now, so heard staying at 2 is due to unlisten alone.
  ASSERT_TRUE(fake.app()->emit("projects-updated", json::Value(1)).has_value());
  EXPECT_EQ(heard.size(), 2u);
}

TEST(Emit, EventsAndAnswersLeaveAsUtf8WithOtherBytesShownEscaped) {
  shell::FakeShell fake;
  fake.open_window("main");
  std::vector<shell::Event> heard;
  fake.app()->listen("log", [&](const shell::Event& e) { heard.push_back(e); });
  json::Object payload;
  // The byte FF can never occur in UTF-8. It leaves as the four visible characters \xFF, and JSON
  // then doubles the backslash in the payload text.
  payload.insert("message", json::Value("skipping /p/a\xff.txt"));
  ASSERT_TRUE(fake.app()->emit("log", json::Value(payload)).has_value());
  const auto events = fake.delivered("main");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload_json, R"({"message":"skipping /p/a\\xFF.txt"})");
  // Parsing the payload undoes only the JSON escape: the page sees one backslash followed by xFF,
  // not the raw byte.
  EXPECT_EQ(*events[0].payload().if_object()->find("message"), json::Value("skipping /p/a\\xFF.txt"));
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].payload_json, events[0].payload_json);

  fake.app()->set_command_handler([](shell::CallRecord call) {
    // C3 opens a two-byte sequence, but "(" cannot continue it. Only C3 is escaped and "(" is
    // kept, so a bad lead byte does not swallow the character after it.
    EXPECT_TRUE(call.reply.resolve(json::Value("\xc3(")));
    return true;
  });
  auto answer = fake.call("any", json::Object{}).wait();
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, R"("\\xC3(")");
}

TEST(Emit, PageEventsReachListenersOfTheirWindow) {
  shell::FakeShell fake;
  auto main = fake.open_window("main");
  fake.open_window("second");
  std::vector<std::string> heard;
  main.listen("c:cancel", [&](const shell::Event& e) { heard.push_back(e.window + " " + e.payload_json); });
  // The listener belongs to "main", so the same event name sent from "second" is dropped. The
  // payloads 1 and 2 tell the two apart: only "main 2" is heard.
  ASSERT_TRUE(fake.page_emit("second", "c:cancel", json::Value(1)).has_value());
  ASSERT_TRUE(fake.page_emit("main", "c:cancel", json::Value(2)).has_value());
  EXPECT_EQ(heard, std::vector<std::string>{"main 2"});
  EXPECT_EQ(fake.page_emit("gone", "c:cancel", json::Value()).error().kind, shell::EmitError::Kind::WebviewNotFound);
  EXPECT_EQ(fake.page_emit("main", "c cancel", json::Value()).error().kind, shell::EmitError::Kind::IllegalEventName);
  // A native emit of the same name is not taken for the page's.
  EXPECT_TRUE(fake.delivered("main").empty());
}

TEST(Setup, HookRunsOnce) {
  shell::FakeShell fake;
  int runs = 0;
  fake.app()->set_setup_hook([&](shell::App&) { ++runs; });
  // The return value tells whether this call ran the hook. A second setup answers false and leaves
  // the count at 1.
  EXPECT_TRUE(fake.app()->handle_setup());
  EXPECT_FALSE(fake.app()->handle_setup());
  EXPECT_EQ(runs, 1);
}

struct Settings {
  int value = 0;
};
struct Other {
  std::string text;
};

TEST(ManagedState, OneValuePerType) {
  shell::FakeShell fake;
  auto& state = fake.app()->state();
  EXPECT_EQ(fake.app()->try_state<Settings>(), nullptr);
  // Values are keyed by their type: try_state is null until one is registered, a second Settings
  // is refused, and Other goes in beside it.
  ASSERT_TRUE(state.manage(Settings{1}).has_value());
  EXPECT_FALSE(state.manage(Settings{2}).has_value());
  ASSERT_TRUE(state.manage(Other{"x"}).has_value());
  ASSERT_NE(fake.app()->try_state<Settings>(), nullptr);
  EXPECT_EQ(fake.app()->try_state<Settings>()->value, 1);  // the first registration stays
  EXPECT_EQ(fake.app()->try_state<Other>()->text, "x");
}

TEST(Bridge, CallIsAnsweredOnceAndUnknownNamesAreRejected) {
  shell::FakeShell fake;
  fake.open_window("main");
  fake.app()->set_command_handler([](shell::CallRecord call) {
    // Returning false says that the handler does not know the command, and the shell then rejects
    // the call itself. A handler that returns true has taken over the duty to answer.
    if (call.command != "known") return false;
    EXPECT_EQ(call.caller.kind, shell::Caller::Kind::MainPage);
    EXPECT_EQ(call.calling_window().label(), "main");
    EXPECT_TRUE(call.reply.resolve(json::Value("first")));
    // The first answer settles the call. A later one, even of the other kind, returns false and
    // changes nothing, so the page still gets "first".
    EXPECT_FALSE(call.reply.reject(json::Value("second")));
    return true;
  });
  auto known = fake.call("known", json::Object{});
  EXPECT_EQ(known.answer_count(), 1);
  EXPECT_TRUE(known.wait().ok);
  EXPECT_EQ(known.wait().json, "\"first\"");

  // Command names are compared with their case, so "Known" is not "known", and the rejection
  // repeats the name as it was sent.
  auto unknown = fake.call("Known", json::Object{});
  EXPECT_FALSE(unknown.wait().ok);
  EXPECT_EQ(unknown.wait().value(), json::Value("Command Known not found"));
}

TEST(Bridge, CallerComesFromTheTokenOnly) {
  shell::FakeShell fake;
  fake.open_window("main");
  std::vector<shell::Caller> callers;
  // Only collects the callers; every call is answered alike, whoever made it. A bad token thus
  // does not stop a call from reaching the handler, which has to look at caller.kind itself.
  fake.app()->set_command_handler([&](shell::CallRecord call) {
    callers.push_back(call.caller);
    call.reply.resolve(json::Value());
    return true;
  });
  const std::string granted = fake.app()->grant_document(shell::PermissionSet{{"plugin_storage_get"}});
  (void)fake.call_with_token("c", json::Object{}, granted);
  (void)fake.call_with_token("c", json::Object{}, std::nullopt);
  (void)fake.call_with_token("c", json::Object{}, "not-a-token");
  (void)fake.call_with_token("c", json::Object{}, fake.app()->main_page_token().substr(1));
  // The token that worked in the first call is used once more after this. Revoking takes effect
  // for the next call, so the fifth caller must be unauthenticated.
  fake.app()->revoke_document(granted);
  (void)fake.call_with_token("c", json::Object{}, granted);
  ASSERT_EQ(callers.size(), 5u);
  EXPECT_EQ(callers[0].kind, shell::Caller::Kind::Document);
  EXPECT_TRUE(callers[0].permissions->allows("plugin_storage_get"));
  EXPECT_FALSE(callers[0].permissions->allows("util_open"));
  // Entries 1 to 4 are no token, an unknown one, the main page's token without its first
  // character, and the revoked one. None of them falls back to the main page's rights.
  for (std::size_t i = 1; i < callers.size(); ++i) EXPECT_EQ(callers[i].kind, shell::Caller::Kind::Unauthenticated);
  EXPECT_NE(granted, fake.app()->main_page_token());
}

TEST(Windows, RecordedAndTheLastCloseEndsTheProgram) {
  shell::FakeShell fake;
  shell::WindowOptions options;
  options.label = "main";
  options.visible = false;
  options.decorations = false;
  options.min_inner_size = shell::Size{1100, 650};
  auto window = fake.app()->create_window(options);
  ASSERT_TRUE(window.has_value());
  EXPECT_FALSE(fake.app()->create_window(options).has_value());  // labels are unique
  // The refused duplicate must not be recorded as a created window either.
  ASSERT_EQ(fake.created_windows().size(), 1u);
  EXPECT_EQ(fake.created_windows()[0].min_inner_size, (shell::Size{1100, 650}));
  EXPECT_FALSE(fake.window_state("main").visible);
  ASSERT_TRUE(window->apply(shell::WindowOp::Show).has_value());
  EXPECT_TRUE(window->state()->visible);

  std::vector<std::string> seen;
  // One callback gets every kind of window event and picks by variant; kinds it does not test for
  // are ignored.
  window->on_window_event([&](const shell::WindowEvent& e) {
    if (auto* r = std::get_if<shell::WindowEvent::Resized>(&e.event)) seen.push_back(fmt::format("{}x{}", r->size.width, r->size.height));
    if (std::holds_alternative<shell::WindowEvent::Destroyed>(e.event)) seen.push_back("destroyed");
  });
  fake.window_event("main", {shell::WindowEvent::Resized{{1200, 700}}});
  // A resize leaves the program running. The exit code is set to 0 only once the last window is
  // destroyed.
  EXPECT_EQ(fake.exit_code(), std::nullopt);
  fake.window_event("main", {shell::WindowEvent::Destroyed{}});
  EXPECT_EQ(seen, (std::vector<std::string>{"1200x700", "destroyed"}));
  EXPECT_EQ(fake.exit_code(), 0);
  // The handle can outlive its window. An operation on it then returns an error.
  EXPECT_FALSE(window->apply(shell::WindowOp::Focus).has_value());
}

TEST(Schemes, HandlerAnswersOnce) {
  shell::FakeShell fake;
  // The request's URI is sent back as the body, which shows below that the handler gets it whole,
  // scheme and host included. The second respond returns false and the 404 does not replace the
  // first answer.
  fake.app()->register_uri_scheme("velmoth", [](shell::App&, shell::SchemeRequest request, shell::SchemeResponder r) {
    EXPECT_TRUE(r.respond(shell::SchemeResponse{200, {{"content-type", "text/plain"}}, request.uri}));
    EXPECT_FALSE(r.respond(shell::SchemeResponse{404, {}, "again"}));
  });
  auto response = fake.request(shell::SchemeRequest{"velmoth", "GET", "velmoth://localhost/x", {}, {}});
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "velmoth://localhost/x");
  // A scheme that nobody registered gives no response at all, rather than one with an error
  // status.
  EXPECT_FALSE(fake.request(shell::SchemeRequest{"other", "GET", "other://x", {}, {}}).has_value());
}

TEST(AppHandles, FilledTogether) {
  shell::FakeShell fake;
  // Holds only if no earlier test in this process left a handle filled.
  EXPECT_EQ(orvandel::logging::app_handle().load(), nullptr);
  shell::store_app_handles(fake.app());
  EXPECT_EQ(orvandel::deep_link_support::app_handle().load(), fake.app());
  EXPECT_EQ(orvandel::logging::app_handle().load(), fake.app());
  EXPECT_EQ(orvandel::commands::project_logs::app_handle().load(), fake.app());
  // The handles are global and outlive this test, while the app goes away with fake. Without the
  // resets later code would find a handle to an app that is gone.
  orvandel::deep_link_support::app_handle().reset();
  orvandel::logging::app_handle().reset();
  orvandel::commands::project_logs::app_handle().reset();
}

}  // namespace

#include <support/log/log.hpp>

namespace app_test {

TEST(Exit, FlushesTheLogBeforeEnding) {
  std::vector<std::string> order;
  // The second member is the flush callback, and it notes when it ran. It holds order by
  // reference, so the sink has to be removed before order goes out of scope.
  const auto sink = support::log::add_sink(support::log::Sink{{}, [&] { order.push_back("flush"); }});
  orvandel::shell::FakeShell fake;
  fake.app()->exit(3);
  // The fake's exit returns instead of ending the process, so this entry is added after it. A
  // flush that came later would be listed second or not at all, and a missing exit code would show
  // as -1.
  order.push_back(fmt::format("exit {}", fake.exit_code().value_or(-1)));
  support::log::remove_sink(sink);
  EXPECT_EQ(order, (std::vector<std::string>{"flush", "exit 3"}));
}

}  // namespace
