/*
 * Checks that a paste into the passphrase box keeps only what comes before its first line break,
 * with old text after the cursor left in place.
 */
#include <gtest/gtest.h>

#include "app/PassphraseInput.h"

namespace tavrelin::dialog {
namespace {

// Applies the cut as the box would. Without a cut, text and cursor stay unchanged. For
// "abpw\nxycd" with the cursor at 7, three units go from index 4, leaving "abpwcd" and the cursor
// at 4.
std::u16string Cut(std::u16string text, std::size_t& cursor) {
  if (const auto cut = LineBreakCut(text, cursor)) {
    text.erase(cut->From, cut->Length);
    cursor = cut->From;
  }
  return text;
}

TEST(PassphraseInput, APasteKeepsItsFirstLine) {
  const struct {
    const char* what;
    std::u16string text;  // the box after the paste
    std::size_t cursor;   // just after the pasted part
    std::u16string kept;
    std::size_t keptCursor;
  } cases[] = {
      {"no line break", u"pw", 2, u"pw", 2},
      {"a line feed at the end", u"pw\n", 3, u"pw", 2},
      {"CR LF and a second line", u"pw\r\nmore", 8, u"pw", 2},
      {"pasted between old text", u"abpw\nxycd", 7, u"abpwcd", 4},
      {"a paragraph separator", u"pw\u2029x", 4, u"pw", 2},
      {"a break after the cursor goes with the rest", u"pw\nx", 1, u"pw", 2},
      {"only a line break", u"\n", 1, u"", 0},
  };
  for (const auto& c : cases) {
    std::size_t cursor = c.cursor;
    EXPECT_EQ(Cut(c.text, cursor), c.kept) << c.what;
    EXPECT_EQ(cursor, c.keptCursor) << c.what;
  }
}

}  // namespace
}  // namespace tavrelin::dialog
