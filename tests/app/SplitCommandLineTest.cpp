/*
 * Checks the two steps that turn a raw command line into arguments: WithoutProgramName cuts the
 * name off the front, and SplitCommandLine splits the rest. Both treat blank and tab as separators
 * and let quotes protect them.
 */
#include <gtest/gtest.h>

#include "app/SplitCommandLine.h"

namespace tavrelin {
namespace {

using Args = std::vector<std::u16string>;

// Quotes toggle protection and are dropped themselves, so ab"c d"e is one argument, abc de. An
// empty quote pair adds no argument, but separators at the end add one empty argument if another
// came before them.
TEST(SplitCommandLine, Grammar) {
  const struct {
    const char* what;
    std::u16string text;
    Args arguments;
  } cases[] = {
      {"empty", u"", {}},
      {"only separators", u" \t  \t", {}},
      {"only an empty quote pair", u"\"\"", {}},
      {"runs of blanks and tabs", u"  a \t b", {u"a", u"b"}},
      {"quoted blank in a path", u"\"C:\\My Files\\x.txt\" y", {u"C:\\My Files\\x.txt", u"y"}},
      {"trailing blank gives a last empty argument", u"a b ", {u"a", u"b", u""}},
      {"trailing separators count once", u"a\t \t", {u"a", u""}},
      {"quotes inside a word", u"ab\"c d\"e", {u"abc de"}},
      {"unbalanced quote runs to the end", u"\"a b ", {u"a b "}},
      {"empty quote pair between words", u"a \"\" b", {u"a", u"b"}},
      {"empty quote pair after a word", u"x\"\"", {u"x"}},
      {"quoted blank alone", u"\" \"", {u" "}},
      {"backslash is no escape", u"a\\\"b c\"", {u"a\\b c"}},
      {"only blank and tab separate", u"a\nb\u00A0c\rd", {u"a\nb\u00A0c\rd"}},
      {"duplicates are kept", u"b a b", {u"b", u"a", u"b"}},
      {"non-ASCII letters", u"\u00FC\u00DF \"\u20AC x\"", {u"\u00FC\u00DF", u"\u20AC x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.text), c.arguments) << c.what;
}

// The name ends at the first blank or tab outside quotes, not at the closing quote, so in "x.exe"a
// the a still belongs to it. The result keeps its leading separators, which is harmless because
// SplitCommandLine skips them. If a quote is never closed, nothing is left.
TEST(SplitCommandLine, WithoutProgramName) {
  const struct {
    const char* what;
    std::u16string line;
    std::u16string arguments;
  } cases[] = {
      {"nothing", u"", u""},
      {"only the name", u"tavrelin.exe", u""},
      {"quoted name with a blank", u"\"C:\\Program Files\\Tavrelin\\tavrelin.exe\" \"a b.txt\"",
       u" \"a b.txt\""},
      {"quoted name without a separator after it", u"\"x.exe\"a", u""},
      {"quotes inside the name", u"C:\\\"Program Files\"\\t.exe\ta", u"\ta"},
      {"separators stay", u"t.exe  \t a", u"  \t a"},
      {"unbalanced quote swallows the line", u"\"t.exe a b", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutProgramName(c.line), c.arguments) << c.what;
  // What the dialog lists: the rest of the line, split.
  EXPECT_EQ(SplitCommandLine(WithoutProgramName(u"\"C:\\T\\t.exe\" a \"b c\" ")),
            (Args{u"a", u"b c", u""}));
}

}  // namespace
}  // namespace tavrelin
