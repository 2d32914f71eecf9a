/*
 * Turns a plugin folder's manifest file into a checked record, and that record into JSON. Parsing
 * is driven by field tables whose positions are the case numbers of the switches that fill the
 * record. Once the JSON has been read completely, read_manifest checks the values against the
 * fixed name lists and the files on disk, and the first failure's message is the answer. Callers
 * therefore get either a record that passed everything or a single text, never a half-checked
 * manifest.
 */
#include <orvandel/commands/plugins/manifest.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include <platform/path/path.hpp>
#include <support/json/reader.hpp>
#include <support/text/white_space.hpp>

#include <orvandel/commands/themes/manifest.hpp>
#include <orvandel/plugins/ids.hpp>

namespace orvandel::commands::plugins {

namespace fs = std::filesystem;
namespace json = support::json;
namespace ppath = platform::path;
using orvandel::records::PluginCommand;
using orvandel::records::PluginPage;

namespace {

// The position in this table is the field number that read_manifest_field receives: "id" is 0,
// "icon" 5 and "events" 11. Moving or inserting an entry means renumbering the cases there.
constexpr json::FieldSpec manifest_fields[] = {
    {"id", true},    {"name", true}, {"version", true}, {"author"}, {"description"}, {"icon"},
    {"permissions"}, {"network"},    {"background"},    {"pages"},  {"commands"},    {"events"},
};
constexpr json::RecordShape manifest_shape{.name = "PluginManifest", .fields = manifest_fields, .accept_array = false};

// The numbers used in read_page follow this order, from "id" as 0 to "accent" as 5, which is its
// default case.
constexpr json::FieldSpec page_fields[] = {{"id", true}, {"title", true}, {"entry", true},
                                           {"location"}, {"icon"},        {"accent"}};
constexpr json::RecordShape page_shape{.name = "PluginPage", .fields = page_fields, .accept_array = false};

// "menus" is number 2 and is handled by the default case in read_command.
constexpr json::FieldSpec command_fields[] = {{"id", true}, {"title", true}, {"menus"}};
constexpr json::RecordShape command_shape{.name = "PluginCommand", .fields = command_fields, .accept_array = false};

// Copies the text into the record, so the record doesn't depend on the reader after parsing. On a
// failure out keeps its former value.
json::Status read_text(json::Reader& r, std::string& out) {
  auto text = r.read_string();
  if (!text) return std::unexpected(std::move(text).error());
  out = std::string(*text);
  return {};
}

json::Status read_optional_text(json::Reader& r, std::optional<std::string>& out) {
  auto text = json::read_optional(r, [](json::Reader& r) -> json::Result<std::string> {
    auto s = r.read_string();
    if (!s) return std::unexpected(std::move(s).error());
    return std::string(*s);
  });
  if (!text) return std::unexpected(std::move(text).error());
  out = std::move(*text);
  return {};
}

json::Status read_texts(json::Reader& r, std::vector<std::string>& out) {
  auto texts = json::read_string_list(r);
  if (!texts) return std::unexpected(std::move(texts).error());
  out = std::move(*texts);
  return {};
}

// The location is preset before the record is read: a page without that key keeps "sidebar", and
// one with it overwrites the preset. Whether the given text is a known location is checked later,
// in read_manifest.
json::Status read_page(json::Reader& r, PluginPage& page) {
  page.location = "sidebar";
  return json::read_record(r, page_shape, [&](json::Reader& r, std::size_t field) -> json::Status {
    switch (field) {
      case 0: return read_text(r, page.id);
      case 1: return read_text(r, page.title);
      case 2: return read_text(r, page.entry);
      case 3: return read_text(r, page.location);
      case 4: return read_optional_text(r, page.icon);
      default: return read_optional_text(r, page.accent);
    }
  });
}

// Without a "menus" key the list stays empty, which read_manifest accepts.
json::Status read_command(json::Reader& r, PluginCommand& command) {
  return json::read_record(r, command_shape, [&](json::Reader& r, std::size_t field) -> json::Status {
    switch (field) {
      case 0: return read_text(r, command.id);
      case 1: return read_text(r, command.title);
      default: return read_texts(r, command.menus);
    }
  });
}

// Fills one member of the record for each field number. The default case stands for number 11,
// "events"; a field appended to the table needs its own case, or its value would be read into the
// events.
json::Status read_manifest_field(json::Reader& r, std::size_t field, PluginManifest& m) {
  switch (field) {
    case 0: return read_text(r, m.id);
    case 1: return read_text(r, m.name);
    case 2: return read_text(r, m.version);
    case 3: return read_optional_text(r, m.author);
    case 4: return read_optional_text(r, m.description);
    case 5: return read_optional_text(r, m.icon);
    case 6: return read_texts(r, m.permissions);
    case 7: return read_texts(r, m.network);
    case 8: return read_optional_text(r, m.background);
    case 9:
      return json::read_seq(r, [&](json::Reader& r, std::size_t) -> json::Status {
        // A new page for each element, so no icon or accent carries over from the page before. It
        // joins the list once it has been read in full.
        PluginPage page;
        if (json::Status s = read_page(r, page); !s) return s;
        m.pages.push_back(std::move(page));
        return {};
      });
    case 10:
      return json::read_seq(r, [&](json::Reader& r, std::size_t) -> json::Status {
        PluginCommand command;
        if (json::Status s = read_command(r, command); !s) return s;
        m.commands.push_back(std::move(command));
        return {};
      });
    default: return read_texts(r, m.events);
  }
}

// Compares exactly, with letter case: "Storage" doesn't match "storage".
template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view text) {
  return std::find(names.begin(), names.end(), text) != names.end();
}

// An absent text becomes null, so its key is still present in the object.
json::Value manifest_optional_text(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value();
}

json::Value manifest_text_list(const std::vector<std::string>& texts) {
  json::Array out;
  out.reserve(texts.size());
  for (const std::string& text : texts) out.push_back(json::Value(text));
  return json::Value(std::move(out));
}

std::string bad_file_path(std::string_view path) { return fmt::format("bad file path \"{}\"", path); }

}  // namespace

