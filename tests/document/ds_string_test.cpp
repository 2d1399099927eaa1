#include <gtest/gtest.h>

#include "document/ds_string.h"

namespace vel {
namespace {

TEST(DsString, Utf8ToUtf16) {
  const struct {
    const char* utf8;
    ds_string utf16;
  } cases[] = {
      {"DOZ v 4.0.0", u"DOZ v 4.0.0"},
      {"Gr\xC3\xBC\xC3\x9F" "e", u"Gr\u00fc\u00dfe"},
      {"\xE2\x82\xAC", u"\u20ac"},
      {"\xF0\x9F\x90\x9F", u"\U0001F41F"},                // a surrogate pair
      {"a\xC0\xAF" "b", u"a\uFFFDb"},                       // overlong '/'
      {"\xE0\x80\xAF", u"\uFFFD"},                          // overlong in three bytes
      {"\xF0\x82\x82\xAC", u"\uFFFD"},                      // overlong in four bytes
      {"\xED\xA0\x80", u"\uFFFD"},                          // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD"},                      // beyond U+10FFFF
      {"\xE2\x82", u"\uFFFD\uFFFD"},                        // truncated at the end
      {"\xE2" "A", u"\uFFFD" "A"},                          // continuation missing
      {"\x80", u"\uFFFD"},                                  // a lone continuation byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FromUtf8(c.utf8), c.utf16) << c.utf8;
  }
}

TEST(DsString, Utf16ToUtf8RoundTripsValidTextAndReplacesLoneSurrogates) {
  for (const ds_string& s : {ds_string(u"plain"), ds_string(u"\u00e9\u20ac\U0001F41F"), ds_string()}) {
    EXPECT_EQ(FromUtf8(ToUtf8(s)), s);
  }
  EXPECT_EQ(ToUtf8(ds_string(u"a") + char16_t(0xD800)), "a\xEF\xBF\xBD");
  EXPECT_EQ(ToUtf8(ds_string(1, char16_t(0xDC00)) + u"b"), "\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace vel
