#include <orvandel/command_line/command_line.hpp>

#include <array>
#include <system_error>

#include <support/log/log.hpp>
#include <support/url/url.hpp>

#include <orvandel/deep_link_support/deep_link_support.hpp>

namespace orvandel::command_line {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 3> kTemplateSuffixes = {".orvandel-template", ".brackwell-template",
                                                               ".pellixtemplate"};

bool is_template_file_name(std::string_view text) {
  for (auto s : kTemplateSuffixes) {
    if (text.ends_with(s)) return true;
  }
  return false;
}

}  // namespace

std::string argument_list_text(const std::vector<std::string>& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    for (char c : deep_link_support::redacted_link(args[i])) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += "]";
  return out;
}

void process_command_line(const std::shared_ptr<shell::App>& app, const std::vector<std::string>& args,
                          const Spawn& spawn, const fs::path& base) {
  if (args.size() < 2) return;
  const std::string& first = args[1];
  if (args.size() == 2 && first.size() >= 6) {
    if (first.starts_with("zur://") || is_template_file_name(first)) {
      open_link_or_file(app, first, spawn, base);
      return;
    }
    support::log::error(command_line_target, "Unknown command: {}", deep_link_support::redacted_link(first));
    return;
  }
  if (first == "link") {
    if (args.size() == 2) {
      support::log::error(command_line_target, "link command requires a URL argument");
      return;
    }
    open_link_or_file(app, args[2], spawn, base);
    return;
  }
  support::log::error(command_line_target, "Unknown command: {}", deep_link_support::redacted_link(first));
}

void single_instance_callback(const std::shared_ptr<shell::App>& app, const std::vector<std::string>& args,
                              const std::string& cwd, const Spawn& spawn) {
  support::log::info(command_line_target, "single instance remote procedure, {}, {}", argument_list_text(args), cwd);
  if (auto window = app->get_window("main")) {
    if (auto r = window->apply(shell::WindowOp::Unminimize); !r) {
      support::log::error(command_line_target, "error while unminimize: {}", r.error().to_string());
    }
    if (auto r = window->apply(shell::WindowOp::Focus); !r) {
      support::log::error(command_line_target, "error while setting focus: {}", r.error().to_string());
    }
  }
  // File arguments are the later start's: relative ones are relative to where it ran.
  const fs::path base = fs::path(cwd).is_absolute() ? fs::path(cwd) : fs::path();
  process_command_line(app, args, spawn, base);
}

void open_link_or_file(const std::shared_ptr<shell::App>& app, std::string_view text, const Spawn& spawn,
                       const fs::path& base) {
  if (auto url = support::url::Url::parse(text); url && url->scheme() == "zur") {
    deep_link_support::handle_deep_link(*url);
    return;
  }
  fs::path path(text);
  if (!base.empty() && path.is_relative()) path = base / path;
  std::error_code ec;
  if (!text.empty() && fs::exists(path, ec) && !ec) {
    spawn([app, path] { deep_link_support::import_template_files(app, {path}); });
    return;
  }
  support::log::error(command_line_target, "Invalid deep link: {}", deep_link_support::redacted_link(text));
}

}  // namespace orvandel::command_line