json::Value PluginManifest::serialize() const {
  json::Object o;
  o.insert("id", json::Value(id));
  o.insert("name", json::Value(name));
  o.insert("version", json::Value(version));
  o.insert("author", manifest_optional_text(author));
  o.insert("description", manifest_optional_text(description));
  o.insert("icon", manifest_optional_text(icon));
  o.insert("permissions", manifest_text_list(permissions));
  o.insert("network", manifest_text_list(network));
  o.insert("background", manifest_optional_text(background));
  o.insert("pages", orvandel::records::list_json(pages));
  o.insert("commands", orvandel::records::list_json(commands));
  o.insert("events", manifest_text_list(events));
  return json::Value(std::move(o));
}

// Works in two passes: first the text alone is judged, then the disk. Windows splitting takes both
// slashes as separators, so "ui\index.html" and "ui/index.html" name the same file, and a drive
// prefix, a leading separator or ".." is not a plain name and is refused before any file is looked
// at.
std::optional<std::string> check_file_reference(const fs::path& folder, std::string_view path) {
  if (path.empty()) return bad_file_path(path);
  const std::vector<ppath::Component> components = ppath::components(path, ppath::Style::Windows);
  // Without this a text that yields no component would skip both loops and pass.
  if (components.empty()) return bad_file_path(path);
  for (const ppath::Component& c : components) {
    // A name holding a NUL would be cut short by the system: no plain name.
    if (c.kind != ppath::ComponentKind::Normal || c.text.find('\0') != std::string_view::npos) {
      return bad_file_path(path);
    }
  }
  // Every step looked at without following links: the folders on the way
  // must be real folders and the last a regular file, so nothing outside the
  // plugin folder is reached.
  fs::path file = folder;
  for (std::size_t i = 0; i < components.size(); ++i) {
    file /= fs::path(std::string(components[i].text));
    struct stat st {};
    // For "ui/index.html" the step with i = 0 must find a real folder "ui", and the step with i =
    // 1, where i + 1 equals 2, a regular file.
    const bool last = i + 1 == components.size();
    // lstat reports a link as a link, which is neither a folder nor a regular file, so links fail
    // at any step. A name that can't be looked up gets the same "is missing" message.
    if (::lstat(file.c_str(), &st) != 0 || (last ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode))) {
      return fmt::format("file \"{}\" is missing", path);
    }
  }
  return std::nullopt;
}

