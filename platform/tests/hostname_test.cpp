// The host-name byte rule and the texts of a failed Windows query.

#include <gtest/gtest.h>

#include <string>

#include <platform/os/hostname.hpp>

namespace hostname_test {

using namespace std::string_literals;

TEST(HostName, BadWhenAByteBeforeTheFirstNulIsNotAscii) {
  struct Case {
    std::string bytes;
    bool bad;
  };
  const Case cases[] = {
      {"", false},
      {"build-box-07", false},
      {"\x7f\x01\x20", false},
      {"caf\xc3\xa9", true},        // é in UTF-8
      {"\x80", true},
      {"pc\xff", true},
      {"pc\0\xc3\xa9"s, false},     // after the NUL: not part of the name
      {"\0"s, false},
      {std::string(132, 'a'), false},  // no NUL at all: every byte counts
      {std::string(131, 'a') + "\xe4", true},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::os::is_bad_host_name(c.bytes), c.bad) << testing::PrintToString(c.bytes);
}

TEST(HostName, ThisMachineHasOne) {
  auto name = platform::os::host_name();
  ASSERT_TRUE(name.has_value()) << name.error().to_string();
  EXPECT_FALSE(name->empty());
  EXPECT_EQ(name->find('\0'), std::string::npos);
}

TEST(HostName, WindowsQueryFailureText) {
  EXPECT_EQ(platform::os::hresult_from_win32(0), 0u);
  EXPECT_EQ(platform::os::hresult_from_win32(111), 0x8007006Fu);       // ERROR_BUFFER_OVERFLOW
  EXPECT_EQ(platform::os::hresult_from_win32(0x12345678), 0x80075678u);  // low 16 bits only
  EXPECT_EQ(platform::os::hresult_from_win32(0x80004005), 0x80004005u);  // already an HRESULT
  EXPECT_EQ(platform::os::network_params_error_text("The data area passed to a system call is too small.", 122),
            "The data area passed to a system call is too small. (0x8007007A)");
  EXPECT_EQ(platform::os::network_params_error_text("", 1232), "0x800704D0");
}

}  // namespace hostname_test
