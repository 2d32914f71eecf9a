/*
 * Turns package manifests into the interface's package records in two ways: as JSON value trees
 * and straight as compact text. On the value path, gui_package_info builds one manifest's object,
 * gui_package hands it on to get its source, and gui_package_list gathers the results. On the text
 * path, GuiPackageListWriter writes the same keys in the same order through append_info_members
 * and reuses the source text between neighbouring packages. The two paths share no code for the
 * manifest's keys, so a key added, renamed or moved in one has to change in the other as well.
 */
#include <orvandel/records/package_info.hpp>

#include <charconv>
#include <variant>

#include <support/json/writer.hpp>

#include <orvandel/records/feature_records.hpp>
#include <orvandel/utils/json_object.hpp>

namespace orvandel::records {

namespace json = support::json;

namespace {

// A missing URL and one with another scheme, such as file, both come out as null, so the page
// can't tell the two apart.
json::Value web_url(const std::optional<support::url::Url>& url) {
  if (!url || (url->scheme() != "http" && url->scheme() != "https")) return json::Value();
  return json::Value(url->href());
}

json::Value texts(const std::vector<std::string>& items) {
  json::Array out;
  out.reserve(items.size());
  for (const auto& s : items) out.push_back(json::Value(s));
  return json::Value(std::move(out));
}

}  // namespace

// The order of the inserts is the order of the keys that append_info_members repeats by hand.
// Keywords are joined without removing duplicates: aliases [a] and keywords [a, b] give [a, a, b].
json::Object gui_package_info(const velmoth_vpm::version::PackageManifest& m) {
  json::Array keywords;
  keywords.reserve(m.velmoth.aliases.size() + m.keywords.size());
  for (const auto& a : m.velmoth.aliases) keywords.push_back(json::Value(a));
  for (const auto& k : m.keywords) keywords.push_back(json::Value(k));
  json::Array vpm_dependencies;
  vpm_dependencies.reserve(m.vpm_dependencies.size());
  for (const auto& [name, range] : m.vpm_dependencies) vpm_dependencies.push_back(json::Value(name));

  json::Object o;
  o.insert("name", json::Value(m.name));
  o.insert("display_name", utils::json_optional(m.display_name));
  o.insert("description", utils::json_optional(m.description));
  o.insert("keywords", json::Value(std::move(keywords)));
  o.insert("version", version_json(m.version));
  o.insert("unity", unity_json(m.unity));
  o.insert("changelog_url", web_url(m.changelog_url));
  o.insert("documentation_url", web_url(m.documentation_url));
  o.insert("url", web_url(m.url));
  o.insert("license", utils::json_optional(m.license));
  o.insert("dependencies", dependencies_json(m.dependencies));
  o.insert("vpm_dependencies", json::Value(std::move(vpm_dependencies)));
  o.insert("legacy_packages", texts(m.legacy_packages));
  o.insert("is_yanked", json::Value(m.is_yanked()));
  return o;
}

json::Value gui_package(const velmoth_vpm::version::PackageInfo& info) {
  return make_ui_package_record(info, gui_package_info(info.manifest()));
}

json::Value gui_package_list(const std::vector<velmoth_vpm::version::PackageInfo>& packages) {
  json::Array out;
  out.reserve(packages.size());
  for (const auto& p : packages) out.push_back(gui_package(p));
  return json::Value(std::move(out));
}

// ---- the text form ----

namespace {

using velmoth_vpm::version::PackageManifest;

// The longest 64-bit number has 20 digits, so the 24-byte buffer can't be too small and the error
// code of to_chars needs no check.
void append_u64(std::string& out, std::uint64_t v) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  out.append(buf, end);
}

void append_optional_text(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    json::write_string(out, *text);
  } else {
    out += "null";
  }
}

// As `web_url`.
void append_web_url(std::string& out, const std::optional<support::url::Url>& url) {
  if (!url || (url->scheme() != "http" && url->scheme() != "https")) {
    out += "null";
  } else {
    json::write_string(out, url->href());
  }
}

// Appends the texts of `items` to an array whose "[" is written; `first`
// tells whether nothing is in it yet.
template <class Items, class TextOf>
bool append_texts(std::string& out, const Items& items, bool first, TextOf&& text_of) {
  // The returned flag lets a second list go on in the same array. With one alias x and one keyword
  // y, the first call writes "x" and returns false, so the second puts a comma before "y". An
  // empty list returns the flag unchanged.
  for (const auto& item : items) {
    if (!first) out.push_back(',');
    first = false;
    json::write_string(out, text_of(item));
  }
  return first;
}

