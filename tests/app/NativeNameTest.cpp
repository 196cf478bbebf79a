/*
 * Checks that native file names survive the way to UTF-16 and back, whatever their bytes. Valid
 * UTF-8 decodes as usual, and a byte that is no part of it becomes the lone surrogate 0xDC00 plus
 * the byte, so 0xE9 gives 0xDCE9.
 */
#include <gtest/gtest.h>

#include <array>

#include "app/NativeName.h"

namespace tavrelin {
namespace {

TEST(NativeName, RoundTrip) {
  const struct {
    const char* what;
    std::string bytes;
    std::u16string name;
  } cases[] = {
      {"ASCII with blank and quote", "a b\"c.txt", u"a b\"c.txt"},
      {"UTF-8", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x94\x91", u"\u00E4\u20AC\U0001F511"},
      {"Latin-1 byte", "caf\xE9", u"caf\xDCE9"},
      {"stray bytes", "\xFF\xFE\x80", u"\xDCFF\xDCFE\xDC80"},
      {"truncated sequence", "\xE2\x82x", u"\xDCE2\xDC82x"},
      {"overlong", "\xC0\xAF", u"\xDCC0\xDCAF"},
      {"encoded surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
      {"valid pair, then a stray byte", "\xF0\x9F\x94\x91\xB1", u"\U0001F511\xDCB1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeNativeName(c.bytes), c.name) << c.what;
    EXPECT_EQ(EncodeNativeName(c.name), c.bytes) << c.what;
  }
}

TEST(NativeName, EveryByteSurvives) {
  std::string all;
  // Starts at 1 because a zero byte ends a C string and cannot occur in a name.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(EncodeNativeName(DecodeNativeName(all)), all);
}

TEST(NativeName, ALoneSurrogateIsNoName) {
  // 0xD800 stands for no byte, so it encodes as U+FFFD. The literals are split because b is a hex
  // digit and would join the escape.
  EXPECT_EQ(EncodeNativeName(u"a\xD800"
                             u"b"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(NativeName, ArgumentsAfterTheProgramName) {
  // The program name and the empty argument drop out; quotes and the tab stay, since nothing is
  // split again.
  const std::array<const char*, 6> argv = {"tavrelin", "a b.txt", "", "\"q\"", "\xE9", "\t"};
  EXPECT_EQ(ArgumentsFromArgv(static_cast<int>(argv.size()), argv.data()),
            (std::vector<std::u16string>{u"a b.txt", u"\"q\"", u"\xDCE9", u"\t"}));
  EXPECT_TRUE(ArgumentsFromArgv(1, argv.data()).empty());
}

}  // namespace
}  // namespace tavrelin
