#include <orvandel/commands/blender/launch.hpp>

#include <support/text/utf8.hpp>
#include <support/text/white_space.hpp>

namespace orvandel::commands::blender {

std::vector<std::string> split_launch_args(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  bool started = false;
  char quote = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto c = support::text::decode_utf8(text, pos);
    const std::size_t length = c.length == 0 ? 1 : c.length;
    const std::string_view bytes = text.substr(pos, length);
    pos += length;
    if (quote != 0) {
      if (c.valid && c.code == static_cast<char32_t>(quote)) {
        quote = 0;
      } else {
        current.append(bytes);
      }
    } else if (c.valid && support::text::is_white_space(c.code)) {
      if (started) out.push_back(std::move(current));
      current.clear();
      started = false;
    } else if (c.valid && (c.code == U'"' || c.code == U'\'')) {
      quote = static_cast<char>(c.code);
      started = true;
    } else {
      current.append(bytes);
      started = true;
    }
  }
  if (started) out.push_back(std::move(current));
  return out;
}

}  // namespace orvandel::commands::blender