std::expected<PluginManifest, std::string> read_manifest(const fs::path& folder) {
  // The size limit goes along with the read. An unreadable file ends here, before any parsing.
  auto text = orvandel::commands::themes::read_text_file(folder / manifest_file_name, largest_manifest_file);
  if (!text) return std::unexpected(fmt::format("can't read {}: {}", manifest_file_name, text.error()));

  PluginManifest m;
  {
    json::Reader r(*text);
    json::Status s = json::read_record(
        r, manifest_shape, [&](json::Reader& r, std::size_t field) { return read_manifest_field(r, field, m); });
    // Asked only after the record itself was read, so an earlier parse error isn't overwritten. It
    // makes text left over after the closing brace an error.
    if (s) s = r.end();
    if (!s) return std::unexpected(fmt::format("bad {}: {}", manifest_file_name, s.error().to_string()));
  }

  // From here on the order of the checks decides which message a manifest with several mistakes
  // gets.
  if (!orvandel::plugins::is_valid_id(m.id)) {
    return std::unexpected(
        fmt::format("invalid plugin id \"{}\": use lowercase letters, digits, '.', '_' or '-'", m.id));
  }
  // A name made of white space alone counts as none. The name itself is kept untrimmed.
  if (support::text::trim_white_space(m.name).empty()) return std::unexpected(std::string("the plugin has no name"));
  for (const std::string& permission : m.permissions) {
    if (!is_one_of(permission_names, permission)) {
      return std::unexpected(fmt::format("unknown permission \"{}\"", permission));
    }
  }
  for (const std::string& event : m.events) {
    if (!is_one_of(event_names, event)) return std::unexpected(fmt::format("unknown event \"{}\"", event));
  }
  // The reverse is accepted: a manifest may ask for "network" and list no host, but then
  // plugin_fetch_refusal turns down each address.
  if (!m.network.empty() && std::find(m.permissions.begin(), m.permissions.end(), "network") == m.permissions.end()) {
    return std::unexpected(std::string(R"("network" hosts are listed but the "network" permission is not)"));
  }
  // These views point into the strings of m, so m must not be changed until the loop over them has
  // ended.
  std::vector<std::string_view> references;
  // Each page adds at most two references, its entry and its icon, and the plugin itself at most
  // two more. Three pages make 2 * 3 + 2 = 8.
  references.reserve(2 * m.pages.size() + 2);
  // The order of collection is the order of checking: page entries, background, plugin icon, then
  // page icons. If a page's entry and the plugin icon are both missing, the entry is the one
  // reported.
  for (const PluginPage& page : m.pages) references.emplace_back(page.entry);
  if (m.background) references.emplace_back(*m.background);
  if (m.icon) references.emplace_back(*m.icon);
  for (const PluginPage& page : m.pages) {
    if (page.icon) references.emplace_back(*page.icon);
  }
  for (const std::string_view reference : references) {
    if (auto fault = check_file_reference(folder, reference)) return std::unexpected(std::move(*fault));
  }
  // Runs after the file checks, so a missing file is reported ahead of an unknown location.
  for (const PluginPage& page : m.pages) {
    if (!is_one_of(page_locations, page.location)) {
      return std::unexpected(fmt::format("page \"{}\" has an unknown location", page.id));
    }
  }
  for (const PluginCommand& command : m.commands) {
    for (const std::string& menu : command.menus) {
      if (!is_one_of(command_menus, menu)) {
        return std::unexpected(fmt::format("command \"{}\" has an unknown menu \"{}\"", command.id, menu));
      }
    }
  }
  return m;
}

}  // namespace orvandel::commands::plugins
