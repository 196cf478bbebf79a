/*
 * Checks the conversions between UTF-16 text, byte arrays in the Windows-1252 layout, and UTF-8.
 * Bytes survive the trip to text and back, while text to bytes may substitute a similar character
 * or a question mark. Malformed UTF-8 still yields text, and a separate flag reports it.
 */
#include <gtest/gtest.h>

#include "codepage/AnsiCodePage.h"

namespace tavrelin {
namespace {

TEST(AnsiCodePage, TextToBytesWithBestFit) {
  struct Case {
    char16_t in;
    uint8_t out;
  };
  // U+0141 and U+221E have no byte of their own and take a look-alike; U+4E00 and the lone
  // surrogate fall back to a question mark.
  for (const Case c :
       {Case{u'A', 0x41}, Case{u'\u00E4', 0xE4}, Case{u'\u20AC', 0x80}, Case{u'\u0178', 0x9F},
        Case{u'\u0081', 0x81}, Case{u'\u0141', 'L'}, Case{u'\u221E', '8'}, Case{u'\u4E00', '?'},
        Case{u'\xD83D', '?'}, Case{u'\0', 0x00}}) {
    EXPECT_EQ(CharToAnsi(c.in), c.out) << std::hex << int{c.in};
  }
  const ByteArray bytes = StrToAnsi(u"\u0141\u00F3d\u017A");
  EXPECT_EQ(bytes.LBound(), 0);
  EXPECT_EQ(bytes.UBound(), 3);
  EXPECT_EQ(bytes[0], 'L');
  EXPECT_EQ(bytes[1], 0xF3);
}

TEST(AnsiCodePage, BytesToTextAndBack) {
  EXPECT_EQ(AnsiToChar(0x80), u'\u20AC');
  EXPECT_EQ(AnsiToChar(0x83), u'\u0192');
  for (int unassigned : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
    EXPECT_EQ(int{AnsiToChar(static_cast<uint8_t>(unassigned))}, unassigned);
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int b = 0; b < 256; ++b) EXPECT_EQ(int{CharToAnsi(AnsiToChar(static_cast<uint8_t>(b)))}, b);

  const uint8_t raw[] = {'a', 0, 'b'};
  EXPECT_EQ(AnsiToStr(ByteArray::FromBytes(raw)), std::u16string(u"a\0b", 3));
  EXPECT_EQ(AnsiToStr(ByteArray()), u"");
}

TEST(AnsiCodePage, EmptyTextIsAllocatedAndEmpty) {
  const ByteArray empty = StrToAnsi(u"");
  ASSERT_TRUE(empty.Allocated());
  EXPECT_EQ(empty.LBound(), 0);
  EXPECT_EQ(empty.UBound(), -1);
}

TEST(AnsiCodePage, Utf8) {
  EXPECT_EQ(Utf8ToStr("a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"), u"a\u00E4\u20AC\U0001F600");
  // The literal is split because the hex escape would otherwise swallow the following a as another
  // digit.
  EXPECT_EQ(Utf8ToStr("\xFF"
                      "a\xC3"),
            u"\uFFFDa\uFFFD");
  EXPECT_EQ(Utf8ToStr("\xE0\x80\x80"
                      "b"),
            u"\uFFFDb");  // overlong
  EXPECT_EQ(Utf8ToStr(std::string_view("x\0y", 3)), std::u16string(u"x\0y", 3));

  // Validity is reported apart from the text: a U+FFFD written in the input is valid.
  const std::pair<std::string_view, bool> cases[] = {{"a\xC3\xA4\xF0\x9F\x98\x80", true},
                                                     {"\xEF\xBF\xBD", true},
                                                     {"", true},
                                                     {"gr\xFC\xDF"
                                                      "e",
                                                      false},
                                                     {"a\xC3", false},
                                                     {"\xED\xA0\x80", false}};
  for (const auto& [utf8, ok] : cases) {
    // Seeded with the opposite of the expected value, so a call that never writes the flag fails.
    bool valid = !ok;
    (void)Utf8ToStr(utf8, &valid);
    EXPECT_EQ(valid, ok) << utf8;
  }
}

}  // namespace
}  // namespace tavrelin
