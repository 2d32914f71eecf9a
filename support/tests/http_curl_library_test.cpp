#include <support/http/curl_library.hpp>

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/http/client.hpp>

namespace support::http {
namespace http_curl_library_test {

using ::testing::AllOf;
using ::testing::HasSubstr;

TEST(HttpLibrary, OpensTheLibraryFileOrSaysWhichFileAndWhyNot) {
  struct Case {
    const char* file;
    bool opens;
    const char* why;
  };
  const Case cases[] = {
      {detail::curl_library_file, true, ""},
      // Not there at all: the loader's own reason follows the name.
      {"libvelmoth-no-such-http-library.so.4", false, "could not be loaded: libvelmoth-no-such-http-library.so.4"},
      // A library, but not the HTTP one.
      {"libz.so.1", false, "could not be used: it has no function curl_global_init"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto lib = detail::open_curl_library(c.file);
    ASSERT_EQ(lib.has_value(), c.opens);
    if (c.opens) {
      EXPECT_NE(lib->easy_perform, nullptr);
      EXPECT_NE(lib->multi_strerror, nullptr);
      EXPECT_STREQ(lib->easy_strerror(CURLE_OK), "No error");
    } else {
      EXPECT_THAT(lib.error(), AllOf(HasSubstr("the HTTP library"), HasSubstr(c.file), HasSubstr(c.why)));
    }
  }
}

TEST(HttpLibrary, IsOpenedByTheFirstRequestAndNotBefore) {
  // In a fresh process: the other tests of this program make requests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const auto loaded = [] { return ::dlopen(detail::curl_library_file, RTLD_LAZY | RTLD_NOLOAD) != nullptr; };
        if (loaded()) std::exit(2);
        auto client = Client::create({});
        if (!client || loaded()) std::exit(3);
        // Nothing listens on port 1: the request fails, after opening the library.
        auto answer = (*client)->get(Request{.url = *url::Url::parse("http://127.0.0.1:1/")});
        if (answer || !loaded()) std::exit(4);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace http_curl_library_test
}  // namespace support::http
