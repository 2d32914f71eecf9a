// Base64: the RFC 4648 vectors both ways, every byte value round-tripping,
// and the texts each decoding mode refuses.

#include <gtest/gtest.h>

#include <string>

#include <support/text/base64.hpp>

namespace text_base64_test {

using support::text::base64_decode;
using support::text::base64_encode;
using support::text::Base64Error;
using support::text::Base64Fill;
using Kind = Base64Error::Kind;

TEST(Base64, Rfc4648VectorsBothWays) {
  // The lengths cover the three endings: one spare byte gives two fill characters, two give one,
  // and a multiple of three gives none.
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [bytes, text] : vectors) {
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode(text), bytes) << text;
    EXPECT_EQ(base64_decode(text, Base64Fill::Optional), bytes) << text;
    // Without its fill the text is still valid when fill is optional, and must give the same
    // bytes.
    std::string unfilled = text;
    while (unfilled.ends_with('=')) unfilled.pop_back();
    EXPECT_EQ(base64_decode(unfilled, Base64Fill::Optional), bytes) << unfilled;
  }
  // Every byte value, and the two characters beyond the letters and digits.
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(base64_decode(base64_encode(all)), all);
  // The bits 11111011 11111111 split into 62, 63 and, with two zero bits added, 60, which are '+',
  // '/' and '8'.
  EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
}

TEST(Base64, RefusesWhatNoBytesEncode) {
  struct Case {
    std::string text;
    Base64Fill fill;
    Base64Error error;
  };
  // The offset depends on the kind. A bad character gives its own place; a bad length gives the
  // length of the whole text, fill included; bad fill gives the place where the fill starts or
  // should start; leftover bits give the last character before the fill. "Zh==" fails because h is
  // 33, binary 100001: the byte takes the 6 bits of Z and the top 2 of h, and the low 4 must be
  // zero, as in g, 32. "Zm9vY" fails because its last character alone holds 6 bits, too few for a
  // byte.
  const Case cases[] = {
      {"Zm9v!A==", Base64Fill::Optional, {Kind::InvalidCharacter, 4}},
      {"Zm 9v", Base64Fill::Optional, {Kind::InvalidCharacter, 2}},
      {"Zm9v\n", Base64Fill::Optional, {Kind::InvalidCharacter, 4}},
      {"Zm9v-_8=", Base64Fill::Optional, {Kind::InvalidCharacter, 4}},  // the URL alphabet
      {"Zg==Zg==", Base64Fill::Optional, {Kind::InvalidCharacter, 2}},  // fill in the middle
      {"=Zm9", Base64Fill::Optional, {Kind::InvalidCharacter, 0}},
      {"Zm9vY", Base64Fill::Optional, {Kind::InvalidLength, 5}},
      {"Zm9vY===", Base64Fill::Optional, {Kind::InvalidLength, 8}},
      {"Zg=", Base64Fill::Optional, {Kind::InvalidFill, 2}},  // part of the fill
      {"Zg===", Base64Fill::Optional, {Kind::InvalidFill, 2}},
      {"Zm8==", Base64Fill::Optional, {Kind::InvalidFill, 3}},
      {"Zm9v=", Base64Fill::Optional, {Kind::InvalidFill, 4}},
      {"Zm9v====", Base64Fill::Optional, {Kind::InvalidFill, 4}},
      {"=", Base64Fill::Optional, {Kind::InvalidFill, 0}},
      {"Zg", Base64Fill::Required, {Kind::InvalidFill, 2}},
      {"Zm8", Base64Fill::Required, {Kind::InvalidFill, 3}},
      {"Zh==", Base64Fill::Optional, {Kind::LeftoverBits, 1}},
      {"Zm9=", Base64Fill::Optional, {Kind::LeftoverBits, 2}},
      {"Zh", Base64Fill::Optional, {Kind::LeftoverBits, 1}},
  };
  for (const Case& c : cases) {
    auto decoded = base64_decode(c.text, c.fill);
    ASSERT_FALSE(decoded.has_value()) << c.text;
    EXPECT_EQ(decoded.error(), c.error) << c.text << ": " << decoded.error().message();
  }
  EXPECT_EQ(base64_decode("Zm9v!").error().message(), "invalid Base64 character at offset 4");
}

}  // namespace text_base64_test