// The members of `gui_package_info(m)`, written after an opening "{" and
// without the closing "}".
void append_info_members(std::string& out, const PackageManifest& m) {
  auto same = [](const std::string& s) { return std::string_view(s); };
  out += "\"name\":";
  json::write_string(out, m.name);
  out += ",\"display_name\":";
  append_optional_text(out, m.display_name);
  out += ",\"description\":";
  append_optional_text(out, m.description);
  out += ",\"keywords\":[";
  // The inner call is an argument of the outer one, so it finishes first and the aliases land
  // before the keywords. When both are empty, nothing stands between the brackets.
  append_texts(out, m.keywords, append_texts(out, m.velmoth.aliases, true, same), same);
  // From here the version, and further down the unity pair and the dependencies, are spelled out
  // by hand. They have to keep the form that version_json, unity_json and dependencies_json give
  // on the value path.
  out += "],\"version\":{\"major\":";
  append_u64(out, m.version.major);
  out += ",\"minor\":";
  append_u64(out, m.version.minor);
  out += ",\"patch\":";
  append_u64(out, m.version.patch);
  out += ",\"pre\":";
  json::write_string(out, m.version.pre.as_str());
  out += ",\"build\":";
  json::write_string(out, m.version.build.as_str());
  out += "},\"unity\":";
  if (m.unity) {
    out.push_back('[');
    append_u64(out, m.unity->major);
    out.push_back(',');
    append_u64(out, m.unity->minor);
    out.push_back(']');
  } else {
    out += "null";
  }
  out += ",\"changelog_url\":";
  append_web_url(out, m.changelog_url);
  out += ",\"documentation_url\":";
  append_web_url(out, m.documentation_url);
  out += ",\"url\":";
  append_web_url(out, m.url);
  out += ",\"license\":";
  append_optional_text(out, m.license);
  out += ",\"dependencies\":[";
  bool first = true;
  for (const auto& [name, range] : m.dependencies) {
    out += first ? "{\"name\":" : ",{\"name\":";
    first = false;
    json::write_string(out, name);
    out += ",\"version\":";
    json::write_string(out, range.to_string());
    out.push_back('}');
  }
  out += "],\"vpm_dependencies\":[";
  append_texts(out, m.vpm_dependencies, true, [](const auto& entry) { return std::string_view(entry.first); });
  out += "],\"legacy_packages\":[";
  append_texts(out, m.legacy_packages, true, same);
  out += "],\"is_yanked\":";
  out += m.is_yanked() ? "true" : "false";
}

}  // namespace

// The estimate only sets capacity: a wrong count costs memory or regrowth but doesn't change the
// text. The 2 covers the array's brackets.
GuiPackageListWriter::GuiPackageListWriter(std::size_t expected) {
  // About what a record with a description and a few links takes.
  out_.reserve(2 + expected * 640);
  out_.push_back('[');
}

void GuiPackageListWriter::append(const velmoth_vpm::version::PackageInfo& info) {
  using Remote = velmoth_vpm::version::PackageInfo::Remote;
  const auto* remote = std::get_if<Remote>(&info.source);
  const void* source_of = remote ? static_cast<const void*>(remote->repository) : nullptr;
  // The held text is keyed by the repository's address, and null stands for a package that isn't
  // remote. Null is also the starting key, so the test for an empty text is what makes a first
  // local package build its source. Packages from A, A, B, A build the text three times. A
  // repository must keep its address and contents during the appends, or a held text would no
  // longer fit.
  if (source_.empty() || source_of != source_of_) {
    source_of_ = source_of;
    source_ = ",\"source\":";
    source_ += json::to_compact(PackageSource::of(info).to_json());
    // This brace closes the whole record, which append opens before the members, not the source
    // object.
    source_.push_back('}');
  }
  if (!empty_) out_.push_back(',');
  empty_ = false;
  out_.push_back('{');
  append_info_members(out_, info.manifest());
  out_ += source_;
}

// Closes the array and moves the buffer out, so nothing may be appended afterwards. Without any
// append the result is [].
std::string GuiPackageListWriter::finish() && {
  out_.push_back(']');
  return std::move(out_);
}

std::string gui_package_list_text(const std::vector<velmoth_vpm::version::PackageInfo>& packages) {
  GuiPackageListWriter writer(packages.size());
  for (const auto& p : packages) writer.append(p);
  return std::move(writer).finish();
}

}  // namespace orvandel::records
