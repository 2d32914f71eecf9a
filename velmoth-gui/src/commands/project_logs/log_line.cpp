/*
 * Turns one log entry into a line of JSON and back. Reading goes over the text twice, because
 * `lineType` decides which members to expect and may stand anywhere in the object: `read_tag`
 * settles the variant and checks the line as a whole, then `read_activity` or `read_note` starts
 * again at the first byte with its own field table. Writing uses one fixed member order and
 * repairs texts that are not UTF-8. New lines get their id and time from the two helpers at the
 * end.
 */
#include <orvandel/commands/project_logs/log_line.hpp>

#include <chrono>
#include <utility>

#include <fmt/format.h>

#include <support/json/writer.hpp>
#include <support/text/utf8.hpp>
#include <support/url/percent_encoding.hpp>
#include <velmoth_vpm/environment/user_repositories.hpp>

namespace orvandel::commands::project_logs {

namespace json = support::json;

namespace {

// Texts go out as UTF-8 whatever they hold: a line that is not UTF-8 would
// end every later reading of its log.
void write_text(json::Writer& w, std::string_view key, std::string_view text) {
  w.key(key);
  if (support::text::is_valid_utf8(text)) {
    w.string(text);
  } else {
    // The repair is one-way: a text that needed it reads back different from the one in memory.
    w.string(support::url::utf8_lossy(text));
  }
}

enum class Tag { Activity, Note };

// The first pass over a line: the whole object's syntax, what follows it,
// and its one `lineType`. The members are read in the second pass, once the
// variant is known.
json::Result<Tag> read_tag(std::string_view text) {
  json::Reader r(text);
  auto peeked = r.peek();
  if (!peeked) return std::unexpected(std::move(peeked).error());
  // An array, a string or a number is refused here, before any member is looked for.
  if (*peeked != json::Peek::Object) return std::unexpected(r.invalid_type("internally tagged enum LogLine"));
  if (auto s = r.begin_object(); !s) return std::unexpected(std::move(s).error());
  std::optional<Tag> tag;
  for (;;) {
    auto key = r.next_key();
    if (!key) return std::unexpected(std::move(key).error());
    if (!*key) break;
    const bool is_tag = **key == "lineType";
    if (auto s = r.read_colon(); !s) return std::unexpected(std::move(s).error());
    if (!is_tag) {
      if (auto s = r.skip_value(); !s) return std::unexpected(std::move(s).error());
      continue;
    }
    // Checked before the second value is read, so a repeated `lineType` is refused even when both
    // say the same.
    if (tag) return std::unexpected(r.custom("duplicate field `lineType`"));
    auto value = r.read_string("variant identifier");
    if (!value) return std::unexpected(std::move(value).error());
    if (*value == "activity") {
      tag = Tag::Activity;
    } else if (*value == "note") {
      tag = Tag::Note;
    } else {
      return std::unexpected(r.custom(fmt::format("unknown variant `{}`, expected `activity` or `note`", *value)));
    }
  }
  if (auto s = r.end_object(); !s) return std::unexpected(std::move(s).error());
  // The one check for text after the object; the second pass does not repeat it. Two objects on
  // one line, as in `{...}{...}`, are refused here.
  if (auto s = r.end(); !s) return std::unexpected(std::move(s).error());
  // Reported last, so a line that is also malformed gives its syntax error instead.
  if (!tag) return std::unexpected(r.custom("missing field `lineType`"));
  return *tag;
}

// Copies the text into the member, so the entry does not depend on the reader or the line
// afterwards. On failure `out` keeps its old value.
json::Status read_into(json::Reader& r, std::string& out) {
  auto text = r.read_string();
  if (!text) return std::unexpected(std::move(text).error());
  out.assign(*text);
  return {};
}

json::Status read_into(json::Reader& r, std::int64_t& out) {
  auto n = r.read_i64();
  if (!n) return std::unexpected(std::move(n).error());
  out = *n;
  return {};
}

// `lineType` is not among the fields: its one occurrence was checked in the
// first pass, and here it is passed over like any other name.
constexpr json::FieldSpec kActivityFields[] = {
    {"id", true}, {"at", true}, {"source", true}, {"kind", true}, {"message", true}, {"path"},
};
// A name's position in the field table is the number the switch in `read_activity` receives: `id`
// is 0, `message` is 4, and `path`, 5, falls to the default case. Table and switch must change
// together, or values land in the wrong members.
constexpr json::RecordShape kActivityShape{.name = "Activity", .fields = kActivityFields, .accept_array = false};

constexpr json::FieldSpec kNoteFields[] = {{"id", true}, {"at", true}, {"text", true}};
// The same pairing holds for `read_note`, where `text`, at position 2, is the default case.
constexpr json::RecordShape kNoteShape{.name = "Note", .fields = kNoteFields, .accept_array = false};

json::Result<LogLine::Activity> read_activity(json::Reader& r) {
  LogLine::Activity a;
  json::Status s = json::read_record(r, kActivityShape, [&](json::Reader& r, std::size_t field) -> json::Status {
    switch (field) {
      case 0: return read_into(r, a.id);
      case 1: return read_into(r, a.at);
      case 2: return read_into(r, a.source);
      case 3: return read_into(r, a.kind);
      case 4: return read_into(r, a.message);
      default: {
        auto path = json::read_optional(r, [](json::Reader& r) -> json::Result<std::string> {
          auto text = r.read_string();
          if (!text) return std::unexpected(std::move(text).error());
          return std::string(*text);
        });
        if (!path) return std::unexpected(std::move(path).error());
        // A null leaves `path` without a value, which `serialize` writes as null again.
        a.path = std::move(*path);
        return {};
      }
    }
  });
  if (!s) return std::unexpected(std::move(s).error());
  return a;
}

json::Result<LogLine::Note> read_note(json::Reader& r) {
  LogLine::Note n;
  json::Status s = json::read_record(r, kNoteShape, [&](json::Reader& r, std::size_t field) -> json::Status {
    switch (field) {
      case 0: return read_into(r, n.id);
      case 1: return read_into(r, n.at);
      default: return read_into(r, n.text);
    }
  });
  if (!s) return std::unexpected(std::move(s).error());
  return n;
}

}  // namespace

std::string LogLine::serialize() const {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  if (const Activity* a = if_activity()) {
    w.key("lineType").string("activity");
    write_text(w, "id", a->id);
    w.key("at").i64(a->at);
    write_text(w, "source", a->source);
    write_text(w, "kind", a->kind);
    write_text(w, "message", a->message);
    if (a->path) {
      write_text(w, "path", *a->path);
    } else {
      w.key("path").null();
    }
  } else {
    // The variant has two alternatives and the activity was ruled out above, so this is a note. A
    // third alternative would need its own branch, as `std::get` throws on a mismatch.
    const Note& n = std::get<Note>(line);
    w.key("lineType").string("note");
    write_text(w, "id", n.id);
    w.key("at").i64(n.at);
    write_text(w, "text", n.text);
  }
  w.end_object();
  return out;
}

json::Result<LogLine> LogLine::deserialize(std::string_view text) {
  auto tag = read_tag(text);
  if (!tag) return std::unexpected(std::move(tag).error());
  // A fresh reader on the same text: the one in `read_tag` has already run to the end of the line.
  json::Reader r(text);
  if (*tag == Tag::Activity) {
    auto a = read_activity(r);
    if (!a) return std::unexpected(std::move(a).error());
    return LogLine{std::move(*a)};
  }
  auto n = read_note(r);
  if (!n) return std::unexpected(std::move(n).error());
  return LogLine{std::move(*n)};
}

std::string new_line_id() {
  std::string id = velmoth_vpm::environment::new_uuid_v4();
  // The usual 36 characters lose their 4 hyphens, which leaves 32.
  std::erase(id, '-');
  return id;
}

std::int64_t now_millis() {
  using namespace std::chrono;
  // The cast cuts toward zero: 1500.9 milliseconds become 1500.
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace orvandel::commands::project_logs
