/*
 * Checks how a path is shortened to a given width, with a measuring function that counts UTF-16
 * units so that the expected texts can be counted by hand.
 */
#include <gtest/gtest.h>

#include "app/PathElision.h"

namespace tavrelin::dialog {
namespace {

// One unit per character.
int Characters(std::u16string_view Text) { return static_cast<int>(Text.size()); }

TEST(ElidePath, KeepsTheFileNameAndAsMuchOfTheStartAsFits) {
  const struct {
    const char* what;
    std::u16string path;
    // For width 21, "C:\Users" takes 8, the ellipsis 1 and "\bericht.txt" 12, which fills it
    // exactly.
    int width;
    std::u16string shown;
  } cases[] = {
      {"fits", u"C:\\a\\b.txt", 10, u"C:\\a\\b.txt"},
      {"folders go first", u"C:\\Users\\anna\\Dokumente\\bericht.txt", 21,
       u"C:\\Users\u2026\\bericht.txt"},
      {"slashes too", u"/home/anna/Dokumente/bericht.txt", 18, u"/home\u2026/bericht.txt"},
      {"only the name and the ellipsis", u"C:\\Users\\bericht.txt", 13, u"\u2026\\bericht.txt"},
      {"a name too long loses its middle", u"C:\\x\\abcdefghij.txt", 9, u"abcd\u2026.txt"},
      {"no folder at all", u"abcdefghij.txt", 7, u"abc\u2026txt"},
      {"no room at all", u"C:\\x\\abcdef", 0, u"\u2026"},
  };
  for (const auto& c : cases) {
    const std::u16string shown = ElidePath(c.path, c.width, Characters);
    EXPECT_EQ(shown, c.shown) << c.what;
    // At width 0 the ellipsis is still returned and is one unit wide, so the bound holds only for
    // positive widths.
    if (c.width > 0) {
      EXPECT_LE(Characters(shown), c.width) << c.what;
    }
  }
}

}  // namespace
}  // namespace tavrelin::dialog
