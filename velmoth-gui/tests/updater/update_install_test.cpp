// Checking a downloaded release: the Base64 texts, the minisign files and
// their verification, the trusted comment, and the Windows installer's
// parameter text and temporary name.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <support/text/base64.hpp>

#include <orvandel/updater/install.hpp>
#include <orvandel/updater/minisign.hpp>
#include <orvandel/updater/windows_installer.hpp>

#include "../support/minisign_signer.hpp"

namespace update_install_test {

namespace updater = orvandel::updater;
using orvandel::testing::MinisignSigner;

TEST(UpdaterBase64Text, DecodesCanonicalTextAndWordsEachFailure) {
  struct Case {
    const char* text;
    const char* decoded;  // nullptr: fails with `error`
    const char* error;
  };
  const std::vector<Case> cases = {
      {"QUJD", "ABC", nullptr},
      {"QUI=", "AB", nullptr},
      {"", "", nullptr},
      {"QUJD*EVG", nullptr, "Invalid symbol 42, offset 4."},
      {"QUJD\nQUJD", nullptr, "Invalid symbol 10, offset 4."},
      {"QUJD ", nullptr, "Invalid symbol 32, offset 4."},
      {"QQ==QQ==", nullptr, "Invalid symbol 61, offset 2."},
      {"QUJDR", nullptr, "Invalid input length: 5"},
      {"QR==", nullptr, "Invalid last symbol 82, offset 1."},
      {"QUJ=", nullptr, "Invalid last symbol 74, offset 2."},
      {"QQ", nullptr, "Invalid padding"},
      {"QQ=", nullptr, "Invalid padding"},
      {"QUI==", nullptr, "Invalid padding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto decoded = updater::decode_base64_text(c.text);
    if (c.decoded) {
      ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
      EXPECT_EQ(*decoded, c.decoded);
    } else {
      ASSERT_FALSE(decoded.has_value());
      EXPECT_EQ(decoded.error().kind, updater::DecodeTextError::Kind::Base64);
      EXPECT_EQ(decoded.error().message, c.error);
    }
  }
  auto not_text = updater::decode_base64_text("/w==");
  ASSERT_FALSE(not_text.has_value());
  EXPECT_EQ(not_text.error().kind, updater::DecodeTextError::Kind::Utf8);
}

/// The signature file with its signature line's bytes changed by `change`.
std::string with_signature_line(const std::string& file, const std::function<void(std::string&)>& change) {
  const auto first = file.find('\n') + 1;
  const auto second = file.find('\n', first);
  auto bytes = support::text::base64_decode(file.substr(first, second - first));
  EXPECT_TRUE(bytes.has_value());
  std::string line = bytes.value_or(std::string());
  change(line);
  return file.substr(0, first) + support::text::base64_encode(line) + file.substr(second);
}

std::string replace_line(const std::string& file, std::size_t index, const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < file.size()) {
    const auto end = file.find('\n', at);
    lines.push_back(file.substr(at, end - at));
    at = end + 1;
  }
  lines.at(index) = text;
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

TEST(UpdaterMinisign, VerifiesBothModesAndNamesEachFault) {
  const MinisignSigner signer;
  const MinisignSigner other("otherkey");
  const std::string data = "the release archive's bytes";
  const std::string comment = "timestamp:1 version:1.3.0 platform:linux-x86_64";
  const std::string key = signer.public_key_text();
  const auto b64 = [](const std::string& file) { return support::text::base64_encode(file); };
  const std::string hashed = signer.signature_file(data, comment, true);
  const std::string legacy = signer.signature_file(data, comment, false);

  struct Case {
    const char* name;
    std::string signature;  // the manifest's Base64 text
    std::string key;
    std::optional<std::string> error;  // none: good
  };
  const auto crlf = [](const std::string& file) {
    std::string out;
    for (const char c : file) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  std::string altered = data;
  altered[3] ^= 1;
  const std::vector<Case> cases = {
      {"hashed mode", b64(hashed), key, std::nullopt},
      {"legacy mode", b64(legacy), key, std::nullopt},
      {"CRLF lines", b64(crlf(hashed)), key, std::nullopt},
      {"one altered byte", b64(signer.signature_file(altered, comment)), key,
       "signature error: The signature verification failed"},
      {"altered trusted comment", b64(replace_line(hashed, 2, "trusted comment: version:9.9.9 platform:linux-x86_64")),
       key, "signature error: The signature verification failed"},
      {"another key", b64(other.signature_file(data, comment)), key,
       "signature error: The signature was created with a different key than the one provided"},
      {"unknown signature algorithm", b64(with_signature_line(hashed, [](std::string& l) { l[1] = 'X'; })), key,
       "signature error: This signature algorithm is not supported by this implementation"},
      {"unknown key algorithm", b64(hashed), b64(signer.public_key_file("Xd")),
       "signature error: This signature algorithm is not supported by this implementation"},
      {"short signature line", b64(with_signature_line(hashed, [](std::string& l) { l.pop_back(); })), key,
       "signature error: Invalid encoding in minisign data"},
      {"short global signature", b64(replace_line(hashed, 3, "QUJD")), key,
       "signature error: Invalid encoding in minisign data"},
      {"third line without its prefix", b64(replace_line(hashed, 2, "trusted: " + comment)), key,
       "signature error: Invalid encoding in minisign data"},
      {"missing lines", b64("untrusted comment: x\n"), key, "signature error: Invalid encoding in minisign data"},
      {"short key line", b64(hashed), b64("untrusted comment: k\nQUJD\n"),
       "signature error: Invalid encoding in minisign data"},
      {"signature not Base64", "c2ln\n", key, "base64 decode error: Invalid symbol 10, offset 4."},
      {"key not Base64", b64(hashed), "QQ", "base64 decode error: Invalid padding"},
      {"signature not UTF-8", "/w==", key, "signature utf8 error: /w=="},
      {"key not UTF-8", b64(hashed), "/w==", "signature utf8 error: " + b64(hashed)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto verified = updater::verify_update_signature(data, c.signature, c.key);
    if (!c.error) {
      ASSERT_TRUE(verified.has_value()) << verified.error().to_string();
      EXPECT_EQ(*verified, comment);
    } else {
      ASSERT_FALSE(verified.has_value());
      EXPECT_EQ(verified.error().to_string(), *c.error);
    }
  }
}

TEST(UpdaterMinisign, TrustedCommentMustNameTheVersionAndThePlatform) {
  struct Case {
    const char* comment;
    bool names;
  };
  const std::vector<Case> cases = {
      {"version:1.3.0 platform:linux-x86_64", true},
      {"timestamp:17\tplatform:linux-x86_64  version:1.3.0 file:x", true},
      {"version:1.3.0", false},
      {"platform:linux-x86_64", false},
      {"version:1.3.0-beta.1 platform:linux-x86_64", false},
      {"version:1.2.9 platform:linux-x86_64", false},
      {"version:1.3.0 platform:windows-x86_64", false},
      {"xversion:1.3.0 platform:linux-x86_64", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(updater::trusted_comment_names(c.comment, "1.3.0", "linux-x86_64"), c.names);
  }
}

TEST(UpdaterWindowsForm, InstallerParametersSelectAndQuoteTheArguments) {
  using Kind = updater::UpdateInstallKind;
  const std::vector<std::string> table = {"a", "!peruser:b c", "!machine:d", "!other:e", "!nocolon", "", "!peruse:f"};
  EXPECT_EQ(updater::installer_parameters(table, Kind::User), u"\"a\" \"b c\" \"\" ");
  EXPECT_EQ(updater::installer_parameters(table, Kind::Machine), u"\"a\" \"d\" \"\" ");
  EXPECT_EQ(updater::installer_parameters({}, Kind::User), u"");
  struct Case {
    const char* arg;
    std::u16string quoted;
  };
  const std::vector<Case> cases = {
      {R"(C:\Program Files\Orvandel\)", uR"("C:\Program Files\Orvandel\\" )"},
      {R"(say "hi")", uR"("say \"hi\"" )"},
      {R"(a\"b)", uR"("a\\\"b" )"},
      {R"(a\\b)", uR"("a\\b" )"},
      {"!peruser:/D=C:\\x\\", uR"("/D=C:\x\\" )"},
      {"\xC3\xA9\xF0\x9F\x98\x80", u"\"\u00E9\U0001F600\" "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(updater::installer_parameters({c.arg}, Kind::User), c.quoted);
  }
}

TEST(UpdaterWindowsForm, TemporaryNameAndAnnouncedLength) {
  const std::string name = updater::temporary_installer_name();
  ASSERT_EQ(name.size(), 26u);
  EXPECT_TRUE(name.starts_with("orvandel_update_"));
  EXPECT_TRUE(name.ends_with(".exe"));
  for (const char c : name.substr(16, 6)) EXPECT_NE(updater::random_name_alphabet.find(c), std::string_view::npos) << c;
  // Bytes 248 and above are drawn again, so that no character is favoured.
  std::vector<unsigned char> bytes = {0, 255, 25, 26, 248, 61, 62, 247};
  std::size_t next = 0;
  EXPECT_EQ(updater::temporary_installer_name([&] { return bytes.at(next++); }), "orvandel_update_AZa9A9.exe");

  struct Case {
    const char* header;  // nullptr: absent
    std::optional<std::uint64_t> total;
  };
  const std::vector<Case> cases = {
      {nullptr, std::nullopt},
      {"123", 123},
      {"+123", 123},
      {"1 2", std::nullopt},
      {" 12", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {"12a", std::nullopt},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header ? c.header : "absent");
    const std::string value = c.header ? c.header : "";
    EXPECT_EQ(updater::announced_length(c.header ? &value : nullptr), c.total);
  }
}

}  // namespace update_install_test
