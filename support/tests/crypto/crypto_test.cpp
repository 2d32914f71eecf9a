// Digests and SipHash-1-3 against known vectors, the strict Base64 decoder's
// refusals, and the integrity value prefixes.

#include <support/crypto/base64.hpp>
#include <support/crypto/digest.hpp>
#include <support/crypto/siphash13.hpp>
#include <support/crypto/sri.hpp>

#include <gtest/gtest.h>

#include <string>

#include <support/testing/temp_dir.hpp>

namespace support::crypto {
namespace crypto_test {

// Each vector is checked twice, once through `digest_of` and once through a `Digest` fed one byte
// at a time, so buffering between updates must not change the result. For the empty input the loop
// makes no update at all, and `finish` must still give the digest of nothing.
TEST(Digest, KnownVectorsWholeAndInPieces) {
  struct Case {
    DigestAlgorithm algorithm;
    const char* input;
    const char* hex;
  } cases[] = {
      {DigestAlgorithm::Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {DigestAlgorithm::Md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {DigestAlgorithm::Md5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {DigestAlgorithm::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {DigestAlgorithm::Sha384, "abc",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {DigestAlgorithm::Sha512, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80"
       "e2a9ac94fa54ca49f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(to_hex(digest_of(c.algorithm, c.input)), c.hex);
    // The digest is raw bytes, half as long as its hex text: 16 for MD5, whose hex has 32 digits.
    EXPECT_EQ(digest_of(c.algorithm, c.input).size(), digest_size(c.algorithm));
    Digest pieces(c.algorithm);
    const std::string_view text = c.input;
    for (std::size_t i = 0; i < text.size(); ++i) pieces.update(text.substr(i, 1));
    EXPECT_EQ(to_hex(pieces.finish()), c.hex);
  }
}

TEST(Digest, FileAcrossBlockBoundariesAndErrors) {
  testing::TempDir dir;
  // With the 65,536 passed below, this length is three full blocks (196,608 bytes) and a tail of
  // 3,395, so both full and partial reads count.
  std::string content(200'003, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 3);
  testing::write_file(dir / "f", content);
  auto whole = file_digest(DigestAlgorithm::Md5, dir / "f", 65'536);
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, digest_of(DigestAlgorithm::Md5, content));

  // A missing file must give an error that carries the kind and also names the path in its text.
  auto missing = file_digest(DigestAlgorithm::Md5, dir / "none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, error::ErrorKind::NotFound);
  EXPECT_NE(missing.error().to_string().find("none"), std::string::npos);

  // A callback that returns true ends the work with `Interrupted`, even though the file itself is
  // readable.
  auto stopped = file_digest(DigestAlgorithm::Md5, dir / "f", 65'536, [] { return true; });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, error::ErrorKind::Interrupted);
}

TEST(SipHash13, KnownVectors) {
  // Zero keys over a text and one 0xFF byte (a whole block and a tail).
  std::string path = "C:\\Blender";
  // Makes 11 bytes: one 8-byte word and three left over. The high byte would show a sign extension
  // in the tail.
  path.push_back(static_cast<char>(0xFF));
  EXPECT_EQ(siphash13(path), 0xa00d3e26dfde907bULL);
  // The empty message under the key 00 01 .. 0f.
  EXPECT_EQ(siphash13("", 0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL), 0xabac0158050fc4dcULL);
  // Both messages fill the last block with the same bytes, as the tail is padded with zeros; only
  // the length stored in its top byte differs. The explicit 2 keeps the NUL in the view.
  EXPECT_NE(siphash13("a"), siphash13(std::string_view("a\0", 2))) << "the length counts";
}

// Lengths 0 to 6 cover each remainder modulo 3 with and without a full group before it. The last
// case has bytes above 0x7F and produces "/", which the text cases do not.
TEST(Base64, EncodesAndDecodesEveryRemainder) {
  struct Case {
    const char* bytes;
    const char* text;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"},
               {"\xff\xfe\xfd", "//79"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base64_encode(c.bytes), c.text);
    EXPECT_EQ(base64_decode_strict(c.text), std::optional<std::string>(c.bytes));
  }
}

// Strict means one text per value. "Zh==" would give "f" just as "Zg==" does: "g" is 100000 and
// "h" is 100001, and the last four bits belong to no byte, so they must be zero.
TEST(Base64, RefusesEveryNonCanonicalText) {
  for (const char* text : {
           "Zg",        // padding missing
           "Zg=",       // padding short
           "Zh==",      // stray bits in the last character
           "Zm9=",      // stray bits with one "="
           "Zg==Zg==",  // padding inside
           "Z===",      // three "="
           "Zm9v\n",    // line break
           "Zm 9v",     // blank
           "-_-_",      // URL alphabet
           "Zm9v====",  // a block of padding
       }) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(base64_decode_strict(text));
  }
}

// `sri_algorithm` looks only at the lower-case prefix: "sha256-" with nothing after it and
// "sha384-x", which is not valid Base64, both name an algorithm. Checking the rest is left to
// `parse_sri`.
TEST(Sri, PrefixesAndDecoding) {
  EXPECT_EQ(sri_algorithm("md5-abc"), DigestAlgorithm::Md5);
  EXPECT_EQ(sri_algorithm("sha256-"), DigestAlgorithm::Sha256);
  EXPECT_EQ(sri_algorithm("sha384-x"), DigestAlgorithm::Sha384);
  EXPECT_EQ(sri_algorithm("sha512-x"), DigestAlgorithm::Sha512);
  EXPECT_FALSE(sri_algorithm("sha1-x"));
  EXPECT_FALSE(sri_algorithm("MD5-x"));
  EXPECT_FALSE(sri_algorithm(""));

  auto parsed = parse_sri("sha256-" + base64_encode(digest_of(DigestAlgorithm::Sha256, "abc")));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->algorithm, DigestAlgorithm::Sha256);
  // `decoded` holds the raw digest bytes, so it compares directly with `digest_of`, without hex.
  EXPECT_EQ(parsed->decoded, digest_of(DigestAlgorithm::Sha256, "abc"));
  // An empty value parses, so success does not promise that `decoded` has the algorithm's digest
  // size.
  EXPECT_EQ(parse_sri("md5-").value().decoded, "");
  EXPECT_EQ(parse_sri("md5-Zh==").error(), SriError::Malformed);
  // "AAAA" is valid Base64, so this refusal can only come from the prefix.
  EXPECT_EQ(parse_sri("crc32-AAAA").error(), SriError::UnknownAlgorithm);
}

}  // namespace crypto_test
}  // namespace support::crypto
