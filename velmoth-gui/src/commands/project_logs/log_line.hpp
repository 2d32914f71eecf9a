#pragma once
// One line of a project log: an activity line (something that happened to
// the project or Blender version) or a note the user keeps with it. A log
// file holds one compact JSON object per line, each ended by a line feed.
//
//   {"lineType":"activity","id":"…","at":1700000000000,"source":"auto","kind":"launch","message":"Launched Unity","path":null}
//   {"lineType":"note","id":"…","at":1700000000000,"text":"remember the lightmaps"}
//
// The writer's form is canonical: members in the order above, `path` always
// written (null when absent), `at` a plain decimal integer, texts with the
// JSON writer's escapes (controls as \b \t \n \f \r or \u00xx in lower-case
// hex, the solidus as it is). A line never spans two lines of the file.
//
// The reader is strict about what it knows and lenient about the rest:
// members in any order; `lineType` exactly once, "activity" or "note" (case
// counts); a known member at most once and of its type (texts are strings,
// `at` a JSON integer within the signed 64-bit range, `path` a string or
// null); members of other names, those of the other variant included, are
// passed over; only white space may follow the object.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <support/json/reader.hpp>

namespace orvandel::commands::project_logs {

struct LogLine {
  struct Activity {
    /// Names the line within its log; any text is read, the program makes
    /// them with `new_line_id`.
    std::string id;
    /// Milliseconds since the Unix epoch (UTC); negative values are valid.
    std::int64_t at = 0;
    /// "auto" for lines the program records, "manual" for typed ones; any
    /// other text is kept as read.
    std::string source;
    /// What happened; an open vocabulary that the interface picks icons by.
    std::string kind;
    std::string message;
    /// A file the line refers to (the archive of a backup line).
    std::optional<std::string> path;

    friend bool operator==(const Activity&, const Activity&) = default;
  };
  struct Note {
    std::string id;
    std::int64_t at = 0;
    /// As the user wrote it: any length, may be empty or hold line breaks.
    std::string text;

    friend bool operator==(const Note&, const Note&) = default;
  };

  std::variant<Activity, Note> line;

  [[nodiscard]] const Activity* if_activity() const { return std::get_if<Activity>(&line); }
  [[nodiscard]] const Note* if_note() const { return std::get_if<Note>(&line); }

  /// The text of the line, without its final line feed. Cannot fail: a text
  /// member that is not UTF-8 is written with each invalid sequence replaced
  /// by U+FFFD, so every line written reads back.
  [[nodiscard]] std::string serialize() const;
  /// Reads the text of one line (its line feed, and a carriage return before
  /// it, already removed). The error's text is for diagnostics only.
  [[nodiscard]] static support::json::Result<LogLine> deserialize(std::string_view text);

  friend bool operator==(const LogLine&, const LogLine&) = default;
};

/// A new line id: a random version-4 UUID as 32 lower-case hexadecimal
/// digits, no hyphens.
[[nodiscard]] std::string new_line_id();

/// The system clock in milliseconds since the Unix epoch, the part below one
/// millisecond dropped.
[[nodiscard]] std::int64_t now_millis();

}  // namespace orvandel::commands::project_logs
