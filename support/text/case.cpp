#include <support/text/case.hpp>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace support::text {

std::string to_lower(std::string_view text) {
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale has no language tailoring: the default conversion.
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace support::text
